// An application of an installed Tavrosa: renders a square of one colour through the installed
// perspective camera and the integrator and material of its own plug-in, and checks the image.
//   render_app <installed plug-in folder> <folder of its own plug-in>
// Exit code 0 when the image is right; otherwise a line on the error stream says what is wrong.
//   render_app --search <installed plug-in folder>
// With the installation's plug-in folder gone: the engine's own search (logged) must find no
// folder and load no plug-in; exit code 0 when it loaded none.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "interface/tavros_interface.h"

using namespace tavrosa;

namespace {

constexpr int size = 32;

int fail(const char* what)
{
	std::fprintf(stderr, "render_app: %s\n", what);
	return 1;
}

} // namespace

// The engine's plug-in search where the installation has no plug-in folder.
int searchWithoutPluginFolder(const char* installedFolder)
{
	namespace fs = std::filesystem;
	std::error_code ec;
	const fs::path wanted = fs::weakly_canonical(installedFolder, ec);
	const std::string fallback = renderEnvironment_t::defaultPluginPath();
	int result = 0;
	if (fs::weakly_canonical(fallback, ec) != wanted)
	{
		std::fprintf(stderr, "render_app: the engine's default plug-in folder is '%s', not the installation's '%s'\n",
		             fallback.c_str(), installedFolder);
		result = 1;  // the search below shows what that default loads
	}
	std::unique_ptr<tavrosInterface_t> i(getTavros());
	if (!i) return fail("getTavros gave no interface");
	i->setConsoleVerbosityLevel("verbose");  // the search names every folder it looked in
	i->loadPlugins(nullptr);
	if (!i->startScene(0)) return fail("startScene failed");
	i->paramsClearAll();
	i->paramsSetString("type", "perspective");
	if (i->createCamera("cam")) return fail("a camera plug-in was loaded, though the installation has none");
	return result;
}

int main(int argc, char** argv)
{
	if (argc == 3 && std::string(argv[1]) == "--search") return searchWithoutPluginFolder(argv[2]);
	if (argc != 3) return fail("usage: render_app <installed plug-in folder> <own plug-in folder>");
	namespace fs = std::filesystem;

	// The engine's own default: the plug-in folder of the installation it was loaded from.
	std::error_code ec;
	const fs::path installedPlugins = argv[1];
	if (!fs::equivalent(renderEnvironment_t::defaultPluginPath(), installedPlugins, ec))
	{
		std::fprintf(stderr, "render_app: the engine's default plug-in folder is '%s', not the installation's '%s'\n",
		             renderEnvironment_t::defaultPluginPath().c_str(), installedPlugins.string().c_str());
		return 1;
	}

	std::unique_ptr<tavrosInterface_t> i(getTavros());
	if (!i) return fail("getTavros gave no interface");
	i->setConsoleVerbosityLevel("warning");
	i->loadPlugins(nullptr);  // found by the engine itself
	i->loadPlugins(argv[2]);
	if (!i->startScene(0)) return fail("startScene failed");
	i->paramsClearAll();
	i->setLoggingAndBadgeSettings();
	i->setupRenderPasses();

	i->paramsClearAll();
	i->paramsSetString("type", "flat");
	i->paramsSetColor("color", 0.25f, 0.5f, 0.75f, 1.f);
	const material_t* flat = i->createMaterial("flat");
	if (!flat) return fail("the plug-in's material kind was not registered");

	if (!i->startGeometry()) return fail("startGeometry failed");
	const unsigned id = i->getNextFreeID();
	bool built = i->startTriMesh(id, 4, 2, false, false, 0, 0);
	built = i->addVertex(-1, -1, 0) == 0 && built;
	i->addVertex(1, -1, 0);
	i->addVertex(1, 1, 0);
	i->addVertex(-1, 1, 0);
	built = i->addTriangle(0, 1, 2, flat) && i->addTriangle(0, 2, 3, flat) && built;
	built = i->endTriMesh() && i->endGeometry() && built;
	if (!built) return fail("the square could not be built");

	i->paramsClearAll();
	i->paramsSetString("type", "perspective");
	i->paramsSetPoint("from", 0, 0, 5);
	i->paramsSetPoint("to", 0, 0, 0);
	i->paramsSetPoint("up", 0, 1, 5);
	i->paramsSetInt("resx", size);
	i->paramsSetInt("resy", size);
	i->paramsSetFloat("focal", 1.0);
	if (!i->createCamera("cam")) return fail("no perspective camera: the installed plug-ins were not loaded");
	i->paramsClearAll();
	i->paramsSetString("type", "flat");
	if (!i->createIntegrator("surface")) return fail("the plug-in's integrator kind was not registered");
	i->paramsClearAll();
	i->paramsSetString("type", "clear");
	if (!i->createIntegrator("volume")) return fail("the plug-in's volume integrator kind was not registered");

	i->paramsClearAll();
	i->paramsSetString("camera_name", "cam");
	i->paramsSetString("integrator_name", "surface");
	i->paramsSetString("volintegrator_name", "volume");
	i->paramsSetInt("width", size);
	i->paramsSetInt("height", size);
	i->paramsSetInt("AA_minsamples", 1);
	i->paramsSetInt("threads", 2);
	i->paramsSetString("filter_type", "box");
	i->paramsSetString("color_space", "LinearRGB");
	std::vector<float> pixels(std::size_t(size) * size * 4, -1.f);
	memoryIO_t output(size, size, pixels.data());
	i->render(output);
	if (!i->getRenderedImage(0, output)) return fail("no rendered image");

	// The square covers the middle two fifths of the picture (half width 1 at distance 5, seen
	// 2.5 across): its centre has the material's colour, a corner sees nothing.
	const float* centre = &pixels[(std::size_t(size / 2) * size + size / 2) * 4];
	const float* corner = &pixels[0];
	const float want[3] = {0.25f, 0.5f, 0.75f};
	for (int c = 0; c < 3; ++c)
	{
		// One sample per pixel, box filter: the colour comes through as it was given, up to float
		// rounding of the filter weight.
		if (std::fabs(centre[c] - want[c]) > 1e-4f) return fail("the centre does not show the square's colour");
		if (std::fabs(corner[c]) > 1e-4f) return fail("a corner is not empty");
	}
	std::printf("render_app: rendered %dx%d through the installation, centre (%.3f, %.3f, %.3f)\n", size, size,
	            centre[0], centre[1], centre[2]);
	return 0;
}
