#ifndef TAVROSA_TESTS_SHADING_TILED_TEST_SUPPORT_H
#define TAVROSA_TESTS_SHADING_TILED_TEST_SUPPORT_H

// Doubles of the tiled-renderer tests: an orthographic camera whose rays start at their film
// position, a tiled integrator with a per-sample colour chosen by the test that counts every
// sample, and a rig of environment, scene, film and memory output around them.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/foundation/logger.h"
#include "core/geometry/scene.h"
#include "core/shading/camera.h"
#include "core/shading/material.h"
#include "core/shading/surface.h"
#include "core/shading/tiled_integrator.h"
#include "tests/common/memory_log.h"
#include "tests/common/black_material.h"

namespace tiledtest {

using namespace tavrosa;

struct testEnv_t : renderEnvironment_t
{
	renderPasses_t& passes() { return renderPasses; }
};

// Looks along +z from the plane z = 0: the ray of film position (px, py) starts at (px, py, 0),
// so the image's y axis is the world's y axis. Columns below zeroColumns give weight 0 and every
// other ray the weight `weight`. With record set, every call is kept (single-threaded tests).
class orthoCamera_t : public camera_t
{
public:
	struct call_t
	{
		float px, py, lu, lv;
	};

	orthoCamera_t(int w, int h, bool lens = false, float farClip = -1.f)
	    : camera_t(point3d_t(0, 0, 0), point3d_t(0, 0, 1), point3d_t(0, -1, 0), w, h, 1.f, 0.f, farClip), lensSampled(lens)
	{
	}
	void setAxis(const vector3d_t&, const vector3d_t&, const vector3d_t&) override {}
	ray_t generateRay(float px, float py, float lu, float lv, float& wt) const override
	{
		if(record)
		{
			std::lock_guard<std::mutex> lock(mutex);
			calls.push_back({px, py, lu, lv});
		}
		ray_t r(point3d_t(px, py, 0.f), camZ);
		setClipDistances(r);
		wt = px < static_cast<float>(zeroColumns) ? 0.f : weight;
		return r;
	}
	point3d_t pointToScreen(const point3d_t& p) const override { return p; }
	bool sampleLense() const override { return lensSampled; }

	bool lensSampled;
	int zeroColumns = 0;
	float weight = 1.f;
	bool record = false;
	mutable std::mutex mutex;
	mutable std::vector<call_t> calls;
};

// A material that only has to be there: the ray queries ask it for its visibility.
class plainMaterial_t : public tavrosa_test::blackMaterial_t
{
public:
	plainMaterial_t() : blackMaterial_t(bsdfDiffuse) {}
};

// What integrate saw of one camera sample.
struct sampleRecord_t
{
	std::int64_t pixelIndex;
	int sampleIndex;
	int threadID;
	std::uint32_t pixelScramble;
	float time;
	point3d_t from;
	bool hasDifferentials;
	point3d_t xFrom, yFrom;
};

class countingIntegrator_t : public tiledIntegrator_t
{
public:
	using shade_t = std::function<colorA_t(int x, int y)>;
	using hook_t = std::function<void(const renderState_t&)>;

