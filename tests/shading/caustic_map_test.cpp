// The caustic photon map: photons from a spot light reflected by a perfect mirror onto a Lambert
// wall land where the mirror image of the light says; path depths, dispersion, the map modes with
// the map file, nothing to shoot, abort, and 1 against N photon threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "caustic_test_support.h"
#include "core/foundation/file.h"
#include "core/foundation/optics.h"
#include "core/shading/sample_sequences.h"

namespace {

using namespace caustictest;

// Light at (0, 0, 1) aimed down at 45 degrees towards +x onto the mirror z = 0; the reflections
// reach the Lambert wall x = 2. Every photon of the cone takes that path, so every photon shot
// is stored exactly once.
const point3d_t lightPos(0.f, 0.f, 1.f);
const point3d_t lightImage(0.f, 0.f, -1.f);  // the light mirrored in z = 0
const vector3d_t towardMirror(1.f, 0.f, -1.f);
const float coneHalfAngle = 10.f * kPi / 180.f;

class causticRig_t : public ::testing::Test
{
protected:
	void SetUp() override
	{
		tavLog.setConsoleMasterVerbosity("mute");
		tavLog.setLogMasterVerbosity("debug");
		tavLog.clearMemoryLog();
		resetCausticMap();
		savedImagePath = session.getPathImageOutput();
		const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
		std::string name = std::string(info->test_suite_name()) + "_" + info->name();
		std::replace(name.begin(), name.end(), '/', '_');
		imagePath = ::testing::TempDir() + "caustic_" + name + "_" + std::to_string(::getpid());
		session.setPathImageOutput(imagePath);
		std::remove(mapFile().c_str());

		integ.setProgressBar(&bar);
		integ.causticPhotonCount = 500;
		integ.causticDepth = 5;
		integ.causticSearchCount = 50;
		integ.causticRadius = 0.3f;
		integ.causticMapMode = CAUSTIC_MAP_GENERATE;
		integ.lights = {&light};
	}
	void TearDown() override
	{
		std::remove(mapFile().c_str());
		session.setPathImageOutput(savedImagePath);
		resetCausticMap();
	}

	std::string mapFile() const { return imagePath + "_caustic.photonmap"; }

	// The mirror floor and the wall; `floorMaterial` replaces the mirror.
	void buildMirrorScene(const material_t* floorMaterial = nullptr)
	{
		ASSERT_TRUE(scene.startGeometry());
		const material_t* floor = floorMaterial ? floorMaterial : &mirror;
		scene.quad(point3d_t(-1.f, -1.f, 0.f), point3d_t(1.8f, -1.f, 0.f), point3d_t(1.8f, 1.f, 0.f),
		           point3d_t(-1.f, 1.f, 0.f), floor);
		scene.quad(point3d_t(2.f, -2.f, -1.f), point3d_t(2.f, -2.f, 4.f), point3d_t(2.f, 2.f, 4.f),
		           point3d_t(2.f, 2.f, -1.f), &wall);
		ASSERT_TRUE(scene.endGeometry());
		ASSERT_TRUE(scene.build());
	}

	static std::vector<photon_t> sortedPhotons()
	{
		std::vector<photon_t> v = session.causticMap->photons;
		auto key = [](const photon_t& p) {
			return std::make_tuple(p.position.x, p.position.y, p.position.z, p.color.R, p.color.G, p.color.B,
			                       p.direction.x, p.direction.y, p.direction.z);
		};
		std::sort(v.begin(), v.end(), [&](const photon_t& a, const photon_t& b) { return key(a) < key(b); });
		return v;
	}

	static void expectSamePhotons(const std::vector<photon_t>& a, const std::vector<photon_t>& b)
	{
		ASSERT_EQ(a.size(), b.size());
		for(std::size_t i = 0; i < a.size(); ++i)
		{
			EXPECT_EQ(a[i].position.x, b[i].position.x) << i;
			EXPECT_EQ(a[i].position.y, b[i].position.y) << i;
			EXPECT_EQ(a[i].position.z, b[i].position.z) << i;
			EXPECT_EQ(a[i].color.R, b[i].color.R) << i;
			EXPECT_EQ(a[i].color.G, b[i].color.G) << i;
			EXPECT_EQ(a[i].color.B, b[i].color.B) << i;
		}
	}

