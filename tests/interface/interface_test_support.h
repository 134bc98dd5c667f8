#ifndef TAVROSA_TESTS_INTERFACE_INTERFACE_TEST_SUPPORT_H
#define TAVROSA_TESTS_INTERFACE_INTERFACE_TEST_SUPPORT_H

// Doubles for the render-interface tests: an orthographic camera over the unit square, a material
// of one flat colour, a tiled integrator that returns the colour of the material hit (and can hold
// every sample until the render is aborted), an empty volume integrator, a progress bar that
// counts its deletions, and an interface that lets a test reach its environment, scene and film.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/foundation/logger.h"
#include "core/foundation/progress_bar.h"
#include "core/geometry/scene.h"
#include "core/shading/camera.h"
#include "core/shading/integrator.h"
#include "core/shading/material.h"
#include "core/shading/surface.h"
#include "core/shading/tiled_integrator.h"
#include "interface/tavros_interface.h"
#include "tests/common/memory_log.h"
#include "tests/common/black_material.h"
#include "tests/common/quiet_bar.h"

namespace ifacetest {

using namespace tavrosa;

// Film position (px, py) looks along +z through the point (px / resx, py / resy) of the unit square.
class orthoCamera_t : public camera_t
{
public:
	orthoCamera_t(int w, int h)
	    : camera_t(point3d_t(0, 0, -1), point3d_t(0, 0, 0), point3d_t(0, -1, -1), w, h, 1.f, 0.f, -1.f)
	{
	}
	void setAxis(const vector3d_t&, const vector3d_t&, const vector3d_t&) override {}
	ray_t generateRay(float px, float py, float, float, float& wt) const override
	{
		wt = 1.f;
		ray_t r(point3d_t(px / float(resx), py / float(resy), -1.f), vector3d_t(0.f, 0.f, 1.f));
		setClipDistances(r);
		return r;
	}
	point3d_t pointToScreen(const point3d_t& p) const override { return p; }
};

class flatMaterial_t : public tavrosa_test::blackMaterial_t
{
public:
	explicit flatMaterial_t(const color_t& c) : blackMaterial_t(bsdfDiffuse), col(c) {}
	color_t getDiffuseColor(const renderState_t&) const override { return col; }
	color_t col;
};

// Set by the holding integrator when its first sample starts waiting for the abort.
inline std::atomic<bool>& holdingStarted()
{
	static std::atomic<bool> started{false};
	return started;
}

// What a test wants done when the holding integrator starts waiting (in a render worker or on
// the caller's thread); null: nothing.
inline std::atomic<void (*)()>& onHoldStart()
{
	static std::atomic<void (*)()> hook{nullptr};
	return hook;
}

class flatIntegrator_t : public tiledIntegrator_t
{
public:
	explicit flatIntegrator_t(bool holdUntilAbort) : hold(holdUntilAbort)
	{
		integratorName = "FlatTest";
		integratorShortName = "FT";
	}
	colorA_t integrate(renderState_t& state, diffRay_t& ray, colorPasses_t&, int) const override
	{
		if (hold) waitForAbort();
		surfacePoint_t sp;
		if (scene->intersect(ray, sp) && sp.material) return colorA_t(sp.material->getDiffuseColor(state), 1.f);
		return colorA_t(0.f, 0.f, 0.f, 0.f);
	}

private:
	// Bounded, so that a render nobody aborts still ends and the test fails instead of hanging.
	void waitForAbort() const
	{
		if (!holdingStarted().exchange(true))
			if (auto hook = onHoldStart().load()) hook();
		const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (!(scene->getSignals() & SIGNAL_ABORT) && std::chrono::steady_clock::now() < until)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	bool hold;
};

class emptyVolume_t : public volumeIntegrator_t
{
public:
	emptyVolume_t() { type = VOLUME; }
	color_t transmittance(renderState_t&, ray_t&) const override { return color_t(1.f); }
	colorA_t integrate(renderState_t&, ray_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
};

inline camera_t* makeCamera(paraMap_t& params, renderEnvironment_t&)
{
	int w = 320, h = 200;
	params.lookupValue("resx", w);
	params.lookupValue("resy", h);
	return new orthoCamera_t(w, h);
}

inline material_t* makeMaterial(paraMap_t& params, std::list<paraMap_t>&, renderEnvironment_t&)
{
	color_t c(1.f);
	params.lookupValue("color", c);
	return new flatMaterial_t(c);
}

inline integrator_t* makeIntegrator(paraMap_t& params, renderEnvironment_t&)
{
	bool hold = false;
	params.lookupValue("hold_until_abort", hold);
	return new flatIntegrator_t(hold);
}

inline integrator_t* makeVolume(paraMap_t&, renderEnvironment_t&)
{
	return new emptyVolume_t();
}

// Counts the deletions of every bar of this type.
class countingBar_t : public quietBar_t
{
public:
	~countingBar_t() override { ++deleted(); }
	static int& deleted()
	{
		static int n = 0;
		return n;
	}
};

class testInterface_t : public tavrosInterface_t
{
public:
	testInterface_t() { registerTestTypes(); }
	renderEnvironment_t& env() { return *environment; }
	scene_t* getScene() { return scene; }
	imageFilm_t* getFilm() { return film; }
	paraMap_t* getCurrentParams() { return currentParams; }
	std::list<paraMap_t>& getList() { return *paramsList; }

