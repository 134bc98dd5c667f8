// The render of every camera as one view, the abort signal, and a whole render through the film
// into a memory buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/film/color_output.h"
#include "core/film/color_passes.h"
#include "core/film/image_film.h"
#include "core/geometry/scene.h"
#include "scene_render_util.h"
#include "scene_test_util.h"

using namespace tavrosa;
using namespace tavrosa_test;

TEST_F(SceneRender, ViewsRenderInCameraNameOrder)
{
	env.addCamera("b");
	env.addCamera("a");
	env.addCamera("c");
	surf.failView = 1;
	EXPECT_TRUE(scene.render()) << "the last view's result counts";
	const std::vector<std::string> want = {
	    "light init", "preprocess", "volume preprocess", "render 0 a", "cleanup", "pixels 0",
	    "light init", "render 1 b", "cleanup", "pixels 1",
	    "light init", "render 2 c", "cleanup", "pixels 2"};
	EXPECT_EQ(calls, want);
	EXPECT_EQ(scene.getCamera()->get_camera_name(), "c");

	// A second render of the unchanged scene builds nothing and prepares nothing.
	calls.clear();
	surf.failView = 2;
	EXPECT_FALSE(scene.render());
	EXPECT_EQ(calls.size(), 12u);
	EXPECT_EQ(calls[1], "render 0 a");
	EXPECT_EQ(treeBuilds(), 1);
}

TEST_F(SceneRender, AnAbortedViewDoesNotStopTheNextOne)
{
	env.addCamera("v0");
	env.addCamera("v1");
	surf.abortInView = 0;
	scene.abort();  // an abort before the render is cleared by it
	EXPECT_TRUE(scene.render());
	EXPECT_NE(std::find(calls.begin(), calls.end(), "render 0 v0"), calls.end());
	EXPECT_NE(std::find(calls.begin(), calls.end(), "render 1 v1 aborted"), calls.end());
	EXPECT_NE(std::find(calls.begin(), calls.end(), "pixels 1"), calls.end());
	EXPECT_EQ(scene.getSignals(), SIGNAL_ABORT);
}

TEST_F(SceneRender, RenderFailures)
{
	EXPECT_FALSE(scene.render());
	EXPECT_EQ(logCount("No cameras/views found, exiting.", VL_ERROR), 1);
	EXPECT_TRUE(calls.empty());

	env.addCamera("a");
	env.addCamera("b");
	scene.setSurfIntegrator(nullptr);
	EXPECT_FALSE(scene.render()) << "update fails for the first view";
	EXPECT_EQ(calls, (std::vector<std::string>{"light init"}));

	scene_t copy(scene);
	EXPECT_FALSE(copy.render()) << "a copy has no environment, so no cameras";
	EXPECT_EQ(copy.getRenderPasses(), nullptr);
	EXPECT_FALSE(copy.pass_enabled(intPassCombined));
	EXPECT_TRUE(scene.pass_enabled(intPassCombined));
	EXPECT_EQ(scene.getRenderPasses(), env.getRenderPasses());
}

// ---- Abort from another thread -------------------------------------------------------------