	// Estimates at points spread over the lit part of the wall.
	std::vector<color_t> wallEstimates()
	{
		std::vector<color_t> out;
		renderState_t state;
		for(float y : {-0.3f, 0.f, 0.2f})
			for(float z : {0.6f, 1.f, 1.5f})
			{
				surfacePoint_t sp;
				sp.material = &wall;
				sp.P = point3d_t(2.f, y, z);
				sp.N = sp.Ng = normal_t(-1.f, 0.f, 0.f);
				out.push_back(integ.estimateCausticPhotons(state, sp, vector3d_t(-1.f, 0.f, 0.f)));
			}
		return out;
	}

	renderEnvironment_t env;
	causticScene_t scene{&env};
	causticProbe_t integ{&scene};
	countingBar_t bar;
	spotPhotonLight_t light{lightPos, towardMirror, coneHalfAngle, color_t(2.f, 1.f, 0.5f)};
	mirrorMaterial_t mirror;
	lambertMaterial_t wall{0.5f};
	std::string imagePath, savedImagePath;
};

class CausticMap : public causticRig_t
{
};

TEST_F(CausticMap, MirrorReflectsEveryPhotonOntoTheWallAlongTheLightsMirrorImage)
{
	buildMirrorScene();
	ASSERT_TRUE(integ.createCausticMap());

	const photonMap_t& map = *session.causticMap;
	ASSERT_EQ(map.nPhotons(), 500);
	EXPECT_EQ(map.nPaths(), 500);
	EXPECT_TRUE(map.ready());
	EXPECT_EQ(light.shots.load(), 500 + 1);  // one more for the logged test photon
	// One light of all the power: the pick weight is 1, the colour that of the light times the
	// inverse density of its direction.
	const color_t expected = light.I * light.solidAngle();
	for(const photon_t& p : map.photons)
	{
		// Float rounding of two ray-triangle hits and one reflection: well below 1e-4.
		EXPECT_NEAR(p.position.x, 2.f, 1e-4f);
		const vector3d_t back = unit(lightImage - p.position);
		EXPECT_NEAR(p.direction.x, back.x, 1e-4f);
		EXPECT_NEAR(p.direction.y, back.y, 1e-4f);
		EXPECT_NEAR(p.direction.z, back.z, 1e-4f);
		EXPECT_FLOAT_EQ(p.color.R, expected.R);
		EXPECT_FLOAT_EQ(p.color.G, expected.G);
		EXPECT_FLOAT_EQ(p.color.B, expected.B);
	}
	EXPECT_EQ(bar.inits, 1);
	EXPECT_EQ(bar.dones, 1);
	EXPECT_EQ(bar.total, 128);
	EXPECT_EQ(bar.updates, 500 / 3);  // a step every 500 / 128 = 3 photons
	EXPECT_EQ(bar.tag, "Building caustic photons kd-tree...");
	EXPECT_EQ(logCount("CausticProbe: Shot 500 caustic photons from 1 light(s)."), 1);
}

struct depthCase_t
{
	const char* what;
	int depth;
	bool aimAtWall;
	int stored;
};

void PrintTo(const depthCase_t& c, std::ostream* os) { *os << c.what; }

class CausticMapDepth : public causticRig_t, public ::testing::WithParamInterface<depthCase_t>
{
};

// Photons are stored only on the diffuse wall after the mirror: never at the first hit, and not
// once the path has scattered causticDepth times. Every path shot counts, stored or not.
TEST_P(CausticMapDepth, StoresOnlyAfterASpecularBounceWithinTheDepth)
{
	const depthCase_t& c = GetParam();
	if(c.aimAtWall) light.aim(vector3d_t(1.f, 0.f, 0.f), coneHalfAngle);
	buildMirrorScene();
	integ.causticDepth = c.depth;
	ASSERT_TRUE(integ.createCausticMap());
	const photonMap_t& map = *session.causticMap;
	EXPECT_EQ(map.nPhotons(), c.stored);
	EXPECT_EQ(map.ready(), c.stored > 0);
	EXPECT_EQ(map.nPaths(), 500);
}

INSTANTIATE_TEST_SUITE_P(Paths, CausticMapDepth,
                         ::testing::Values(depthCase_t{"depth0", 0, false, 0}, depthCase_t{"depth1", 1, false, 500},
                                           depthCase_t{"unlimited", -1, false, 500},
                                           depthCase_t{"diffuseFirst", 5, true, 0}),
                         [](const ::testing::TestParamInfo<depthCase_t>& i) { return std::string(i.param.what); });

TEST_F(CausticMap, MaterialsGetAllTheScratchMemoryTheyAskFor)
{
	scratchMirror_t bigMirror;
	buildMirrorScene(&bigMirror);
	ASSERT_TRUE(integ.createCausticMap());
	EXPECT_EQ(session.causticMap->nPhotons(), 500);
}

TEST_F(CausticMap, SurfacesThatNeverScatterStoreNothingAndSaySo)
{
	absorberMaterial_t absorber;
	buildMirrorScene(&absorber);
	ASSERT_TRUE(integ.createCausticMap());
	EXPECT_EQ(session.causticMap->nPhotons(), 0);
	EXPECT_FALSE(session.causticMap->ready());
	EXPECT_EQ(logCount("CausticProbe: Stored caustic photons: 0"), 1);
}

// For the light aimed at 45 degrees towards +x with a cone of 5 degrees: the mirror z = 0 (x up to
// 1.5) sends every photon up to the ceiling z = 2 (x from 2 to 4.5), which sends it down onto the
// receiver z = 0 from x = 1.6 on.
void buildTwoMirrorScene(causticScene_t& scene, const material_t* first, const material_t* second,
                         const material_t* receiver)
{
	ASSERT_TRUE(scene.startGeometry());
	scene.quad(point3d_t(-1.f, -1.f, 0.f), point3d_t(1.5f, -1.f, 0.f), point3d_t(1.5f, 1.f, 0.f),
	           point3d_t(-1.f, 1.f, 0.f), first);
	scene.quad(point3d_t(2.f, -1.f, 2.f), point3d_t(2.f, 1.f, 2.f), point3d_t(4.5f, 1.f, 2.f),
	           point3d_t(4.5f, -1.f, 2.f), second);
	scene.quad(point3d_t(1.6f, -2.f, 0.f), point3d_t(9.f, -2.f, 0.f), point3d_t(9.f, 2.f, 0.f),
	           point3d_t(1.6f, 2.f, 0.f), receiver);
	ASSERT_TRUE(scene.endGeometry());
	ASSERT_TRUE(scene.build());
}

// The volume on the side of the floor mirror that the photon leaves into filters it at the next
// surface, the ceiling mirror: the photon reaches the Lambert floor with the outside filter (the
// largest channel passes whole, so no photon is lost to roulette).
TEST_F(CausticMap, VolumeLeftBehindFiltersThePhotonAtTheNextBounce)
{
	filterVolume_t inside(color_t(0.25f, 0.5f, 1.f)), outside(color_t(1.f, 0.5f, 0.25f));
	mirrorMaterial_t floorMirror, ceilingMirror;
	floorMirror.setVolumes(&inside, &outside);
	buildTwoMirrorScene(scene, &floorMirror, &ceilingMirror, &wall);
	light.aim(towardMirror, 5.f * kPi / 180.f);
	integ.causticPhotonCount = 64;
	ASSERT_TRUE(integ.createCausticMap());
	ASSERT_EQ(session.causticMap->nPhotons(), 64);
	const color_t expected = light.I * light.solidAngle() * outside.filter;
	for(const photon_t& p : session.causticMap->photons)
	{
		EXPECT_FLOAT_EQ(p.color.R, expected.R);
		EXPECT_FLOAT_EQ(p.color.G, expected.G);
		EXPECT_FLOAT_EQ(p.color.B, expected.B);
	}
}

// Two dispersive mirrors before the Lambert floor: the photon takes the colour of its wavelength
// (the Sobol number of its index) at the first one only.
TEST_F(CausticMap, DispersiveSurfacesTintAPhotonOnce)
{
	mirrorMaterial_t prism(true);
	buildTwoMirrorScene(scene, &prism, &prism, &wall);
	light.aim(towardMirror, 5.f * kPi / 180.f);
	integ.causticPhotonCount = 64;

	ASSERT_TRUE(integ.createCausticMap());
	const photonMap_t& map = *session.causticMap;
	ASSERT_EQ(map.nPhotons(), 64);
	const color_t base = light.I * light.solidAngle();
	int tintsThatDiffer = 0;
	for(unsigned n = 0; n < 64; ++n)
	{
		const photon_t& p = map.photons[n];  // one thread stores in shooting order
		EXPECT_NEAR(p.position.z, 0.f, 1e-4f);
		EXPECT_GT(p.position.x, 4.f);
		color_t tint;
		wl2rgb_fromCIE(sobolSample(n) * 300.f + 400.f, tint);
		tint *= 2.2140326f;
		const color_t once = base * tint;
		EXPECT_FLOAT_EQ(p.color.R, once.R) << n;
		EXPECT_FLOAT_EQ(p.color.G, once.G) << n;
		EXPECT_FLOAT_EQ(p.color.B, once.B) << n;
		const color_t twice = once * tint;
		if(std::fabs(twice.R - once.R) > 1e-3f * std::fabs(once.R) + 1e-6f) ++tintsThatDiffer;
	}
	EXPECT_GT(tintsThatDiffer, 32);  // a second tint would show
}

struct nothingCase_t
{
	const char* what;
	bool withCaustic;
	float power;
	unsigned photons;
	const char* logLine;
};

void PrintTo(const nothingCase_t& c, std::ostream* os) { *os << c.what; }

class CausticMapNothing : public causticRig_t, public ::testing::WithParamInterface<nothingCase_t>
{
};

TEST_P(CausticMapNothing, EndsWithALogLineAndAnEmptyMap)
{
	const nothingCase_t& c = GetParam();
	buildMirrorScene();
	// A map left from an earlier render is cleared all the same.
	session.causticMap->pushPhoton(photon_t(vector3d_t(0.f, 0.f, 1.f), point3d_t(0.f, 0.f, 0.f), color_t(1.f)));
	session.causticMap->updateTree();
	light.withCaustic = c.withCaustic;
	light.power = color_t(c.power);
	integ.causticPhotonCount = c.photons;
	EXPECT_TRUE(integ.createCausticMap());
	EXPECT_EQ(session.causticMap->nPhotons(), 0);
	EXPECT_FALSE(session.causticMap->ready());
	EXPECT_EQ(light.shots.load(), 0);
	EXPECT_EQ(logCount(c.logLine), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CausticMapNothing,
    ::testing::Values(
        nothingCase_t{"noCausticLight", false, 1.f, 500, "CausticProbe: No caustic source lights found"},
        nothingCase_t{"powerless", true, 0.f, 500, "CausticProbe: No caustic source lights found"},
        nothingCase_t{"noPhotons", true, 1.f, 0, "CausticProbe: No caustic photons to shoot"}),
    [](const ::testing::TestParamInfo<nothingCase_t>& i) { return std::string(i.param.what); });

TEST_F(CausticMap, EmptyLightListEndsWithALogLine)
{
	buildMirrorScene();
	integ.lights.clear();
	EXPECT_TRUE(integ.createCausticMap());
	EXPECT_FALSE(session.causticMap->ready());
	EXPECT_EQ(logCount("No caustic source lights found"), 1);
}

TEST_F(CausticMap, SavedMapLoadsWithoutShootingAndGivesTheSameEstimate)
{
	buildMirrorScene();
	integ.causticMapMode = CAUSTIC_MAP_GENERATE_AND_SAVE;
	ASSERT_TRUE(integ.createCausticMap());
	ASSERT_TRUE(file_t::exists(mapFile(), true));
	EXPECT_EQ(logCount("CausticProbe: Caustic map saved."), 1);
	const std::vector<photon_t> built = session.causticMap->photons;
	const std::vector<color_t> before = wallEstimates();
	ASSERT_GT(before[4].R, 0.f);  // (2, 0, 1) lies in the caustic

	resetCausticMap();
	light.shots = 0;
	integ.causticMapMode = CAUSTIC_MAP_LOAD;
	ASSERT_TRUE(integ.createCausticMap());
	EXPECT_EQ(light.shots.load(), 0);
	EXPECT_EQ(integ.causticMapMode, CAUSTIC_MAP_LOAD);
	EXPECT_EQ(logCount("CausticProbe: Caustic map loaded."), 1);
	EXPECT_TRUE(session.causticMap->ready());
	EXPECT_EQ(session.causticMap->nPaths(), 500);
	expectSamePhotons(session.causticMap->photons, built);

	// The Lambert wall does not look at the (unsaved) photon directions: the same photons in the
	// same order give the same sums.
	const std::vector<color_t> after = wallEstimates();
	for(std::size_t i = 0; i < before.size(); ++i)
	{
		EXPECT_FLOAT_EQ(after[i].R, before[i].R) << i;
		EXPECT_FLOAT_EQ(after[i].G, before[i].G) << i;
		EXPECT_FLOAT_EQ(after[i].B, before[i].B) << i;
	}
}

TEST_F(CausticMap, LoadWithoutAFileGeneratesAndSavesFromThenOn)
{
	buildMirrorScene();
	integ.causticMapMode = CAUSTIC_MAP_LOAD;
	ASSERT_TRUE(integ.createCausticMap());
	EXPECT_EQ(integ.causticMapMode, CAUSTIC_MAP_GENERATE_AND_SAVE);
	EXPECT_EQ(logCount("CausticProbe: photon map loading failed, changing to Generate and Save mode."), 1);
	EXPECT_EQ(session.causticMap->nPhotons(), 500);
	EXPECT_TRUE(file_t::exists(mapFile(), true));
}

TEST_F(CausticMap, ReuseKeepsTheMapInMemoryAsItIs)
{
	buildMirrorScene();
	ASSERT_TRUE(integ.createCausticMap());
	const void* tree = session.causticMap->tree;
	light.shots = 0;
	integ.causticMapMode = CAUSTIC_MAP_REUSE;
	ASSERT_TRUE(integ.createCausticMap());
	EXPECT_EQ(light.shots.load(), 0);
	EXPECT_EQ(session.causticMap->tree, tree);
	EXPECT_TRUE(session.causticMap->ready());
	EXPECT_EQ(session.causticMap->nPaths(), 500);
	EXPECT_EQ(integ.causticMapMode, CAUSTIC_MAP_REUSE);
}

struct generateCase_t
{
	const char* what;
	int mode;
	int modeAfter;
};

void PrintTo(const generateCase_t& c, std::ostream* os) { *os << c.what; }

class CausticMapGenerate : public causticRig_t, public ::testing::WithParamInterface<generateCase_t>
{
};

// Reuse of an empty map falls back to generating; an unknown mode generates. Neither saves.
TEST_P(CausticMapGenerate, GeneratesWithoutSaving)
{
	buildMirrorScene();
	integ.causticMapMode = GetParam().mode;
	ASSERT_TRUE(integ.createCausticMap());
	EXPECT_EQ(integ.causticMapMode, GetParam().modeAfter);
	EXPECT_EQ(session.causticMap->nPhotons(), 500);
	EXPECT_FALSE(file_t::exists(mapFile(), false));
}

INSTANTIATE_TEST_SUITE_P(Modes, CausticMapGenerate,
                         ::testing::Values(generateCase_t{"reuseEmpty", CAUSTIC_MAP_REUSE, CAUSTIC_MAP_GENERATE},
                                           generateCase_t{"unknown", 7, 7}),
                         [](const ::testing::TestParamInfo<generateCase_t>& i) { return std::string(i.param.what); });

TEST_F(CausticMap, UnwritableMapFileIsReportedNotClaimedSaved)
{
	buildMirrorScene();
	session.setPathImageOutput(imagePath + "_missing_folder/image");
	integ.causticMapMode = CAUSTIC_MAP_GENERATE_AND_SAVE;
	EXPECT_TRUE(integ.createCausticMap());  // the map itself was built and can be used
	EXPECT_TRUE(session.causticMap->ready());
	EXPECT_EQ(logCount("Caustic map saved."), 0);
	EXPECT_EQ(logCount("CausticProbe: Caustic map could not be saved"), 1);
}

TEST_F(CausticMap, AbortBeforeTheBuildFailsOnOneThreadWithoutSaving)
{
	buildMirrorScene();
	integ.causticMapMode = CAUSTIC_MAP_GENERATE_AND_SAVE;
	scene.abort();
	EXPECT_FALSE(integ.createCausticMap());
	scene.clearSignals();
	EXPECT_EQ(light.shots.load(), 1);  // the logged test photon only
	EXPECT_EQ(session.causticMap->nPhotons(), 0);
	EXPECT_FALSE(session.causticMap->ready());
	EXPECT_FALSE(file_t::exists(mapFile(), false));
	EXPECT_EQ(bar.dones, 1);
}

// ---- Photon threads ----------------------------------------------------------------------------

class CausticMapThreads : public causticRig_t
{
};

// Inside a closed mirror box a path with no depth limit never ends by itself: the abort signal,
// raised by the 5000th reflection, is what ends it. With one thread the build then fails; with
// several every worker drops its photons and the (empty) map is complete.
TEST_F(CausticMapThreads, AbortEndsEndlessPathsInsideAMirrorBox)
{
	for(int threads : {1, 4})
	{
		SCOPED_TRACE(threads);
		causticScene_t box(&env);
		abortingMirror_t walls(box, 5000);
		ASSERT_TRUE(box.startGeometry());
		const float s = 1.f;
		const point3d_t c[8] = {{-s, -s, -s}, {s, -s, -s}, {s, s, -s}, {-s, s, -s},
		                        {-s, -s, s},  {s, -s, s},  {s, s, s},  {-s, s, s}};
		box.quad(c[0], c[1], c[2], c[3], &walls);
		box.quad(c[4], c[5], c[6], c[7], &walls);
		box.quad(c[0], c[1], c[5], c[4], &walls);
		box.quad(c[3], c[2], c[6], c[7], &walls);
		box.quad(c[0], c[3], c[7], c[4], &walls);
		box.quad(c[1], c[2], c[6], c[5], &walls);
		ASSERT_TRUE(box.endGeometry());
		ASSERT_TRUE(box.build());
		box.setNumThreadsPhotons(threads);
		causticProbe_t boxed(&box);
		boxed.setProgressBar(&bar);
		boxed.lights = {&light};
		light.from = point3d_t(0.1f, 0.2f, 0.3f);
		boxed.causticPhotonCount = 100;
		boxed.causticDepth = -1;
		EXPECT_EQ(boxed.createCausticMap(), threads > 1);
		EXPECT_GE(walls.reflections.load(), 5000);
		EXPECT_EQ(session.causticMap->nPhotons(), 0);
		EXPECT_FALSE(session.causticMap->ready());
	}
}

// A mirror whose `throwAt`-th reflection throws (on any thread).
class throwingMirror_t : public mirrorMaterial_t
{
public:
	bool scatterPhoton(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wi, vector3d_t& wo,
	                   pSample_t& s) const override
	{
		if(++reflections == throwAt)
		{
			if(badAlloc) throw std::bad_alloc();
			throw std::runtime_error("the mirror refused");
		}
		return mirrorMaterial_t::scatterPhoton(state, sp, wi, wo, s);
	}
	int throwAt = 0;
	bool badAlloc = true;
	mutable std::atomic<int> reflections{0};
};

// The spot light that also counts the photons it shoots while the scene's abort signal is up.
class abortCountingLight_t : public spotPhotonLight_t
{
public:
	abortCountingLight_t(const spotPhotonLight_t& like, const scene_t& s)
	    : spotPhotonLight_t(like.from, like.a, std::acos(like.cosMax), like.I), scene(s)
	{
	}
	color_t shootPhoton(float s1, float s2, float s3, float s4, ray_t& ray, float& ipdf) const override
	{
		if(scene.getSignals() & SIGNAL_ABORT) ++afterAbort;
		return spotPhotonLight_t::shootPhoton(s1, s2, s3, s4, ray, ipdf);
	}
	const scene_t& scene;
	mutable std::atomic<int> afterAbort{0};
};

// What a photon thread throws reaches the caller once every thread has stopped (it ended the
// process before); the others stop after the photon in hand, and the next build works.
TEST_F(CausticMapThreads, ExceptionOnAPhotonThreadReachesTheCaller)
{
	struct
	{
		int threads;
		bool badAlloc;
	} cases[] = {{4, true}, {4, false}, {1, false}};
	throwingMirror_t thrower;
	buildMirrorScene(&thrower);
	abortCountingLight_t counted(light, scene);
	integ.lights = {&counted};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.threads);
		scene.clearSignals();
		scene.setNumThreadsPhotons(c.threads);
		integ.causticPhotonCount = 4000;
		thrower.reflections = 0;
		thrower.throwAt = 200;
		thrower.badAlloc = c.badAlloc;
		counted.afterAbort = 0;
		if(c.badAlloc)
			EXPECT_THROW(integ.createCausticMap(), std::bad_alloc);
		else
			EXPECT_THROW(integ.createCausticMap(), std::runtime_error);
		EXPECT_LE(counted.afterAbort.load(), c.threads) << "photons shot after the others were told to stop";

		scene.clearSignals();
		thrower.throwAt = -1;
		integ.causticPhotonCount = 400;
		ASSERT_TRUE(integ.createCausticMap());
		EXPECT_EQ(session.causticMap->nPaths(), 400);
	}
}