	// The test types, under names no plug-in uses; registered again after clearAll is not needed
	// because factories survive it.
	void registerTestTypes()
	{
		environment->registerFactory("test_ortho", makeCamera);
		environment->registerFactory("test_flat", makeMaterial);
		environment->registerFactory("test_flat_integrator", makeIntegrator);
		environment->registerFactory("test_volume", makeVolume);
	}

	// A square over the left half of the unit square, in the given material.
	void buildHalfSquare(const material_t* mat)
	{
		ASSERT_TRUE(startGeometry());
		const unsigned int id = getNextFreeID();
		ASSERT_TRUE(startTriMesh(id, 4, 2, false, false, 0, 0));
		addVertex(0.0, 0.0, 0.0);
		addVertex(0.5, 0.0, 0.0);
		addVertex(0.5, 1.0, 0.0);
		addVertex(0.0, 1.0, 0.0);
		ASSERT_TRUE(addTriangle(0, 1, 2, mat));
		ASSERT_TRUE(addTriangle(0, 2, 3, mat));
		ASSERT_TRUE(endTriMesh());
		ASSERT_TRUE(endGeometry());
	}

	// Camera "cam" of w x h pixels, surface integrator "surf" and volume integrator "vol".
	void createViewAndIntegrators(int w, int h, bool hold = false)
	{
		paramsClearAll();
		paramsSetString("type", "test_ortho");
		paramsSetInt("resx", w);
		paramsSetInt("resy", h);
		ASSERT_NE(createCamera("cam"), nullptr);
		paramsClearAll();
		paramsSetString("type", "test_flat_integrator");
		paramsSetBool("hold_until_abort", hold);
		ASSERT_NE(createIntegrator("surf"), nullptr);
		paramsClearAll();
		paramsSetString("type", "test_volume");
		ASSERT_NE(createIntegrator("vol"), nullptr);
	}

	// The render parameters of a w x h linear-colour image.
	void setRenderParams(int w, int h, int threads)
	{
		paramsClearAll();
		paramsSetString("camera_name", "cam");
		paramsSetString("integrator_name", "surf");
		paramsSetString("volintegrator_name", "vol");
		paramsSetInt("width", w);
		paramsSetInt("height", h);
		paramsSetInt("threads", threads);
		paramsSetInt("tile_size", 4);
		paramsSetString("color_space", "LinearRGB");
		paramsSetFloat("gamma", 1.0);
	}
};

// A w x h image of four floats per pixel, first filled with a marker no render writes.
struct image_t
{
	image_t(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h) * 4u, -7.f), output(w, h, pixels.data()) {}
	const float* at(int x, int y) const { return &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4u]; }
	int width, height;
	std::vector<float> pixels;
	memoryIO_t output;
};

using tavrosa_test::logCount;

} // namespace ifacetest

#endif
