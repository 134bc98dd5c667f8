// Fuzz target of the render interface: the bytes are decoded into a sequence of calls that a
// careless or hostile application could make, on a fresh interface with the build's plug-ins:
// parameter maps with odd types and values, create calls of every kind under colliding names,
// meshes and strands with bad counts, indices and materials, instances, smoothing, a tiny render
// (a few pixels, a few samples) that may be aborted from a render worker, image retrieval and
// clean-up. Every call must answer with a result or an error line, never a crash.
//
// Each input is bounded: at most kMaxCalls calls, and the keys that set the work of a render
// (image size, samples, passes, depths, threads) only take small values.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/film/color_output.h"
#include "core/film/image_handler.h"
#include "core/foundation/logger.h"
#include "core/foundation/progress_bar.h"
#include "core/foundation/session.h"
#include "interface/tavros_interface.h"
#include "tests/common/quiet_bar.h"

#ifndef TAV_FUZZ_PLUGIN_DIR
#define TAV_FUZZ_PLUGIN_DIR ""
#endif

using namespace tavrosa;

namespace
{

constexpr int kMaxCalls = 400;
constexpr int kMaxRenders = 3;
// The depth passes' pre-pass scans the camera's own resolution, which an input may set to any
// size: a render still running after this long is aborted from another thread, as an impatient
// user would, and must then end promptly.
constexpr std::chrono::milliseconds kRenderPatience(1000);

// Keys of every map the engine reads, a few it does not, and the empty one. Keys that make the
// engine write files (log and film saving, image auto-save) are left out on purpose.
const char *const kKeys[] = {
    "type", "name", "material", "center", "radius", "color", "power", "from", "to", "up", "resx", "resy",
    "focal", "aperture", "aspect_ratio", "nearClip", "farClip", "angle", "max_angle", "circular", "mirrored",
    "projection", "bokeh_type", "bokeh_bias", "bokeh_rotation", "dof_distance", "view_name", "light_enabled",
    "cast_shadows", "camera_name", "integrator_name", "volintegrator_name", "background_name", "width", "height",
    "xstart", "ystart", "tile_size", "tiles_order", "filter_type", "AA_pixelwidth", "AA_passes", "AA_minsamples",
    "AA_inc_samples", "AA_threshold", "AA_resampled_floor", "AA_sample_multiplier_factor",
    "AA_light_sample_multiplier_factor", "AA_indirect_sample_multiplier_factor", "AA_detect_color_noise",
    "AA_dark_detection_type", "AA_dark_threshold_factor", "AA_variance_edge_size", "AA_variance_pixels",
    "AA_clamp_samples", "AA_clamp_indirect", "threads", "threads_photons", "background_resampling",
    "adv_auto_shadow_bias_enabled", "adv_shadow_bias_value", "adv_auto_min_raydist_enabled",
    "adv_min_raydist_value", "adv_base_sampling_offset", "adv_computer_node", "color_space", "gamma",
    "color_space2", "gamma2", "premult", "premult2", "show_sam_pix", "raydepth", "shadowDepth", "transpShad",
    "light_sampling", "do_AO", "AO_samples", "AO_distance", "AO_color", "samples", "light_samples", "add_sun",
    "night", "background_light", "with_caustic", "with_diffuse", "photon_only", "cast_shadows_sun",
    "abs_intersect", "element", "pass_Combined", "pass_Depth", "pass_Normal", "pass_AO", "pass_IndexOB",
    "pass_IndexMA", "pass_Color", "pass_Mist", "pass_mask_obj_index", "pass_mask_mat_index", "pass_mask_invert",
    "pass_mask_only", "toonEdgeColor", "objectEdgeThickness", "facesEdgeThickness", "logging_paramsBadgePosition",
    "logging_drawRenderSettings", "logging_drawAANoiseSettings", "logging_title", "logging_author",
    "logging_fontSizeFactor", "transform", "",
};

// Keys whose integer sets an amount of work: they only take small values.
const char *const kWorkKeys[] = {
    "width", "height", "AA_passes", "AA_minsamples", "AA_inc_samples", "AA_variance_edge_size",
    "AA_variance_pixels", "threads", "threads_photons", "raydepth", "shadowDepth", "AO_samples", "samples",
    "light_samples",
};

// Type names of every kind the build's plug-ins and the core register, a few that nothing
// registers, and the names under which objects are made (so that names collide).
const char *const kWords[] = {
    "sphere", "perspective", "architect", "angular", "equirectangular", "darksky", "skyfill", "probe_light",
    "probe_material", "probe_camera", "probe_background", "probe_surface", "probe_volume", "probe_texture",
    "probe_node", "probe_volume_handler", "probe_region", "probe_image", "png", "test_lambert", "test_mirror",
    "test_glossy", "test_point", "test_directlight", "test_clearvolume", "a", "b", "cam", "surf", "vol", "bg",
    "mat", "sRGB", "XYZ", "LinearRGB", "Raw_Manual_Gamma", "gauss", "mitchell", "lanczos", "box", "linear",
    "random", "centre", "curve", "none", "top", "bottom", "disabled", "combined", "z-depth-norm", "ao",
    "debug-normal-smooth", "obj-index-abs", "mat-index-auto", "debug-uv", "", "\xff\xfe", "a\"<&>b",
};

const int kInts[] = {0, 1, -1, 2, 3, 4, 7, 16, 255, 256, 0x100, 0x200, 0x301, 65536, 1 << 20, -(1 << 20),
                     std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
const int kSmallInts[] = {-1, 0, 1, 1, 2, 3};

const double kInf = std::numeric_limits<double>::infinity();
const double kDoubles[] = {0.0, 1.0, -1.0, 0.5, 2.0, 0.25, -0.0, 1e-7, 1e7, 90.0, 180.0, 360.0, 1e38, -1e38, 1e300,
                           kInf, -kInf, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::denorm_min()};

class reader_t
{
public:
	reader_t(const std::uint8_t *data, std::size_t size) : p(data), end(data + size) {}
	bool empty() const { return p == end; }
	unsigned byte() { return p == end ? 0u : *p++; }
	bool flag() { return byte() & 1u; }
	template <typename T, std::size_t N>
	const T &pick(const T (&table)[N])
	{
		return table[byte() % N];
	}
	// Mostly a value of the table, sometimes a small one made from the next byte.
	int anyInt()
	{
		const unsigned b = byte();
		if (b < 64) return int(b) - 16;
		return kInts[b % (sizeof(kInts) / sizeof(kInts[0]))];
	}
	double anyDouble()
	{
		const unsigned b = byte();
		if (b < 96) return (double(b) - 32.0) / 8.0;
		return kDoubles[b % (sizeof(kDoubles) / sizeof(kDoubles[0]))];
	}
	std::string word() { return pick(kWords); }
	std::string key() { return pick(kKeys); }

private:
	const std::uint8_t *p;
	const std::uint8_t *end;
};

// Aborts the interface's render unless it is destroyed (the render has returned) first.
class watchdog_t
{
public:
	explicit watchdog_t(tavrosInterface_t &iface)
	    : thread([this, &iface] {
		      std::unique_lock<std::mutex> lock(mutex);
		      if (!woken.wait_for(lock, kRenderPatience, [this] { return done; })) iface.abort();
	      })
	{
	}
	~watchdog_t()
	{
		{
			std::lock_guard<std::mutex> lock(mutex);
			done = true;
		}
		woken.notify_one();
		thread.join();
	}

private:
	std::mutex mutex;
	std::condition_variable woken;
	bool done = false;
	std::thread thread;  // last: it starts once the members it waits on exist
};

bool isWorkKey(const std::string &key)
{
	for (const char *k : kWorkKeys)
		if (key == k) return true;
	return false;
}

struct nullOutput_t : colorOutput_t
{
	bool putPixel(int, int, int, const renderPasses_t *, const std::vector<colorA_t> &, bool) override { return true; }
	bool putPixel(int, int, int, const renderPasses_t *, int, const colorA_t &, bool) override { return true; }
	void flush(int, const renderPasses_t *) override {}
	void flushArea(int, int, int, int, int, const renderPasses_t *) override {}
};

// A progress bar that aborts the render after a number of updates (from whichever render worker
// reports). It tells its owner when the film that took it deletes it.
class abortingBar_t : public quietBar_t
{
public:
	abortingBar_t(tavrosInterface_t *i, int updates, bool *deletedFlag) : iface(i), left(updates), deleted(deletedFlag) {}
	~abortingBar_t() override { *deleted = true; }
	void update(int) override
	{
		std::lock_guard<std::mutex> lock(countMutex);
		if (left >= 0 && left-- == 0) iface->abort();
	}

private:
	tavrosInterface_t *iface;
	std::mutex countMutex;
	int left;
	bool *deleted;
};

// With TAV_FUZZ_LOG set, the log goes to the console and each call's number to standard error,
// to see what a reproducer does.
bool traced()
{
	static const bool on = std::getenv("TAV_FUZZ_LOG") != nullptr;
	return on;
}

// What one input may leave in the process-wide session and logger, reset before the next.
void resetGlobals()
{
	session.setInteractive(false);
	tavLog.setParamsBadgePosition("none");
	tavLog.setConsoleMasterVerbosity(traced() ? "debug" : "mute");
	tavLog.setLogMasterVerbosity("mute");
}

// Render-work keys of the main map to small values, so that every render stays a few pixels.
void boundRender(paraMap_t &params)
{
	auto bound = [&params](const char *key, int fallback, int lo, int hi) {
		int v = fallback;
		if (!params.lookupValue(key, v) || v < lo || v > hi) params[key] = parameter_t(fallback);
	};
	bound("width", 4, -1, 8);
	bound("height", 3, -1, 8);
	bound("threads", 1, 0, 2);
	bound("threads_photons", 1, 0, 2);
}

class caller_t
{
public:
	caller_t(reader_t &input, tavrosInterface_t &interface) : in(input), iface(interface) {}

	void run()
	{
		for (int calls = 0; calls < kMaxCalls && !in.empty(); ++calls) call(in.byte() % 40);
	}

	// Bars that no film took are the caller's to delete, once the interface has gone.
	void releaseBars()
	{
		for (std::size_t i = 0; i < bars.size(); ++i)
			if (!*barDeleted[i]) delete bars[i];
	}

private:
	const material_t *material()
	{
		const unsigned i = in.byte();
		if (materials.empty() || i % 4 == 0) return nullptr;
		return materials[i % materials.size()];
	}
	unsigned int id()
	{
		const unsigned b = in.byte();
		if (!ids.empty() && b < 160) return ids[b % ids.size()];
		const unsigned int fixed[] = {0u, 1u, 2u, 2147483647u, 2147483646u, 0xFFFFFFFFu};
		return fixed[b % 6];
	}
	// Three values read in order (a function's arguments are evaluated in no fixed order).
	struct triple_t
	{
		double x, y, z;
	};
	triple_t point()
	{
		const double x = in.anyDouble(), y = in.anyDouble(), z = in.anyDouble();
		return {x, y, z};
	}
	void setInt(const std::string &key)
	{
		iface.paramsSetInt(key.c_str(), isWorkKey(key) ? in.pick(kSmallInts) : in.anyInt());
	}
	void matrix(float (&m)[4][4])
	{
		const bool identity = in.flag();
		for (int r = 0; r < 4; ++r)
			for (int c = 0; c < 4; ++c) m[r][c] = identity ? (r == c ? 1.f : 0.f) : float(in.anyDouble());
	}
	void render()
	{
		if (renders++ >= kMaxRenders) return;
		boundRender(*iface.getRenderParameters());
		progressBar_t *pb = nullptr;
		if (in.flag())
		{
			barDeleted.push_back(std::make_unique<bool>(false));
			bars.push_back(new abortingBar_t(&iface, int(in.byte() % 8) - 1, barDeleted.back().get()));
			pb = bars.back();
		}
		watchdog_t patience(iface);
		iface.render(out, pb);
	}

	void call(unsigned op)
	{
		if (traced()) std::fprintf(stderr, "call %u\n", op);
		switch (op)
		{
			case 0:
			{
				const std::string k = in.key(), w = in.word();
				iface.paramsSetString(k.c_str(), w.c_str());
				break;
			}
			case 1: setInt(in.key()); break;
			case 2:
			{
				const std::string k = in.key();
				iface.paramsSetFloat(k.c_str(), in.anyDouble());
				break;
			}
			case 3:
			{
				const std::string k = in.key();
				iface.paramsSetBool(k.c_str(), in.flag());
				break;
			}
			case 4:
			{
				const std::string k = in.key();
				const double x = in.anyDouble(), y = in.anyDouble(), z = in.anyDouble();
				iface.paramsSetPoint(k.c_str(), x, y, z);
				break;
			}
			case 5:
			{
				const std::string k = in.key();
				float c[4];
				for (float &v : c) v = float(in.anyDouble());
				if (in.flag()) iface.paramsSetColor(k.c_str(), c, in.flag());
				else iface.paramsSetColor(k.c_str(), c[0], c[1], c[2], c[3]);
				break;
			}
			case 6:
			{
				const std::string k = in.key();
				float m[4][4];
				matrix(m);
				if (in.flag()) iface.paramsSetMatrix(k.c_str(), m, in.flag());
				else iface.paramsSetMemMatrix(k.c_str(), &m[0][0], in.flag());
				break;
			}
			case 7: iface.paramsSetVoid(in.key().c_str(), nullptr); break;
			case 8: iface.paramsClearAll(); break;
			case 9: iface.paramsStartList(); break;
			case 10: iface.paramsPushList(); break;
			case 11: iface.paramsEndList(); break;
			case 12:
			{
				const std::string name = in.word();
				switch (in.byte() % 9)
				{
					case 0: iface.createLight(name.c_str()); break;
					case 1: iface.createTexture(name.c_str()); break;
					case 2: materials.push_back(iface.createMaterial(name.c_str())); break;
					case 3: iface.createCamera(name.c_str()); break;
					case 4: iface.createBackground(name.c_str()); break;
					case 5: iface.createIntegrator(name.c_str()); break;
					case 6: iface.createVolumeRegion(name.c_str()); break;
					case 7:
					{
						// A handler left out of the environment's table is the caller's.
						const bool toTable = in.flag();
						imageHandler_t *handler = iface.createImageHandler(name.c_str(), toTable);
						if (!toTable) delete handler;
						break;
					}
					default: ids.push_back(iface.createObject(name.c_str())); break;
				}
				break;
			}
			case 13: iface.startScene(int(in.byte() % 3)); break;
			case 14: iface.startGeometry(); break;
			case 15: iface.endGeometry(); break;
			case 16:
			{
				const unsigned int i = in.flag() ? iface.getNextFreeID() : id();
				const int vertices = in.anyInt(), triangles = in.anyInt();
				const bool orco = in.flag(), uv = in.flag();
				const int type = in.anyInt(), pass = in.anyInt();
				if (iface.startTriMesh(i, vertices, triangles, orco, uv, type, pass)) ids.push_back(i);
				break;
			}
			case 17:
			{
				const unsigned int i = in.flag() ? iface.getNextFreeID() : id();
				const int vertices = in.anyInt(), pass = in.anyInt();
				if (iface.startCurveMesh(i, vertices, pass)) ids.push_back(i);
				break;
			}
			case 18:
			{
				unsigned int i = 0;
				const int vertices = in.anyInt(), triangles = in.anyInt();
				const bool orco = in.flag(), uv = in.flag();
				const int type = in.anyInt();
				if (iface.startTriMeshPtr(in.flag() ? &i : nullptr, vertices, triangles, orco, uv, type, 0))
					ids.push_back(i);
				break;
			}
			case 19:
			case 20:
			{
				// Vertices come in runs, as real meshes do.
				const int count = 1 + int(in.byte() % 8);
				for (int v = 0; v < count; ++v)
				{
					const triple_t p = point();
					if (op == 19) iface.addVertex(p.x, p.y, p.z);
					else
					{
						const triple_t o = point();
						iface.addVertex(p.x, p.y, p.z, o.x, o.y, o.z);
					}
					if (in.flag())
					{
						const triple_t n = point();
						iface.addNormal(n.x, n.y, n.z);
					}
				}
				break;
			}
			case 21:
			{
				const triple_t n = point();
				iface.addNormal(n.x, n.y, n.z);
				break;
			}
			case 22:
			{
				const float u = float(in.anyDouble()), v = float(in.anyDouble());
				iface.addUV(u, v);
				break;
			}
			case 23:
			{
				const int a = in.anyInt(), b = in.anyInt(), c = in.anyInt();
				iface.addTriangle(a, b, c, material());
				break;
			}
			case 24:
			{
				const int a = in.anyInt(), b = in.anyInt(), c = in.anyInt();
				const int ua = in.anyInt(), ub = in.anyInt(), uc = in.anyInt();
				iface.addTriangle(a, b, c, ua, ub, uc, material());
				break;
			}
			case 25:
			{
				// Small corner indices, the ones a mesh of a few vertices has.
				const int a = int(in.byte() % 8), b = int(in.byte() % 8), c = int(in.byte() % 8);
				if (in.flag()) iface.addTriangle(a, b, c, material());
				else
				{
					const int ua = int(in.byte() % 4), ub = int(in.byte() % 4), uc = int(in.byte() % 4);
					iface.addTriangle(a, b, c, ua, ub, uc, material());
				}
				break;
			}
			case 26: iface.endTriMesh(); break;
			case 27:
			{
				const material_t *m = material();
				const triple_t strand = point();  // start width, end width, shape
				iface.endCurveMesh(m, float(strand.x), float(strand.y), float(strand.z));
				break;
			}
			case 28:
			{
				const unsigned int i = in.flag() ? 0u : id();
				iface.smoothMesh(i, in.anyDouble());
				break;
			}
			case 29:
			{
				const unsigned int base = id();
				float m[4][4];
				matrix(m);
				iface.addInstance(base, matrix4x4_t(m));
				break;
			}
			case 30: ids.push_back(iface.getNextFreeID()); break;
			case 31: iface.setupRenderPasses(); break;
			case 32: iface.setLoggingAndBadgeSettings(); break;
			case 33: render(); break;
			case 34: iface.abort(); break;
			case 35:
			{
				const int views[] = {0, 1, 2, -1, std::numeric_limits<int>::max()};
				iface.getRenderedImage(in.pick(views), out);
				break;
			}
			case 36: iface.clearAll(); materials.clear(); ids.clear(); break;
			case 37:
			{
				iface.listImageHandlers();
				iface.listImageHandlersFullName();
				const std::string w = in.word();
				iface.getImageFormatFromFullName(w);
				iface.getImageFullNameFromFormat(w);
				break;
			}
			case 38:
			{
				const std::string w = in.word();
				iface.setInputColorSpace(w, float(in.anyDouble()));
				break;
			}
			default:
				iface.setParamsBadgePosition(in.word());
				iface.setInteractive(in.flag());
				break;
		}
	}

	reader_t &in;
	tavrosInterface_t &iface;
	nullOutput_t out;
	std::vector<const material_t *> materials;
	std::vector<unsigned int> ids;
	std::vector<progressBar_t *> bars;
	std::vector<std::unique_ptr<bool>> barDeleted;
	int renders = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	// Refusals are the common case; keeping their lines would only grow the memory log. One
	// interface lives for the whole run so that the plug-in libraries stay loaded between inputs.
	// Volatile, so that the optimiser keeps the pointer in memory, where the leak checker sees the
	// interface as still reachable at exit.
	static tavrosInterface_t *volatile keeper = [] {
		resetGlobals();
		tavrosInterface_t *k = new tavrosInterface_t();
		k->loadPlugins(TAV_FUZZ_PLUGIN_DIR);
		return k;
	}();
	(void)keeper;
	resetGlobals();

	reader_t in(data, size);
	tavrosInterface_t *iface = new tavrosInterface_t();
	iface->loadPlugins(TAV_FUZZ_PLUGIN_DIR);
	caller_t calls(in, *iface);
	calls.run();
	delete iface;
	calls.releaseBars();
	return 0;
}