TEST_F(CausticMapThreads, PhotonCountIsRoundedToAMultipleOfTheThreads)
{
	struct
	{
		unsigned asked;
		int threads;
		unsigned shot;
		const char* line;
	} cases[] = {
	    {1000, 3, 999, "CausticProbe: Shooting 999 photons across 3 threads (333 photons/thread)"},
	    {100, 200, 200, "CausticProbe: Shooting 200 photons across 200 threads (1 photons/thread)"},
	    {5, 2, 4, "CausticProbe: Shooting 4 photons across 2 threads (2 photons/thread)"},
	};
	buildMirrorScene();
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.line);
		tavLog.clearMemoryLog();
		scene.setNumThreadsPhotons(c.threads);
		integ.causticPhotonCount = c.asked;
		ASSERT_TRUE(integ.createCausticMap());
		EXPECT_EQ(integ.causticPhotonCount, c.shot);
		EXPECT_EQ(session.causticMap->nPhotons(), static_cast<int>(c.shot));
		EXPECT_EQ(session.causticMap->nPaths(), static_cast<int>(c.shot));
		EXPECT_EQ(logCount(c.line), 1);
	}
}

// Photon n draws the same numbers on whichever thread traces it: the stored set, its path count
// and the progress reported do not depend on the thread count. Counts of 0 and below act as 1.
TEST_F(CausticMapThreads, OneAndManyThreadsStoreTheSamePhotons)
{
	buildMirrorScene();
	integ.causticPhotonCount = 1000;
	scene.setNumThreadsPhotons(1);
	ASSERT_TRUE(integ.createCausticMap());
	const std::vector<photon_t> single = sortedPhotons();
	ASSERT_EQ(single.size(), 1000u);

	for(int threads : {4, 8, 0, -3})
	{
		SCOPED_TRACE(threads);
		scene.forcePhotonThreads(threads);
		integ.causticPhotonCount = 1000;
		countingBar_t threadBar;
		integ.setProgressBar(&threadBar);
		ASSERT_TRUE(integ.createCausticMap());
		EXPECT_EQ(session.causticMap->nPaths(), 1000);
		EXPECT_TRUE(session.causticMap->ready());
		expectSamePhotons(sortedPhotons(), single);
		// Every thread reports a step per 1000 / 128 = 7 of its own photons.
		const int perThread = 1000 / std::max(1, threads);
		EXPECT_EQ(threadBar.updates, std::max(1, threads) * (perThread / 7));
		integ.setProgressBar(&bar);
	}
}

