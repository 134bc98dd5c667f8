#ifndef TAVROSA_TESTS_GEOMETRY_SCENE_RENDER_UTIL_H
#define TAVROSA_TESTS_GEOMETRY_SCENE_RENDER_UTIL_H

// Stand-ins for what a render set-up gives the scene: a camera, an environment with a camera table,
// integrators, a light and an output that record what they are asked, and a scene fixture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/film/color_passes.h"
#include "core/film/image_film.h"
#include "core/geometry/scene.h"
#include "core/shading/camera.h"
#include "core/shading/integrator.h"
#include "core/shading/light.h"
#include "core/shading/surface.h"
#include "scene_test_util.h"

namespace tavrosa_test {

using namespace tavrosa;


// Looks along +z; film pixel (px, py) maps to the point (px / resx, py / resy) of the unit square.
class orthoCamera_t : public camera_t
{
public:
	orthoCamera_t(int w, int h)
	{
		resx = w;
		resy = h;
		position = point3d_t(0.f, 0.f, -5.f);
	}
	void setAxis(const vector3d_t&, const vector3d_t&, const vector3d_t&) override {}
	ray_t generateRay(float px, float py, float, float, float& wt) const override
	{
		wt = 1.f;
		return ray_t(point3d_t(px / float(resx), py / float(resy), -5.f), vector3d_t(0.f, 0.f, 1.f));
	}
	point3d_t pointToScreen(const point3d_t& p) const override { return point3d_t(p.x, p.y, 0.f); }
};

// An environment whose camera table the test fills; it owns and deletes the cameras.
class testEnvironment_t : public renderEnvironment_t
{
public:
	camera_t* addCamera(const std::string& name, int w = 8, int h = 8)
	{
		camera_t* c = new orthoCamera_t(w, h);
		c->set_camera_name(name);
		cameras[name] = c;
		return c;
	}
};

// Records what the scene asks of it, in order.
class recordingIntegrator_t : public surfaceIntegrator_t
{
public:
	explicit recordingIntegrator_t(std::vector<std::string>& l) : calls(l) {}
	bool preprocess() override
	{
		calls.push_back("preprocess");
		return preprocessOk;
	}
	bool render(int numView, imageFilm_t* film) override
	{
		film->init(1);
		calls.push_back("render " + std::to_string(numView) + " " + scene->getCamera()->get_camera_name() +
		                (scene->getSignals() & SIGNAL_ABORT ? " aborted" : ""));
		if (numView == abortInView) scene->abort();
		return numView != failView;
	}
	void cleanup() override { calls.push_back("cleanup"); }
	colorA_t integrate(renderState_t&, diffRay_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }

	std::vector<std::string>& calls;
	bool preprocessOk = true;
	int abortInView = -1;
	int failView = -1;
};

class recordingVolume_t : public volumeIntegrator_t
{
public:
	explicit recordingVolume_t(std::vector<std::string>& l) : calls(l) {}
	bool preprocess() override
	{
		calls.push_back("volume preprocess");
		return ok;
	}
	color_t transmittance(renderState_t&, ray_t&) const override { return color_t(1.f); }
	colorA_t integrate(renderState_t&, ray_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
	std::vector<std::string>& calls;
	bool ok = true;
};

class countingLight_t : public light_t
{
public:
	explicit countingLight_t(std::vector<std::string>& l) : light_t(true, true), calls(l) {}
	void init(scene_t&) override { calls.push_back("light init"); }
	color_t getPower() const override { return color_t(1.f); }
	color_t shootPhoton(float, float, float, float, ray_t&, float&) const override { return color_t(0.f); }
	bool isDiracLight() const override { return true; }
	bool sampleIllumination(const surfacePoint_t&, lightSample_t&, ray_t&) const override { return false; }
	bool illuminateDirac(const surfacePoint_t&, color_t&, ray_t&) const override { return false; }
	std::vector<std::string>& calls;
};

// Records the views whose pixels the film writes: one "pixels <view>" per run of pixels.
class recordingOutput_t : public colorOutput_t
{
public:
	explicit recordingOutput_t(std::vector<std::string>& l) : calls(l) {}
	bool putPixel(int numView, int, int, const renderPasses_t*, const std::vector<colorA_t>&, bool) override
	{
		note(numView);
		return true;
	}
	bool putPixel(int numView, int, int, const renderPasses_t*, int, const colorA_t&, bool) override
	{
		note(numView);
		return true;
	}
	void flush(int, const renderPasses_t*) override {}
	void flushArea(int, int, int, int, int, const renderPasses_t*) override {}
	std::vector<std::string>& calls;

private:
	void note(int numView)
	{
		const std::string entry = "pixels " + std::to_string(numView);
		if (calls.empty() || calls.back() != entry) calls.push_back(entry);
	}
};

// A scene with one triangle, a film over a recording output, both integrators and one light.
class SceneRender : public ::testing::Test
{
protected:
	void SetUp() override
	{
		tavLog.clearMemoryLog();
		scene.setMode(0);
		ASSERT_TRUE(scene.startGeometry());
		ASSERT_TRUE(scene.startTriMesh(1, 3, 1, false, false, TRIANGLE_MESH, 0));
		scene.addVertex(point3d_t(0, 0, 0));
		scene.addVertex(point3d_t(1, 0, 0));
		scene.addVertex(point3d_t(0, 1, 0));
		ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
		ASSERT_TRUE(scene.endTriMesh());
		ASSERT_TRUE(scene.endGeometry());
		scene.addLight(&light);
		scene.setImageFilm(&film);
		scene.setSurfIntegrator(&surf);
		scene.setVolIntegrator(&vol);
	}

	int treeBuilds() const { return logCount("Scene: total scene dimensions"); }

	std::vector<std::string> calls;
	testEnvironment_t env;
	probeScene_t scene{&env};
	recordingOutput_t output{calls};
	imageFilm_t film{8, 8, 0, 0, output, 1.f, imageFilm_t::filterBox, &env};
	recordingIntegrator_t surf{calls};
	recordingVolume_t vol{calls};
	countingLight_t light{calls};
};

} // namespace tavrosa_test

#endif
