// The scene's render settings and its update: anti-aliasing and thread settings, the tree rebuild
// after geometry changes, the lights and the integrators' preprocessing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/foundation/timer.h"
#include "core/geometry/scene.h"
#include "scene_render_util.h"
#include "scene_test_util.h"

using namespace tavrosa;
using namespace tavrosa_test;

TEST(SceneSettings, AntialiasingDefaultsTheSampleCounts)
{
	struct case_t
	{
		int samples, inc;
		int wantSamples, wantInc;
	};
	// Samples below 1 become 1, and an increment that is not positive takes the corrected sample
	// count: (0, 0) gives 1 and 1, (4, -2) gives 4 and 4. A positive increment stays, even beside
	// bad samples, as in (-3, 2).
	const case_t cases[] = {{0, 0, 1, 1}, {4, -2, 4, 4}, {-3, 2, 1, 2}, {2, 5, 2, 5}};
	for (const case_t& c : cases)
	{
		scene_t s(nullptr);
		// The remaining arguments differ from their neighbours of the same type, so two swapped
		// settings would show. The fractions are exact in binary, which allows comparison without
		// a tolerance.
		s.setAntialiasing(c.samples, 3, c.inc, 0.125, 0.5f, 2.f, 3.f, 4.f, true, 2, 0.25f, 7, 9, 1.5f, 2.5f);
		int samples, passes, inc, dark, edge, pixels;
		float threshold, floor, sm, lsm, ism, darkFactor, clampS, clampI;
		bool noise;
		s.getAAParameters(samples, passes, inc, threshold, floor, sm, lsm, ism, noise, dark, darkFactor, edge, pixels,
		                  clampS, clampI);
		EXPECT_EQ(samples, c.wantSamples);
		EXPECT_EQ(inc, c.wantInc);
		EXPECT_EQ(passes, 3);
		EXPECT_EQ(threshold, 0.125f);
		EXPECT_EQ(floor, 0.5f);
		EXPECT_EQ(sm, 2.f);
		EXPECT_EQ(lsm, 3.f);
		EXPECT_EQ(ism, 4.f);
		EXPECT_TRUE(noise);
		EXPECT_EQ(dark, 2);
		EXPECT_EQ(darkFactor, 0.25f);
		EXPECT_EQ(edge, 7);
		EXPECT_EQ(pixels, 9);
		EXPECT_EQ(clampS, 1.5f);
		EXPECT_EQ(clampI, 2.5f);
	}
}

TEST(SceneSettings, ThreadCounts)
{
	const int cpus = sysInfo_t().getNumSystemThreads();
	struct case_t
	{
		int given, stored;
		bool automatic;
		bool warned;
	};
	// -1 asks for one thread per system thread; 0 and other negative counts fall back to a single
	// thread with a warning.
	const case_t cases[] = {{-1, cpus, true, false}, {3, 3, false, false}, {1, 1, false, false},
	                        {0, 1, false, true},     {-7, 1, false, true}};
	for (const case_t& c : cases)
	{
		scene_t s(nullptr);
		tavLog.clearMemoryLog();
		// The settings text is compared as old text plus one new line, so whatever it already
		// holds does not matter.
		const std::string settingsBefore = tavLog.getRenderSettings();
		s.setNumThreads(c.given);
		EXPECT_EQ(s.getNumThreads(), c.stored) << c.given;
		EXPECT_EQ(logCount(c.automatic ? "Automatic Detection of Threads: Active." : "Automatic Detection of Threads: Inactive.",
		                   VL_VERBOSE),
		          1);
		EXPECT_EQ(logCount("Using [" + std::to_string(c.stored) + "] Threads.", VL_PARAMS), 1);
		// Counted before the photon setter runs, so nothing that call logs can enter the number.
		EXPECT_EQ(logCount("Scene: ", VL_WARNING), c.warned ? 1 : 0) << c.given;
		EXPECT_EQ(tavLog.getRenderSettings(), settingsBefore + "CPU threads=" + std::to_string(c.stored) + "\n");

		s.setNumThreadsPhotons(c.given);
		EXPECT_EQ(s.getNumThreadsPhotons(), c.stored) << c.given;
		EXPECT_EQ(logCount("Using for Photon Mapping [" + std::to_string(c.stored) + "] Threads.", VL_PARAMS), 1);
	}
	EXPECT_GE(cpus, 1);
	EXPECT_EQ(scene_t(nullptr).getNumThreads(), 1) << "one thread until set";
}

TEST_F(SceneRender, UpdateNeedsCameraFilmAndSurfaceIntegrator)
{
	EXPECT_FALSE(scene.update()) << "no camera";
	scene.setCamera(env.addCamera("a"));
	scene.setImageFilm(nullptr);
	EXPECT_FALSE(scene.update()) << "no film";
	// Both early failures must come before the lights are touched, so not even a light init is
	// recorded.
	EXPECT_TRUE(calls.empty());
	scene.setImageFilm(&film);

	scene.setSurfIntegrator(nullptr);
	EXPECT_FALSE(scene.update());
	EXPECT_EQ(logCount("Scene: No surface integrator, bailing out...", VL_ERROR), 1);
	// The surface integrator is checked later than camera and film: the lights have already been
	// initialised when update gives up.
	EXPECT_EQ(calls, (std::vector<std::string>{"light init"}));
	// One line for each of the three calls, so the mode is logged even by an update that fails at
	// once.
	EXPECT_EQ(logCount("Scene: Mode \"Triangle\"", VL_VERBOSE), 3);
}

