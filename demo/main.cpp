// Demonstration of the engine through its render interface: a small scene (a sphere on a floor
// under a point light) built with the interface's calls, rendered into memory with direct
// lighting, summarised, written as a PNG picture, and recorded once more as an XML scene file.
//
// The integrator, material, light and camera kinds of a real installation come from plug-ins;
// so that the demonstration runs on a bare build, it brings its own small kinds and registers
// them beside whatever the plug-in folder holds.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/foundation/logger.h"
#include "core/foundation/platform/platform.h"
#include "core/foundation/session.h"
#include "core/geometry/scene.h"
#include "core/shading/camera.h"
#include "core/shading/integrator.h"
#include "core/shading/light.h"
#include "core/shading/material.h"
#include "core/shading/mc_integrator.h"
#include "core/shading/surface.h"
#include "interface/tavros_interface.h"
#include "interface/xml_interface.h"

#include <png.h>

#ifdef _WIN32
#include "core/foundation/platform/win32/utf16.h"
#include <shellapi.h>
#endif

using namespace tavrosa;

namespace {

constexpr float pi = 3.14159265358979f;

class diffuseMaterial_t : public material_t
{
public:
	explicit diffuseMaterial_t(const color_t& c) : color(c) { bsdfFlags = bsdfDiffuse | bsdfReflect; }
	void prepareBSDF(renderState_t&, const surfacePoint_t&, unsigned& types) const override { types = bsdfFlags; }
	color_t evalBSDF(const renderState_t&, const surfacePoint_t& sp, const vector3d_t& wo, const vector3d_t& wl,
	                 unsigned components, bool) const override
	{
		if (!(components & bsdfDiffuse) || (sp.Ng * wo) * (sp.Ng * wl) <= 0.f) return color_t(0.f);
		return color * (1.f / pi);
	}
	color_t sample(const renderState_t&, const surfacePoint_t&, const vector3d_t&, vector3d_t&, sample_t& s,
	               float& W) const override
	{
		s.pdf = 0.f;
		W = 0.f;
		return color_t(0.f);  // direct light only: no scattered rays
	}
	color_t getDiffuseColor(const renderState_t&) const override { return color; }

private:
	color_t color;
};

class pointLight_t : public light_t
{
public:
	pointLight_t(const point3d_t& p, const color_t& intensity) : light_t(true, true), from(p), color(intensity) {}
	color_t getPower() const override { return color * (4.f * pi); }
	color_t shootPhoton(float, float, float, float, ray_t&, float& ipdf) const override
	{
		ipdf = 0.f;
		return color_t(0.f);
	}
	bool isDiracLight() const override { return true; }
	bool sampleIllumination(const surfacePoint_t&, lightSample_t&, ray_t&) const override { return false; }
	bool illuminateDirac(const surfacePoint_t& sp, color_t& col, ray_t& wi) const override
	{
		const vector3d_t toLight = from - sp.P;
		const float dist2 = toLight.lengthSqr();
		if (dist2 == 0.f) return false;
		const float dist = std::sqrt(dist2);
		wi.from = sp.P;
		wi.dir = toLight * (1.f / dist);
		wi.tmax = dist;
		col = color * (1.f / dist2);
		return true;
	}

private:
	point3d_t from;
	color_t color;
};

class directLight_t : public mcIntegrator_t
{
public:
	directLight_t()
	{
		type = SURFACE;
		integratorName = "DemoDirectLight";
		integratorShortName = "DDL";
	}
	bool preprocess() override
	{
		lights = scene->lights;
		return true;
	}
	colorA_t integrate(renderState_t& state, diffRay_t& ray, colorPasses_t& passes, int) const override
	{
		void* const parentScratch = state.materialScratch;
		alignas(16) unsigned char scratch[256];
		state.materialScratch = scratch;
		colorA_t result(0.f, 0.f, 0.f, 0.f);
		surfacePoint_t sp;
		if (scene->intersect(ray, sp) && sp.material->getReqMem() <= sizeof(scratch))
		{
			unsigned bsdfs = 0;
			sp.material->prepareBSDF(state, sp, bsdfs);
			result = colorA_t(estimateAllDirectLight(state, sp, -ray.dir, passes), 1.f);
		}
		state.materialScratch = parentScratch;
		return result;
	}
};

class clearVolume_t : public volumeIntegrator_t
{
public:
	clearVolume_t() { type = VOLUME; }
	color_t transmittance(renderState_t&, ray_t&) const override { return color_t(1.f); }
	colorA_t integrate(renderState_t&, ray_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
};

// A pinhole camera that reads its view like the perspective camera: an image of width 1 at the
// distance "focal" in front of the eye.
class pinholeCamera_t : public camera_t
{
public:
	pinholeCamera_t(const point3d_t& from, const point3d_t& to, const point3d_t& up, int w, int h, float focal)
	    : camera_t(from, to, up, w, h, 1.f, 0.f, -1.f), halfWidth(0.5f / focal)
	{
	}
	void setAxis(const vector3d_t&, const vector3d_t&, const vector3d_t&) override {}
	ray_t generateRay(float px, float py, float, float, float& wt) const override
	{
		wt = 1.f;
		const float u = (2.f * px / float(resx) - 1.f) * halfWidth;
		const float v = (2.f * py / float(resy) - 1.f) * halfWidth * aspect_ratio;
		vector3d_t dir = camZ + camX * u + camY * v;
		dir.normalize();
		ray_t r(position, dir);
		setClipDistances(r);
		return r;
	}
	point3d_t pointToScreen(const point3d_t& p) const override { return p; }

private:
	float halfWidth;
};

color_t colorParam(paraMap_t& params, const char* key, const color_t& fallback)
{
	colorA_t c(fallback);
	params.lookupValue(key, c);
	return color_t(c.R, c.G, c.B);
}

material_t* makeDiffuse(paraMap_t& params, std::list<paraMap_t>&, renderEnvironment_t&)
{
	return new diffuseMaterial_t(colorParam(params, "color", color_t(0.8f)));
}

light_t* makePoint(paraMap_t& params, renderEnvironment_t&)
{
	point3d_t from(0.f, 0.f, 0.f);
	double power = 1.0;
	params.lookupValue("from", from);
	params.lookupValue("power", power);
	return new pointLight_t(from, colorParam(params, "color", color_t(1.f)) * float(power));
}

integrator_t* makeDirect(paraMap_t&, renderEnvironment_t&)
{
	return new directLight_t();
}

integrator_t* makeClear(paraMap_t&, renderEnvironment_t&)
{
	return new clearVolume_t();
}

camera_t* makePinhole(paraMap_t& params, renderEnvironment_t&)
{
	point3d_t from(0.f, 1.f, 0.f), to(0.f, 0.f, 0.f), up(0.f, 1.f, 1.f);
	int w = 320, h = 200;
	double focal = 1.0;
	params.lookupValue("from", from);
	params.lookupValue("to", to);
	params.lookupValue("up", up);
	params.lookupValue("resx", w);
	params.lookupValue("resy", h);
	params.lookupValue("focal", focal);
	if (!(focal > 0.0) || !std::isfinite(focal)) focal = 1.0;
	return new pinholeCamera_t(from, to, up, w, h, float(focal));
}

// The application's own interface: registers the demonstration kinds in its environment.
class demoInterface_t : public tavrosInterface_t
{
public:
	void registerDemoKinds()
	{
		environment->registerFactory("demo_diffuse", makeDiffuse);
		environment->registerFactory("demo_point", makePoint);
		environment->registerFactory("demo_direct", makeDirect);
		environment->registerFactory("demo_clearvolume", makeClear);
		environment->registerFactory("demo_pinhole", makePinhole);
	}
};

constexpr int width = 160;
constexpr int height = 120;
// The colour space of the rendered image, asked of the film and written into the PNG file.
constexpr const char* outputColorSpace = "sRGB";

// The camera: the perspective camera of the pinholeLens plug-in when it is installed, else the
// demonstration's own pinhole camera; both read the same keys and see 50 degrees across.
bool createCamera(tavrosInterface_t& i, const std::string& type)
{
	i.paramsClearAll();
	i.paramsSetString("type", type.c_str());
	i.paramsSetPoint("from", 0.0, 2.5, 6.0);
	i.paramsSetPoint("to", 0.0, 0.8, 0.0);
	i.paramsSetPoint("up", 0.0, 3.5, 6.0);
	i.paramsSetInt("resx", width);
	i.paramsSetInt("resy", height);
	i.paramsSetFloat("focal", 0.5 / std::tan(25.0 * 3.14159265358979 / 180.0));
	return i.createCamera("cam") != nullptr;
}

// Every call of the scene, the same for the renderer and the XML writer. cameraType is the camera
// kind to use; empty: the plug-in's when it can be made, which is then stored there.
bool describeScene(tavrosInterface_t& i, std::string& cameraType)
{
	// Universal mode: the sphere is a primitive object beside the triangle mesh.
	if (!i.startScene(1)) return false;
	i.paramsClearAll();
	i.setLoggingAndBadgeSettings();
	i.paramsClearAll();
	i.setupRenderPasses();

	i.paramsClearAll();
	i.paramsSetString("type", "demo_diffuse");
	i.paramsSetColor("color", 0.8f, 0.8f, 0.8f, 1.f);
	material_t* floor = i.createMaterial("floor");
	i.paramsClearAll();
	i.paramsSetString("type", "demo_diffuse");
	i.paramsSetColor("color", 0.9f, 0.3f, 0.1f, 1.f);
	i.createMaterial("ball");

	i.paramsClearAll();
	i.paramsSetString("type", "demo_point");
	i.paramsSetPoint("from", 2.0, 4.0, 3.0);
	i.paramsSetColor("color", 1.f, 0.95f, 0.9f, 1.f);
	i.paramsSetFloat("power", 30.0);
	i.createLight("lamp");

	if (!i.startGeometry()) return false;
	const unsigned int id = i.getNextFreeID();
	i.startTriMesh(id, 4, 2, false, false, 1, 0);  // virtual triangles, for the universal tree
	i.addVertex(-4, 0, -4);
	i.addVertex(4, 0, -4);
	i.addVertex(4, 0, 4);
	i.addVertex(-4, 0, 4);
	i.addTriangle(0, 1, 2, floor);
	i.addTriangle(0, 2, 3, floor);
	i.endTriMesh();
	i.paramsClearAll();
	i.paramsSetString("type", "sphere");
	i.paramsSetString("material", "ball");
	i.paramsSetPoint("center", 0.0, 1.0, 0.0);
	i.paramsSetFloat("radius", 1.0);
	i.createObject("ball");
	if (!i.endGeometry()) return false;

	if (!cameraType.empty())
		createCamera(i, cameraType);
	else if (createCamera(i, "perspective"))
		cameraType = "perspective";
	else
	{
		cameraType = "demo_pinhole";
		createCamera(i, cameraType);
	}
	i.paramsClearAll();
	i.paramsSetString("type", "demo_direct");
	i.createIntegrator("direct");
	i.paramsClearAll();
	i.paramsSetString("type", "demo_clearvolume");
	i.createIntegrator("volume");

	i.paramsClearAll();
	i.paramsSetString("camera_name", "cam");
	i.paramsSetString("integrator_name", "direct");
	i.paramsSetString("volintegrator_name", "volume");
	i.paramsSetInt("width", width);
	i.paramsSetInt("height", height);
	i.paramsSetInt("AA_minsamples", 4);
	i.paramsSetString("filter_type", "gauss");
	i.paramsSetInt("threads", -1);
	i.paramsSetString("color_space", outputColorSpace);
	return true;
}

// One channel of the memory image, already in the output colour space, as an 8-bit sample.
png_byte toByte(float v)
{
	if (!(v > 0.f)) return 0;  // also NaN
	if (v >= 1.f) return 255;
	return png_byte(v * 255.f + 0.5f);
}

void pngError(png_structp png, png_const_charp message)
{
	std::fprintf(stderr, "Tavrosa demo: PNG error: %s\n", message);
	png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp message)
{
	std::fprintf(stderr, "Tavrosa demo: PNG warning: %s\n", message);
}

void pngWrite(png_structp png, png_bytep data, png_size_t size)
{
	std::FILE* file = static_cast<std::FILE*>(png_get_io_ptr(png));
	if (std::fwrite(data, 1, size, file) != size) png_error(png, "the file could not take the bytes");
}

void pngFlush(png_structp png)
{
	std::fflush(static_cast<std::FILE*>(png_get_io_ptr(png)));
}

// Writes an 8-bit RGBA image, tagged as sRGB. The bytes go to a temporary file beside the target,
// which then replaces it, so a failed write never leaves a cut picture under the target's name.
// libpng writes through our own callbacks into the platform's stream: UTF-8 names work on every
// system, and no stream crosses from one C runtime into another.
bool writePng(const std::string& path, const std::vector<png_byte>& rgba, int w, int h)
{
	tavrosa::platform::fileReplacement_t file;
	std::string error;
	if (!file.open(path, error))
	{
		std::fprintf(stderr, "Tavrosa demo: the picture could not be written to %s: %s\n", path.c_str(), error.c_str());
		return false;
	}
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	volatile bool written = false;  // volatile: read after a longjmp back here
	if (png && info && setjmp(png_jmpbuf(png)) == 0)
	{
		png_set_write_fn(png, file.file(), pngWrite, pngFlush);
		png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
		             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
		png_write_info(png, info);
		for (int y = 0; y < h; ++y) png_write_row(png, &rgba[std::size_t(y) * std::size_t(w) * 4]);
		png_write_end(png, nullptr);
		written = true;
	}
	png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
	if (!written)
	{
		std::fprintf(stderr, "Tavrosa demo: the picture could not be written to %s\n", path.c_str());
		return false;  // the replacement removes its temporary
	}
	if (!file.commit(error))
	{
		std::fprintf(stderr, "Tavrosa demo: the picture could not be written to %s: %s\n", path.c_str(), error.c_str());
		return false;
	}
	return true;
}

// The program's arguments in UTF-8: on Windows main's argv is in the system's code page, which
// cannot hold every folder name.
std::vector<std::string> arguments(int argc, char** argv)
{
	std::vector<std::string> args;
#ifdef _WIN32
	(void)argc;
	(void)argv;
	int n = 0;
	wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
	for (int i = 0; wide && i < n; ++i)
	{
		std::string a;
		if (!tavrosa::platform::win32::utf16ToUtf8(wide[i], a)) a.clear();
		args.push_back(a);
	}
	if (wide) ::LocalFree(wide);
#else
	for (int i = 0; i < argc; ++i) args.push_back(argv[i] ? argv[i] : "");
#endif
	return args;
}

int recordFailed(const std::string& xmlName)
{
	std::fprintf(stderr, "Tavrosa demo: the scene could not be recorded as %s\n", xmlName.c_str());
	return 1;
}

std::string inFolder(const std::string& folder, const char* name)
{
	if (folder.empty()) return name;
	const char last = folder.back();
	return folder + (last == '/' || last == '\\' ? "" : "/") + name;
}

} // namespace

int main(int argc, char** argv)
{
	const std::vector<std::string> args = arguments(argc, argv);
	if (args.size() > 2 || (args.size() == 2 && (args[1].empty() || args[1] == "-h" || args[1] == "--help")))
	{
		std::fprintf(stderr, "usage: tavrosa_demo [output folder]\n"
		                     "Writes tavrosa.png and tavrosa.xml into the output folder (default: the current folder).\n");
		return 2;
	}
	// The picture and the XML scene file go into the folder given, or the current folder: an
	// installed program's own folder is usually not the user's to write.
	const std::string folder = args.size() == 2 ? args[1] : ".";
	tavrosa::platform::setConsoleUtf8();

	std::unique_ptr<demoInterface_t> iface(new demoInterface_t());
	iface->setConsoleVerbosityLevel("warning");
	iface->loadPlugins(nullptr);
	iface->registerDemoKinds();
	std::string cameraType;
	if (!describeScene(*iface, cameraType))
	{
		std::fprintf(stderr, "Tavrosa demo: the scene could not be built\n");
		return 1;
	}

	std::vector<float> pixels(std::size_t(width) * height * 4, 0.f);
	memoryIO_t output(width, height, pixels.data());
	const auto start = std::chrono::steady_clock::now();
	iface->render(output);
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

	// Fetched once more from the film, into a second buffer, as an application would.
	std::vector<float> again(pixels.size(), 0.f);
	memoryIO_t output2(width, height, again.data());
	const bool fetched = iface->getRenderedImage(0, output2);

	double sum[4] = {0, 0, 0, 0};
	for (std::size_t k = 0; k < again.size(); ++k) sum[k % 4] += again[k];
	const double n = double(width) * height;
	std::printf("Tavrosa demo (interface %s, %s camera): %dx%d image, %s, mean colour (%.4f, %.4f, %.4f), alpha %.3f, "
	            "rendered in %.3f s\n",
	            iface->getVersion().c_str(), cameraType.c_str(), width, height, fetched ? "fetched again" : "NOT fetched", sum[0] / n,
	            sum[1] / n, sum[2] / n, sum[3] / n, seconds);
	iface.reset();
	if (!fetched)
	{
		std::fprintf(stderr, "Tavrosa demo: the rendered image could not be fetched from the film\n");
		return 1;
	}

	const std::string pngName = inFolder(folder, "tavrosa.png");
	std::vector<png_byte> rgba(again.size());
	std::transform(again.begin(), again.end(), rgba.begin(), toByte);
	if (!writePng(pngName, rgba, width, height)) return 1;
	std::printf("Tavrosa demo: picture written to %s (%s)\n", pngName.c_str(), outputColorSpace);

	// The same calls recorded as an XML scene file.
	const std::string xmlName = inFolder(folder, "tavrosa.xml");
	std::unique_ptr<xmlInterface_t> xml(getTavrosXML());
	xml->setConsoleVerbosityLevel("warning");
	xml->setOutfile(xmlName.c_str());
	if (!describeScene(*xml, cameraType) || xml->writeFailed()) return recordFailed(xmlName);
	xml->render(output);
	// The writer says why on the log; the program's answer is its exit code.
	if (xml->writeFailed()) return recordFailed(xmlName);
	xml.reset();
	std::printf("Tavrosa demo: scene recorded as %s\n", xmlName.c_str());
	return 0;
}
