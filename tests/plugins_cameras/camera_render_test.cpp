// Each camera plug-in in a whole render: the engine's plug-in folder, a wide floor lit by a point
// light, a direct-lighting integrator of the test plug-ins, and the image in memory. With the eye
// above the floor and a level view, the floor fills exactly the part of the film that looks
// below the horizon, so the image shows whether the camera's film maps the right way up.

#include <cmath>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/geometry/scene.h"
#include "core/shading/light.h"
#include "core/shading/material.h"
#include "tests/common/render_settings.h"
#include "tests/plugins_cameras/camera_plugin_fixture.h"

namespace tavrosa {
namespace camtest {
namespace {

constexpr int width = 32, height = 16;

struct rendered_t
{
	std::vector<float> pixels;
	bool ok = false;
	float red(int x, int y) const { return pixels[static_cast<size_t>((y * width + x) * 4)]; }
};

// Looks along +y from 1 above the floor z = 0, which reaches 1000 to every side.
rendered_t renderFloor(const std::string& cameraType)
{
	rendered_t result;
	result.pixels.assign(static_cast<size_t>(width * height * 4), -1.f);
	tavLog.setConsoleMasterVerbosity("mute");
	const std::string testPlugin = pluginPath("mc_test_plugin");
	EXPECT_TRUE(std::ifstream(testPlugin).good()) << "test plug-in " << testPlugin << " is missing";

	renderEnvironment_t env;
	scene_t scene(&env);
	env.loadPlugins(TAV_TEST_PLUGIN_DIR);
	env.setScene(&scene);
	scene.setMode(0);

	paraMap_t mp;
	mp["type"] = std::string("test_lambert");
	mp["color"] = colorA_t(0.8f, 0.8f, 0.8f, 1.f);
	std::list<paraMap_t> nodes;
	material_t* floor = env.createMaterial("floor", mp, nodes);
	paraMap_t lp;
	lp["type"] = std::string("test_point");
	lp["from"] = point3d_t(0.f, 0.f, 5.f);
	lp["color"] = colorA_t(1.f, 1.f, 1.f, 1.f);
	lp["power"] = 1000.f;
	light_t* light = env.createLight("lamp", lp);
	paraMap_t ip;
	ip["type"] = std::string("test_directlight");
	paraMap_t vp;
	vp["type"] = std::string("test_clearvolume");
	paraMap_t cp;
	cp["type"] = cameraType;
	cp["from"] = point3d_t(0.f, 0.f, 1.f);
	cp["to"] = point3d_t(0.f, 1.f, 1.f);
	cp["up"] = point3d_t(0.f, 0.f, 2.f);
	cp["resx"] = width;
	cp["resy"] = height;
	if(!floor || !light || !env.createIntegrator("dl", ip) || !env.createIntegrator("vol", vp) ||
	   !env.createCamera("cam", cp))
	{
		ADD_FAILURE() << "the test plug-ins or the camera type " << cameraType << " did not load";
		env.setScene(nullptr);
		return result;
	}
	scene.addLight(light);

	EXPECT_TRUE(scene.startGeometry());
	const float s = 1000.f;
	EXPECT_TRUE(scene.startTriMesh(1, 4, 2, false, true, TRIANGLE_MESH, 0));
	scene.addVertex(point3d_t(-s, -s, 0.f));
	scene.addVertex(point3d_t(s, -s, 0.f));
	scene.addVertex(point3d_t(s, s, 0.f));
	scene.addVertex(point3d_t(-s, s, 0.f));
	const int u0 = scene.addUV(0.f, 0.f), u1 = scene.addUV(1.f, 0.f), u2 = scene.addUV(1.f, 1.f),
	          u3 = scene.addUV(0.f, 1.f);
	EXPECT_TRUE(scene.addTriangle(0, 1, 2, u0, u1, u2, floor));
	EXPECT_TRUE(scene.addTriangle(0, 2, 3, u0, u2, u3, floor));
	EXPECT_TRUE(scene.endTriMesh());
	EXPECT_TRUE(scene.endGeometry());

	memoryIO_t output(width, height, result.pixels.data());
	paraMap_t rp = tavrosa_test::renderSettings(width, height);
	rp["threads"] = 1;
	if(env.setupScene(scene, rp, output))
	{
		std::unique_ptr<imageFilm_t> film(scene.getImageFilm());
		result.ok = scene.render();
		scene.setImageFilm(nullptr);
	}
	env.setScene(nullptr);
	return result;
}

// The pixel centre's film coordinates relative to the film centre, in the angular camera's
// units: u to the left, v down, the height scaled by the aspect ratio.
void angularUV(int x, int y, float& u, float& v)
{
	u = 1.f - 2.f * (x + 0.5f) / width;
	v = (2.f * (y + 0.5f) / height - 1.f) * float(height) / width;
}

TEST(CameraRender, TheFloorFillsTheFilmBelowTheHorizon)
{
	for(const char* type : {"perspective", "architect", "angular", "equirectangular"})
	{
		const rendered_t img = renderFloor(type);
		ASSERT_TRUE(img.ok) << type;
		const bool angular = std::string(type) == "angular";
		int lit = 0;
		for(int y = 0; y < height; ++y)
			for(int x = 0; x < width; ++x)
			{
				bool sees = y >= height / 2;
				if(angular)
				{
					// Outside the circle the film sees nothing at all.
					float u, v;
					angularUV(x, y, u, v);
					sees = sees && u * u + v * v <= 1.f;
				}
				const float r = img.red(x, y);
				ASSERT_TRUE(std::isfinite(r)) << type << " pixel " << x << ", " << y;
				if(sees)
				{
					EXPECT_GT(r, 0.f) << type << " pixel " << x << ", " << y << " looks down at the floor";
					++lit;
				}
				else
					EXPECT_EQ(r, 0.f) << type << " pixel " << x << ", " << y << " looks at the empty sky";
			}
		EXPECT_GT(lit, 100) << type;
	}
}

} // namespace
} // namespace camtest
} // namespace tavrosa