namespace {

// Renders until the scene's abort signal is set, as a tiled integrator polls it per tile.
class waitingIntegrator_t : public surfaceIntegrator_t
{
public:
	bool render(int, imageFilm_t*) override
	{
		started = true;
		for (long spins = 0; !(scene->getSignals() & SIGNAL_ABORT); ++spins)
		{
			// Bounded so that a lost abort fails the test instead of hanging it.
			if (spins > 200000000L) return true;
			std::this_thread::yield();
		}
		sawAbort = true;
		return false;
	}
	colorA_t integrate(renderState_t&, diffRay_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
	std::atomic<bool> started{false};
	bool sawAbort = false;
};

} // namespace

TEST(SceneRenderThreads, AbortFromAnotherThreadStopsTheRender)
{
	std::vector<std::string> calls;
	testEnvironment_t env;
	env.addCamera("only");
	probeScene_t scene(&env);
	recordingOutput_t output(calls);
	imageFilm_t film(4, 4, 0, 0, output, 1.f, imageFilm_t::filterBox, &env);
	waitingIntegrator_t surf;
	scene.setImageFilm(&film);
	scene.setSurfIntegrator(&surf);

	std::thread aborter([&] {
		while (!surf.started) std::this_thread::yield();
		scene.abort();
	});
	EXPECT_FALSE(scene.render());
	aborter.join();
	EXPECT_TRUE(surf.sawAbort);
	EXPECT_EQ(calls, (std::vector<std::string>{"pixels 0"})) << "the aborted view is still flushed to the output";
}

// ---- A whole render into memory ------------------------------------------------------------

namespace {

// Samples every pixel centre once through the camera: white where the scene is hit, black
// elsewhere, as the tiled renderer does with one sample per pixel and one thread.
class hitIntegrator_t : public surfaceIntegrator_t
{
public:
	bool render(int numView, imageFilm_t* film) override
	{
		film->init(1);
		colorPasses_t passes(scene->getRenderPasses());
		const camera_t* cam = scene->getCamera();
		renderArea_t area;
		while (film->nextArea(numView, area))
		{
			for (int y = area.y; y < area.y + area.height; ++y)
			{
				for (int x = area.x; x < area.x + area.width; ++x)
				{
					passes.reset_colors();
					float wt = 0.f;
					const ray_t ray = cam->generateRay(float(x) + 0.5f, float(y) + 0.5f, 0.f, 0.f, wt);
					surfacePoint_t sp;
					const float v = scene->intersect(ray, sp) ? 1.f : 0.f;
					passes(intPassCombined) = colorA_t(v, v, v, 1.f);
					film->addSample(passes, x, y, 0.5f, 0.5f);
				}
			}
			film->finishArea(numView, area);
		}
		return scene->getSignals() == 0;
	}
	colorA_t integrate(renderState_t&, diffRay_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
};

} // namespace

TEST(SceneRenderMemory, TriangleRendersIntoTheBuffer)
{
	constexpr int W = 32, H = 16;
	testEnvironment_t env;
	env.addCamera("cam", W, H);
	probeScene_t scene(&env);
	scene.setMode(0);
	ASSERT_TRUE(scene.startGeometry());
	// The lower-left half of the unit square: pixel centres with x/W + y/H < 1.
	ASSERT_TRUE(scene.startTriMesh(scene.getNextFreeID(), 3, 1, false, false, TRIANGLE_MESH, 0));
	scene.addVertex(point3d_t(0, 0, 0));
	scene.addVertex(point3d_t(1, 0, 0));
	scene.addVertex(point3d_t(0, 1, 0));
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	ASSERT_TRUE(scene.endTriMesh());
	ASSERT_TRUE(scene.endGeometry());

	std::vector<float> buffer(W * H * 4, -1.f);
	memoryIO_t output(W, H, buffer.data());
	imageFilm_t film(W, H, 0, 0, output, 1.f, imageFilm_t::filterBox, &env, false, 8);
	hitIntegrator_t surf;
	scene.setImageFilm(&film);
	scene.setSurfIntegrator(&surf);
	scene.setNumThreads(1);
	ASSERT_TRUE(scene.render());

	int hit = 0, expectedHit = 0, wrong = 0;
	for (int y = 0; y < H; ++y)
	{
		for (int x = 0; x < W; ++x)
		{
			const float* px = &buffer[(y * W + x) * 4];
			const bool inside = (float(x) + 0.5f) / W + (float(y) + 0.5f) / H < 1.f;
			expectedHit += inside;
			hit += px[0] > 0.5f;
			wrong += (px[0] > 0.5f) != inside;
			EXPECT_TRUE(px[0] == 0.f || px[0] == 1.f) << "one sample per pixel gives pure values at " << x << "," << y;
			EXPECT_EQ(px[0], px[2]);
		}
	}
	EXPECT_EQ(wrong, 0);
	EXPECT_EQ(hit, expectedHit);
	EXPECT_GT(hit, W * H / 3);
	EXPECT_LT(hit, 2 * W * H / 3);
}