	countingIntegrator_t(int w, int h) : width(w), counts(static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
	{
		integratorName = "TestTiled";
		integratorShortName = "TT";
		for(auto& c : counts) c.store(0);
	}

	colorA_t integrate(renderState_t& state, diffRay_t& ray, colorPasses_t& passes, int) const override
	{
		const int x = static_cast<int>(state.pixelIndex % width), y = static_cast<int>(state.pixelIndex / width);
		counts[static_cast<std::size_t>(state.pixelIndex)].fetch_add(1);
		if(record)
		{
			std::lock_guard<std::mutex> lock(mutex);
			samples.push_back({state.pixelIndex, state.sampleIndex, state.threadID, state.pixelScramble, state.time,
			                   ray.from, ray.hasDifferentials, ray.xFrom, ray.yFrom});
		}
		threadsSeen.fetch_or(1u << (state.threadID & 31));
		bool hit = false;
		if(intersectScene)
		{
			surfacePoint_t sp;
			hit = scene->intersect(ray, sp);
		}
		if(samplingFactor) passes.probe_set(intPassDebugSamplingFactor, colorA_t(samplingFactor(x, y)));
		if(extraPasses) extraPasses(passes);
		if(onSample) onSample(state);
		if(shadeHits) return hit ? colorA_t(1.f) : colorA_t(0.f, 0.f, 0.f, 1.f);
		return shade ? shade(x, y) : colorA_t(static_cast<float>(x), static_cast<float>(y), 1.f, 1.f);
	}

	// Keeps the pass's hand-off record where a test can reach it.
	void renderWorker(int numView, tiledIntegrator_t* integrator, scene_t* sc, imageFilm_t* film,
	                  threadControl_t* control, int threadID, int samples, int offset, bool adaptive,
	                  int AA_pass) override
	{
		lastControl.store(control);
		tiledIntegrator_t::renderWorker(numView, integrator, sc, film, control, threadID, samples, offset, adaptive,
		                                AA_pass);
	}

	int count(int x, int y) const { return counts[static_cast<std::size_t>(y * width + x)].load(); }
	scene_t* getScene() const { return scene; }
	float depthMin() const { return minDepth; }
	float depthInvRange() const { return maxDepth; }

	int width;
	mutable std::vector<std::atomic<int>> counts;
	shade_t shade;
	std::function<float(int x, int y)> samplingFactor;
	std::function<void(colorPasses_t&)> extraPasses;
	hook_t onSample;
	bool intersectScene = false;
	bool shadeHits = false;  // white where the ray hit the scene, black elsewhere
	bool record = false;
	mutable std::mutex mutex;
	mutable std::vector<sampleRecord_t> samples;
	mutable std::atomic<unsigned> threadsSeen{0};
	std::atomic<threadControl_t*> lastControl{nullptr};  // bit i: thread index i took a sample
};

// The render settings a test varies.
struct settings_t
{
	int samples = 1;
	int passes = 1;
	int incSamples = 1;
	float threshold = 0.f;
	float resampledFloor = 0.f;
	float sampleMultiplier = 1.f;
	int threads = 1;
	int tileSize = 4;
	bool backgroundResampling = true;
	float farClip = -1.f;  // of the camera
};

// Environment, scene, film and memory output of one render of a width x height image. The film
// uses a box filter of the smallest radius, so every sample lands in its own pixel only and a
// pixel's weight in the combined pass counts its samples.
struct rig_t
{
	// out replaces the memory output when given.
	rig_t(int w, int h, const settings_t& s, const std::function<void(renderPasses_t&)>& addPasses = {},
	      colorOutput_t* out = nullptr)
	    : width(w), height(h), camera(w, h, false, s.farClip), integrator(w, h), image(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u, -1.f),
	      output(w, h, image.data()), scene(&env)
	{
		if(addPasses) addPasses(env.passes());
		env.passes().auxPasses_generate();
		env.setScene(&scene);
		scene.setMode(0);  // triangle meshes
		scene.setNumThreads(s.threads);
		scene.setAntialiasing(s.samples, s.passes, s.incSamples, s.threshold, s.resampledFloor, s.sampleMultiplier, 1.f,
		                      1.f, false, 0, 0.f, 10, 0, 0.f, 0.f);
		scene.setCamera(&camera);
		film.reset(new imageFilm_t(w, h, 0, 0, out ? *out : output, 1.f, imageFilm_t::filterBox, &env, false, s.tileSize,
		                           imageSpliter_t::orderLinear, false));
		film->setBackgroundResampling(s.backgroundResampling);
		film->setProgressBar(nullptr);
		scene.setImageFilm(film.get());
		scene.setSurfIntegrator(&integrator);
	}
	~rig_t() { env.setScene(nullptr); }

	bool render() { return integrator.render(0, film.get()); }

	// Samples the film accumulated at a pixel (box weights are 1).
	float filmSamples(int x, int y) const { return (*film->getPassBuffer(0))(x, y).weight; }
	// The normalised value of an external pass at a pixel.
	colorA_t passValue(extPassTypes_t type, int x, int y) const
	{
		return (*film->getPassBuffer(env.getRenderPasses()->extPassIndexFromType(type)))(x, y).normalized();
	}
	const float* outPixel(int x, int y) const { return &image[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4u]; }

	// An axis-aligned square of two triangles at depth z covering [x0, x1] x [y0, y1].
	void addQuad(unsigned id, float x0, float y0, float x1, float y1, float z)
	{
		scene.startTriMesh(id, 4, 2, false, false, 0, 0);
		scene.addVertex(point3d_t(x0, y0, z));
		scene.addVertex(point3d_t(x1, y0, z));
		scene.addVertex(point3d_t(x1, y1, z));
		scene.addVertex(point3d_t(x0, y1, z));
		scene.addTriangle(0, 1, 2, &material);
		scene.addTriangle(0, 2, 3, &material);
		scene.endTriMesh();
	}

	int width, height;
	testEnv_t env;
	orthoCamera_t camera;
	countingIntegrator_t integrator;
	plainMaterial_t material;
	std::vector<float> image;
	memoryIO_t output;
	scene_t scene;
	std::unique_ptr<imageFilm_t> film;
};

// Mutes the console while it lives, and sets the memory log's level if given one; then gives
// the logger back the levels it had.
class quietLog_t
{
public:
	explicit quietLog_t(const char* memoryLevel = nullptr)
	    : consoleLevel(tavLog.getConsoleMasterVerbosity()), logLevel(tavLog.getLogMasterVerbosity()),
	      memory(memoryLevel != nullptr)
	{
		tavLog.setConsoleMasterVerbosity("mute");
		if(memory) tavLog.setLogMasterVerbosity(memoryLevel);
	}
	~quietLog_t()
	{
		tavLog.setConsoleMasterVerbosity(word(consoleLevel));
		if(memory) tavLog.setLogMasterVerbosity(word(logLevel));
	}
	quietLog_t(const quietLog_t&) = delete;
	quietLog_t& operator=(const quietLog_t&) = delete;

private:
	static const char* word(int level)
	{
		static const char* const words[] = {"mute", "error", "warning", "params", "info", "verbose", "debug"};
		return words[std::min(std::max(level, 0), 6)];
	}
	int consoleLevel, logLevel;
	bool memory;
};

using tavrosa_test::logCount;

} // namespace tiledtest

#endif
