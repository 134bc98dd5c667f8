// The interface's call order end to end: plug-ins from the build's folder, a scene with a mesh,
// camera and integrators, a render into memory, the image fetched again, aborts and clean-up.

#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <new>
#include <stdexcept>
#include <thread>

#include "core/film/image_film.h"
#include "core/film/image_handler.h"
#include "core/foundation/session.h"
#include "core/geometry/object3d.h"
#include "core/geometry/primitive.h"
#include "interface/console_abort.h"
#include "interface_test_support.h"

using namespace ifacetest;

namespace {

const color_t squareColor(1.f, 0.5f, 0.25f);

class InterfaceRender : public ::testing::Test
{
protected:
	void SetUp() override
	{
		tavLog.clearMemoryLog();
		ASSERT_TRUE(iface.startScene(0));
		iface.paramsClearAll();
		ASSERT_TRUE(iface.setLoggingAndBadgeSettings());
		ASSERT_TRUE(iface.setupRenderPasses());
		iface.paramsClearAll();
		iface.paramsSetString("type", "test_flat");
		iface.paramsSetColor("color", squareColor.R, squareColor.G, squareColor.B, 1.f);
		material = iface.createMaterial("square");
		ASSERT_NE(material, nullptr);
		iface.buildHalfSquare(material);
	}

	// Columns well inside the square take its colour, columns well outside stay black; the two
	// columns beside the edge mix both through the pixel filter and are not checked.
	void expectHalfSquare(const image_t& img)
	{
		for (int y = 0; y < img.height; ++y)
			for (int x = 0; x < img.width; ++x)
			{
				if (x == img.width / 2 - 1 || x == img.width / 2) continue;
				const float* p = img.at(x, y);
				const color_t want = x < img.width / 2 ? squareColor : color_t(0.f);
				// The film divides a sum of equal filter-weighted samples by their weight: float rounding only.
				EXPECT_NEAR(p[0], want.R, 1e-5f) << x << "," << y;
				EXPECT_NEAR(p[1], want.G, 1e-5f) << x << "," << y;
				EXPECT_NEAR(p[2], want.B, 1e-5f) << x << "," << y;
			}
	}