TEST_F(SceneRender, UpdateRebuildsOnlyAfterGeometryChanges)
{
	scene.setCamera(env.addCamera("a"));
	ASSERT_TRUE(scene.update());
	EXPECT_EQ(calls, (std::vector<std::string>{"light init", "preprocess", "volume preprocess"}));
	EXPECT_EQ(treeBuilds(), 1);
	EXPECT_EQ(scene.changeBits(), 0);
	ASSERT_TRUE(scene.hasTriangleTree());

	// Nothing changed: the lights are initialised again, nothing else happens.
	calls.clear();
	ASSERT_TRUE(scene.update());
	EXPECT_EQ(calls, (std::vector<std::string>{"light init"}));
	EXPECT_EQ(treeBuilds(), 1);

	// A new integrator is prepared, but the tree stays.
	calls.clear();
	scene.setSurfIntegrator(&surf);
	ASSERT_TRUE(scene.update());
	EXPECT_EQ(calls, (std::vector<std::string>{"light init", "preprocess", "volume preprocess"}));
	EXPECT_EQ(treeBuilds(), 1);

	// A failing preprocess keeps the change bits, so the next update tries again.
	calls.clear();
	// Marks the geometry as changed without touching it, which is enough to force a rebuild.
	scene.setChangeBits(CHANGE_GEOMETRY);
	surf.preprocessOk = false;
	EXPECT_FALSE(scene.update());
	EXPECT_EQ(calls, (std::vector<std::string>{"light init", "preprocess"}));
	EXPECT_EQ(scene.changeBits(), CHANGE_GEOMETRY);
	// The tree is built before the integrators are prepared, so the failed update has already
	// added a build.
	EXPECT_EQ(treeBuilds(), 2);
	surf.preprocessOk = true;
	vol.ok = false;
	EXPECT_FALSE(scene.update());
	EXPECT_EQ(scene.changeBits(), CHANGE_GEOMETRY);
	vol.ok = true;

	// Without a volume integrator there is nothing to prepare for volumes.
	calls.clear();
	// The geometry bit is still set from the two failed updates, which is why the surface
	// integrator is prepared here without a new change.
	scene.volIntegrator = nullptr;
	EXPECT_TRUE(scene.update());
	EXPECT_EQ(calls, (std::vector<std::string>{"light init", "preprocess"}));
	EXPECT_EQ(scene.changeBits(), 0);
}

TEST_F(SceneRender, GeometryCallsAfterAnUpdateRebuildTheTree)
{
	// A careless caller may render between any two geometry calls; the tree of that render holds
	// pointers into the meshes, so whatever the calls change after it must be rebuilt.
	scene.setCamera(env.addCamera("a"));
	// Shoots along +z from z = -5, so the answer depends on x and y alone.
	auto hits = [this](float x, float y) {
		surfacePoint_t sp;
		return scene.intersect(ray_t(point3d_t(x, y, -5.f), vector3d_t(0.f, 0.f, 1.f)), sp);
	};
	ASSERT_TRUE(scene.startGeometry());
	ASSERT_TRUE(scene.startTriMesh(2, 4, 1, false, false, TRIANGLE_MESH, 0));
	for (const point3d_t& p : {point3d_t(2, 0, 1), point3d_t(3, 0, 1), point3d_t(2, 1, 1), point3d_t(3, 1, 1)})
		scene.addVertex(p);
	ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	// Updates while mesh 2 is still open, before endTriMesh, so the tree refers to a mesh that can
	// still grow.
	ASSERT_TRUE(scene.update());
	EXPECT_EQ(treeBuilds(), 1);

	// Enough triangles to move the open mesh's storage; the last one is the only one at (2.75, 0.75).
	for (int i = 0; i < 64; ++i) ASSERT_TRUE(scene.addTriangle(0, 1, 2, anyMaterial()));
	// The earlier triangles cover the half of the square where x + y is at most 3; the point
	// (2.75, 0.75) has the sum 3.5 and lies in this one.
	ASSERT_TRUE(scene.addTriangle(1, 3, 2, anyMaterial()));
	ASSERT_TRUE(scene.update());
	EXPECT_EQ(treeBuilds(), 2);
	EXPECT_TRUE(hits(2.75f, 0.75f));

	ASSERT_TRUE(scene.endTriMesh());
	// Closing the mesh adds no triangle, yet it must count as a change and lead to a third build.
	ASSERT_TRUE(scene.update());
	EXPECT_EQ(treeBuilds(), 3);
	EXPECT_TRUE(hits(2.75f, 0.75f));

	matrix4x4_t shift(1.f);
	shift.translate(0.f, 5.f, 0.f);
	// The instance sits 5 higher in y, so its copy of the last triangle is met at (2.75, 5.75).
	ASSERT_TRUE(scene.addInstance(2, shift));
	ASSERT_TRUE(scene.update());
	EXPECT_EQ(treeBuilds(), 4);
	EXPECT_TRUE(hits(2.75f, 5.75f));
	EXPECT_TRUE(scene.endGeometry());
}

TEST_F(SceneRender, AutomaticBiasAndDistanceAreSetByTheTreeBuild)
{
	scene.setCamera(env.addCamera("a"));
	// One setting automatic and the other fixed shows that they are independent: the build
	// replaces the bias of 0.1 but must keep the distance of 0.2.
	scene.shadowBiasAuto = true;
	scene.rayMinDistAuto = false;
	scene.shadowBias = 0.1f;
	scene.rayMinDist = 0.2f;
	ASSERT_TRUE(scene.update());
	EXPECT_EQ(scene.shadowBias, 0.0005f);
	EXPECT_EQ(scene.rayMinDist, 0.2f);
	EXPECT_EQ(logCount("Shadow Bias=0.0005 (auto), Ray Min Dist=0.2\n", VL_INFO), 1);
}