// A photon whose colour is not a number ends at its first hit with a warning; shooting goes on.
TEST_F(CausticMapThreads, PhotonsWithoutANumberForAColourAreDroppedWithAWarning)
{
	buildMirrorScene();
	light.I = color_t(std::nanf(""), 1.f, 1.f);
	integ.causticPhotonCount = 100;
	for(int threads : {1, 4})
	{
		SCOPED_TRACE(threads);
		tavLog.clearMemoryLog();
		scene.setNumThreadsPhotons(threads);
		ASSERT_TRUE(integ.createCausticMap());
		EXPECT_EQ(session.causticMap->nPhotons(), 0);
		EXPECT_EQ(session.causticMap->nPaths(), 100);
		EXPECT_EQ(logCount("CausticProbe: NaN (photon color)"), 100);
	}
}

TEST_F(CausticMapThreads, AbortBeforeTheBuildLeavesAnEmptyMap)
{
	buildMirrorScene();
	scene.setNumThreadsPhotons(4);
	scene.abort();
	EXPECT_TRUE(integ.createCausticMap());
	scene.clearSignals();
	EXPECT_EQ(session.causticMap->nPhotons(), 0);
	EXPECT_EQ(session.causticMap->nPaths(), 0);
	EXPECT_FALSE(session.causticMap->ready());
	EXPECT_EQ(logCount("CausticProbe: Shot 0 caustic photons from 1 light(s)."), 1);
}

} // namespace