	testInterface_t iface;
	material_t* material = nullptr;
};

TEST_F(InterfaceRender, RendersIntoMemoryAndDeliversTheImageAgain)
{
	iface.createViewAndIntegrators(8, 4);
	iface.setRenderParams(8, 4, 1);
	image_t img(8, 4);
	iface.render(img.output);
	ASSERT_NE(iface.getFilm(), nullptr);
	EXPECT_FALSE(session.renderAborted());
	expectHalfSquare(img);

	// Any output, as often as wanted, also after a new scene replaced the rendered one.
	image_t again(8, 4);
	ASSERT_TRUE(iface.getRenderedImage(0, again.output));
	EXPECT_EQ(again.pixels, img.pixels);
	ASSERT_TRUE(iface.startScene(0));
	image_t afterNewScene(8, 4);
	ASSERT_TRUE(iface.getRenderedImage(0, afterNewScene.output));
	EXPECT_EQ(afterNewScene.pixels, img.pixels);
	EXPECT_FALSE(iface.getRenderedImage(-1, afterNewScene.output));
}

TEST_F(InterfaceRender, SecondRenderReplacesTheFilmAndItsProgressBar)
{
	iface.createViewAndIntegrators(8, 4);
	iface.setRenderParams(8, 4, 1);
	countingBar_t::deleted() = 0;
	image_t first(8, 4);
	iface.render(first.output, new countingBar_t());
	imageFilm_t* firstFilm = iface.getFilm();
	ASSERT_NE(firstFilm, nullptr);
	EXPECT_EQ(countingBar_t::deleted(), 0);

	image_t second(8, 4);
	iface.render(second.output, new countingBar_t());
	EXPECT_EQ(countingBar_t::deleted(), 1);  // the first film went with its bar
	expectHalfSquare(second);

	// A render without a bar, then clean-up: the second bar goes with the second film.
	image_t third(8, 4);
	iface.render(third.output);
	EXPECT_EQ(countingBar_t::deleted(), 2);
	iface.clearAll();
	EXPECT_EQ(countingBar_t::deleted(), 2);
}

TEST_F(InterfaceRender, FailedSetupKeepsTheEarlierImage)
{
	iface.createViewAndIntegrators(8, 4);
	iface.setRenderParams(8, 4, 1);
	image_t img(8, 4);
	iface.render(img.output);
	imageFilm_t* kept = iface.getFilm();

	iface.getRenderParameters()->clear();  // no integrator named: the set-up refuses
	image_t refused(8, 4);
	iface.render(refused.output);
	EXPECT_EQ(iface.getFilm(), kept);
	EXPECT_TRUE(std::all_of(refused.pixels.begin(), refused.pixels.end(), [](float v) { return v == -7.f; }));
	image_t again(8, 4);
	ASSERT_TRUE(iface.getRenderedImage(0, again.output));
	EXPECT_EQ(again.pixels, img.pixels);
}

TEST_F(InterfaceRender, AbortBeforeRenderIsClearedByTheRenderStart)
{
	iface.createViewAndIntegrators(8, 4);
	iface.setRenderParams(8, 4, 1);
	iface.abort();
	EXPECT_TRUE(session.renderAborted());
	EXPECT_EQ(logCount("Interface: Render aborted by user."), 1);
	image_t img(8, 4);
	iface.render(img.output);
	EXPECT_FALSE(session.renderAborted());
	expectHalfSquare(img);
}

TEST_F(InterfaceRender, ClearAllForgetsSceneFilmAndObjectsButKeepsFactories)
{
	iface.createViewAndIntegrators(8, 4);
	iface.setRenderParams(8, 4, 1);
	image_t img(8, 4);
	iface.render(img.output);
	for (int round = 0; round < 2; ++round)
	{
		tavLog.clearMemoryLog();
		iface.clearAll();
		EXPECT_EQ(iface.getScene(), nullptr);
		EXPECT_EQ(iface.getFilm(), nullptr);
		EXPECT_EQ(iface.env().getScene(), nullptr);
		EXPECT_EQ(consoleAbort::currentScene(), nullptr);
		EXPECT_TRUE(iface.getRenderParameters()->getDict().empty());
		EXPECT_FALSE(iface.getRenderedImage(0, img.output));
		for (const char* line : {"Interface: Cleaning environment...", "Interface: Deleting scene...",
		                         "Interface: Clearing film and parameter maps scene...", "Interface: Cleanup done."})
			EXPECT_EQ(logCount(line), 1) << line;
	}
	EXPECT_EQ(iface.env().getCamera("cam"), nullptr);

	// Used again from startScene on, with the factories registered before.
	ASSERT_TRUE(iface.startScene(0));
	iface.paramsClearAll();
	iface.paramsSetString("type", "test_flat");
	iface.paramsSetColor("color", squareColor.R, squareColor.G, squareColor.B, 1.f);
	iface.buildHalfSquare(iface.createMaterial("square"));
	iface.createViewAndIntegrators(8, 4);
	iface.setRenderParams(8, 4, 1);
	image_t fresh(8, 4);
	iface.render(fresh.output);
	expectHalfSquare(fresh);
}

// What the throwing test types throw while armed.
enum class throwKind_t { none, badAlloc, runtimeError, integer };

std::atomic<throwKind_t>& armed()
{
	static std::atomic<throwKind_t> kind{throwKind_t::none};
	return kind;
}

void throwIfArmed()
{
	switch (armed().load())
	{
		case throwKind_t::badAlloc: throw std::bad_alloc();
		case throwKind_t::runtimeError: throw std::runtime_error("the test object refused");
		case throwKind_t::integer: throw 7;
		case throwKind_t::none: break;
	}
}

// A flat material that throws from every shading call (in a tile) while armed.
class throwingMaterial_t : public flatMaterial_t
{
public:
	throwingMaterial_t() : flatMaterial_t(color_t(0.25f, 0.5f, 1.f)) {}
	color_t getDiffuseColor(const renderState_t& state) const override
	{
		throwIfArmed();
		return flatMaterial_t::getDiffuseColor(state);
	}
};

material_t* makeThrowingMaterial(paraMap_t&, std::list<paraMap_t>&, renderEnvironment_t&)
{
	return new throwingMaterial_t();
}

// An object of one primitive whose bound (asked for by the tree build) throws while armed; rays
// never hit it.
class throwingObject_t : public object3d_t, public primitive_t
{
public:
	int numPrimitives() const override { return 1; }
	int getPrimitives(const primitive_t** prims) const override
	{
		prims[0] = this;
		return 1;
	}
	bound_t getBound() const override
	{
		throwIfArmed();
		return bound_t(point3d_t(0.f, 0.f, 0.f), point3d_t(1.f, 1.f, 1.f));
	}
	bool intersect(const ray_t&, float*, intersectData_t&) const override { return false; }
	void getSurface(surfacePoint_t&, const point3d_t&, intersectData_t&) const override {}
	const material_t* getMaterial() const override { return nullptr; }
};

TEST_F(InterfaceRender, ExceptionInATileOrTheTreeBuildFailsTheRenderWithALineThatNamesIt)
{
	iface.env().registerFactory("test_throwing", makeThrowingMaterial);
	struct Case
	{
		const char* what;
		bool inTree;  // else in a tile
		int threads;
		throwKind_t kind;
		const char* named;
	};
	const Case cases[] = {
	    {"std::bad_alloc in a tile on a worker", false, 4, throwKind_t::badAlloc, "std::bad_alloc"},
	    {"std::runtime_error in a tile on a worker", false, 4, throwKind_t::runtimeError, "the test object refused"},
	    {"std::runtime_error in a tile on the caller", false, 1, throwKind_t::runtimeError, "the test object refused"},
	    {"an int in a tile on a worker", false, 4, throwKind_t::integer, "not a std::exception"},
	    {"std::bad_alloc in the tree build", true, 4, throwKind_t::badAlloc, "std::bad_alloc"},
	};
	throwingObject_t object;
	for (const Case& c : cases)
	{
		iface.clearAll();
		ASSERT_TRUE(iface.startScene(c.inTree ? 1 : 0)) << c.what;
		iface.paramsClearAll();
		iface.setLoggingAndBadgeSettings();
		iface.setupRenderPasses();
		if (c.inTree)
		{
			unsigned int id = 0;
			ASSERT_TRUE(iface.startGeometry());
			ASSERT_TRUE(iface.getScene()->addObject(&object, id)) << c.what;
			ASSERT_TRUE(iface.endGeometry());
		}
		else
		{
			iface.paramsClearAll();
			iface.paramsSetString("type", "test_throwing");
			iface.buildHalfSquare(iface.createMaterial("thrower"));
		}
		iface.createViewAndIntegrators(8, 4);
		iface.setRenderParams(8, 4, c.threads);

		tavLog.clearMemoryLog();
		armed() = c.kind;
		image_t failed(8, 4);
		iface.render(failed.output);  // returns at all: before, the exception ended the process
		armed() = throwKind_t::none;
		EXPECT_EQ(logCount(c.named, VL_ERROR), 1) << c.what;
		EXPECT_EQ(logCount("Scene: The render stopped on an exception", VL_ERROR), 1) << c.what;
		EXPECT_FALSE(session.renderInProgress()) << c.what;  // no one waits for a render that stopped
		EXPECT_TRUE(session.renderAborted()) << c.what;

		// The engine is still usable: the same scene renders.
		tavLog.clearMemoryLog();
		image_t again(8, 4);
		iface.render(again.output);
		EXPECT_EQ(logCount("", VL_ERROR), 0) << c.what;
		EXPECT_EQ(again.at(1, 1)[2], c.inTree ? 0.f : 1.f) << c.what;
		EXPECT_EQ(again.at(6, 1)[2], 0.f) << c.what;
	}
	iface.clearAll();  // before the object goes
}

TEST(InterfacePlugins, LoadsThePluginsOfTheBuildFolder)
{
	testInterface_t iface;
	iface.loadPlugins(TAV_TEST_PLUGIN_DIR);
	ASSERT_TRUE(iface.startScene(0));
	iface.paramsSetString("type", "probe_light");
	EXPECT_NE(iface.createLight("lamp"), nullptr);
	EXPECT_EQ(iface.getScene()->lights.size(), 1u);

	// A light its parameters disable is returned but not taken by the scene.
	iface.paramsSetBool("light_enabled", false);
	EXPECT_NE(iface.createLight("off"), nullptr);
	EXPECT_EQ(iface.getScene()->lights.size(), 1u);

	// A region is added to the scene, yet the call answers null.
	iface.paramsClearAll();
	iface.paramsSetString("type", "probe_region");
	EXPECT_EQ(iface.createVolumeRegion("fog"), nullptr);
	EXPECT_EQ(iface.getScene()->getVolumes().size(), 1u);

	iface.paramsClearAll();
	iface.paramsSetString("type", "probe_texture");
	EXPECT_NE(iface.createTexture("tex"), nullptr);
	iface.paramsSetString("type", "probe_background");
	EXPECT_NE(iface.createBackground("bg"), nullptr);

	// A handler kept out of the environment's table belongs to the caller, who deletes it; one in
	// the table goes with the environment (the address sanitizer sees a double or missing delete).
	iface.paramsClearAll();
	iface.paramsSetString("type", "probe_image");
	imageHandler_t* own = iface.createImageHandler("mine", false);
	ASSERT_NE(own, nullptr);
	delete own;
	EXPECT_NE(iface.createImageHandler("kept", true), nullptr);

	EXPECT_FALSE(iface.listImageHandlers().empty());
	EXPECT_EQ(iface.getImageFormatFromFullName("Probe image [test]"), "probe_image");
	EXPECT_EQ(iface.getImageFullNameFromFormat("probe_image"), "Probe image [test]");
}

TEST(InterfacePlugins, FolderSearchForNullAndEmptyPaths)
{
	// The build's plug-in folder is the search's last candidate, and it exists.
	for (const char* path : {static_cast<const char*>(nullptr), ""})
	{
		testInterface_t iface;
		iface.loadPlugins(path);
		ASSERT_TRUE(iface.startScene(0));
		iface.paramsSetString("type", "probe_texture");
		EXPECT_NE(iface.createTexture("tex"), nullptr) << (path ? "empty" : "null");
	}
	testInterface_t iface;
	tavLog.clearMemoryLog();
	iface.loadPlugins("/nonexistent/tavrosa/plugins");
	EXPECT_EQ(logCount("does not exist, no plugins loaded"), 1);
}

TEST(InterfaceScene, CallsBeforeStartSceneFailWithoutAScene)
{
	testInterface_t iface;
	image_t img(2, 2);
	EXPECT_FALSE(iface.startGeometry());
	EXPECT_FALSE(iface.endGeometry());
	EXPECT_EQ(iface.getNextFreeID(), 0u);
	EXPECT_FALSE(iface.startTriMesh(1, 3, 1, false));
	EXPECT_FALSE(iface.startCurveMesh(1, 3));
	unsigned int id = 77;
	EXPECT_FALSE(iface.startTriMeshPtr(&id, 3, 1, false));
	EXPECT_EQ(id, 77u);
	EXPECT_FALSE(iface.endTriMesh());
	EXPECT_FALSE(iface.endCurveMesh(nullptr, 1.f, 1.f, 0.f));
	EXPECT_EQ(iface.addVertex(0, 0, 0), -1);
	EXPECT_EQ(iface.addVertex(0, 0, 0, 1, 1, 1), -1);
	iface.addNormal(0, 0, 1);
	EXPECT_EQ(iface.addUV(0.f, 0.f), -1);
	EXPECT_FALSE(iface.addTriangle(0, 1, 2, nullptr));
	EXPECT_FALSE(iface.addTriangle(0, 1, 2, 0, 1, 2, nullptr));
	EXPECT_FALSE(iface.smoothMesh(1, 30.0));
	EXPECT_FALSE(iface.addInstance(1, matrix4x4_t(1.f)));
	iface.paramsSetString("type", "sphere");
	EXPECT_EQ(iface.createObject("ball"), 0u);
	EXPECT_EQ(iface.createLight("lamp"), nullptr);
	EXPECT_EQ(iface.createVolumeRegion("fog"), nullptr);
	iface.render(img.output);
	EXPECT_EQ(iface.getFilm(), nullptr);
	EXPECT_FALSE(iface.getRenderedImage(0, img.output));
}

TEST(InterfaceScene, StartSceneReplacesTheSceneEverywhere)
{
	testInterface_t iface;
	ASSERT_TRUE(iface.startScene(0));
	EXPECT_EQ(iface.getScene()->getMode(), 0);
	image_t img(2, 2);
	EXPECT_FALSE(iface.getRenderedImage(0, img.output));  // a scene, but no render yet
	ASSERT_TRUE(iface.startScene(5));  // stored as given; the scene treats it as universal
	scene_t* second = iface.getScene();
	EXPECT_EQ(second->getMode(), 5);
	EXPECT_EQ(iface.env().getScene(), second);
	EXPECT_EQ(consoleAbort::currentScene(), second);
}

TEST(InterfaceScene, ObjectsAndDeprecatedMeshStart)
{
	testInterface_t iface;
	ASSERT_TRUE(iface.startScene(0));
	ASSERT_TRUE(iface.startGeometry());
	iface.paramsSetString("type", "no_such_object");
	EXPECT_EQ(iface.createObject("nothing"), 0u);
	iface.paramsClearAll();
	iface.paramsSetString("type", "test_flat");
	material_t* mat = iface.createMaterial("m");
	iface.paramsClearAll();
	iface.paramsSetString("type", "sphere");
	iface.paramsSetString("material", "m");
	const unsigned int ball = iface.createObject("ball");
	EXPECT_NE(ball, 0u);
	EXPECT_NE(iface.getScene()->getObject(ball), nullptr);

	// The deprecated start takes the id the next getNextFreeID would have given, and warns each time.
	testInterface_t twin;
	ASSERT_TRUE(twin.startScene(0));
	ASSERT_TRUE(twin.startGeometry());
	twin.getNextFreeID();  // the twin's ball
	const unsigned int expected = twin.getNextFreeID();
	tavLog.clearMemoryLog();
	unsigned int id = 0;
	ASSERT_TRUE(iface.startTriMeshPtr(&id, 3, 1, false));
	EXPECT_EQ(id, expected);
	iface.addVertex(0, 0, 0);
	iface.addVertex(1, 0, 0);
	iface.addVertex(0, 1, 0);
	EXPECT_TRUE(iface.addTriangle(0, 1, 2, mat));
	EXPECT_TRUE(iface.endTriMesh());
	EXPECT_FALSE(iface.startTriMeshPtr(nullptr, 3, 1, false));
	EXPECT_EQ(logCount("Interface: This method is going to be removed"), 2);
	EXPECT_NE(iface.getScene()->getMesh(id), nullptr);
}

TEST(InterfaceAbortThreads, AbortFromAnotherThreadStopsTheRender)
{
	for (int threads : {1, 4})
	{
		testInterface_t iface;
		ASSERT_TRUE(iface.startScene(0));
		iface.paramsSetString("type", "test_flat");
		iface.buildHalfSquare(iface.createMaterial("square"));
		iface.createViewAndIntegrators(16, 16, true);
		iface.setRenderParams(16, 16, threads);
		holdingStarted() = false;
		std::thread aborter([&] {
			// Bounded, so that a render that never starts fails the test instead of hanging it.
			const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			while (!holdingStarted() && std::chrono::steady_clock::now() < until)
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			iface.abort();
		});
		image_t img(16, 16);
		iface.render(img.output);
		aborter.join();
		EXPECT_TRUE(holdingStarted()) << threads;
		EXPECT_TRUE(session.renderAborted()) << threads;
		// The film of an aborted render delivers what was done.
		ASSERT_NE(iface.getFilm(), nullptr);
		EXPECT_TRUE(iface.getRenderedImage(0, img.output));
	}
}

TEST(InterfaceAbortThreads, WatcherStopsTheSceneStartedLast)
{
	testInterface_t first;
	testInterface_t second;
	ASSERT_TRUE(first.startScene(0));
	ASSERT_TRUE(second.startScene(0));
	EXPECT_EQ(consoleAbort::currentScene(), second.getScene());
	consoleAbort::handleInterrupt();
	EXPECT_TRUE(second.getScene()->getSignals() & SIGNAL_ABORT);
	EXPECT_FALSE(first.getScene()->getSignals() & SIGNAL_ABORT);
	EXPECT_TRUE(session.renderAborted());
	// Deleting the scene the abort would stop leaves the abort without a scene, never a stale one.
	second.clearAll();
	EXPECT_EQ(consoleAbort::currentScene(), nullptr);
}

} // namespace
