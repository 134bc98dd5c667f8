// The caustic radiance estimate over hand-built photon maps: the biweight kernel against closed
// forms (single photons, a shrunken search, a uniform photon disk), the cases without an estimate,
// and render threads estimating at once.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "caustic_test_support.h"

namespace {

using namespace caustictest;

class causticEstimateRig_t : public ::testing::Test
{
protected:
	void SetUp() override
	{
		tavLog.setConsoleMasterVerbosity("mute");
		resetCausticMap();
		integ.causticSearchCount = 50;
		integ.causticRadius = 0.5f;
	}
	void TearDown() override { resetCausticMap(); }

	static void addPhoton(const point3d_t& p, const color_t& c)
	{
		session.causticMap->pushPhoton(photon_t(vector3d_t(0.f, 0.f, 1.f), p, c));
	}
	static void finishMap(int paths)
	{
		session.causticMap->setNumPaths(paths);
		session.causticMap->updateTree();
		ASSERT_TRUE(session.causticMap->ready());
	}

	color_t estimateAt(float x, float y, const material_t* material = nullptr) { return estimateWith(integ, x, y, material); }
	color_t estimateWith(const causticProbe_t& probe, float x, float y, const material_t* material = nullptr)
	{
		renderState_t state;
		surfacePoint_t sp;
		sp.material = material ? material : &floor;
		sp.P = point3d_t(x, y, 0.f);
		sp.N = sp.Ng = normal_t(0.f, 0.f, 1.f);
		return probe.estimateCausticPhotons(state, sp, vector3d_t(0.f, 0.f, 1.f));
	}

	renderEnvironment_t env;
	causticScene_t scene{&env};
	causticProbe_t integ{&scene};
	lambertMaterial_t floor{0.6f};
	const color_t photonColor{1.f, 0.5f, 0.25f};
};

class CausticEstimate : public causticEstimateRig_t
{
};

TEST_F(CausticEstimate, MapWithoutATreeIsBlackWithoutEvaluatingTheMaterial)
{
	addPhoton(point3d_t(0.f, 0.f, 0.f), photonColor);
	session.causticMap->setNumPaths(1);  // photons, but no updateTree: not ready
	const color_t c = estimateAt(0.f, 0.f);
	EXPECT_EQ(c.R + c.G + c.B, 0.f);
	EXPECT_EQ(floor.evals.load(), 0);
}

struct kernelCase_t
{
	const char* what;
	std::vector<float> distances;  // photons along +x from the shading point
	int K;
	float radius;
	float weightSum;  // the closed form of the summed kernel weights
};

void PrintTo(const kernelCase_t& c, std::ostream* os) { *os << c.what; }

class CausticEstimateKernel : public causticEstimateRig_t, public ::testing::WithParamInterface<kernelCase_t>
{
};

// Sum over the photons of (3 / (pi r^2)) (1 - d^2 / r^2)^2, r the search radius, or the distance
// of the farthest of K photons kept when the search found K.
TEST_P(CausticEstimateKernel, WeightsFollowTheBiweightKernel)
{
	const kernelCase_t& c = GetParam();
	for(float d : c.distances) addPhoton(point3d_t(d, 0.f, 0.f), photonColor);
	const int paths = 4;
	finishMap(paths);
	integ.causticSearchCount = c.K;
	integ.causticRadius = c.radius;
	const color_t got = estimateAt(0.f, 0.f);
	const color_t expected = photonColor * (c.weightSum * floor.rho / kPi / paths);
	// The kernel weights are rounded to float and summed in float: a few ulps.
	EXPECT_NEAR(got.R, expected.R, 1e-5f * (1.f + expected.R));
	EXPECT_NEAR(got.G, expected.G, 1e-5f * (1.f + expected.G));
	EXPECT_NEAR(got.B, expected.B, 1e-5f * (1.f + expected.B));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CausticEstimateKernel,
    ::testing::Values(
        // Fewer than K found: the kernel keeps the search radius; at d = 0 a weight of 3 / (pi r^2).
        kernelCase_t{"onePhotonAtThePoint", {0.f}, 10, 0.5f, 3.f / (kPi * 0.25f)},
        kernelCase_t{"twoInside", {0.1f, 0.2f}, 5, 0.4f,
                     3.f / (kPi * 0.16f) * ((1.f - 0.0625f) * (1.f - 0.0625f) + (1.f - 0.25f) * (1.f - 0.25f))},
        // K found: the radius shrinks to the third photon (d = 0.2), which then weighs nothing.
        kernelCase_t{"shrunkToTheKth", {0.f, 0.1f, 0.2f, 0.3f}, 3, 1.f,
                     3.f / (kPi * 0.04f) * (1.f + (1.f - 0.25f) * (1.f - 0.25f))},
        kernelCase_t{"kIsTheMapSize", {0.f, 0.1f, 0.2f}, 3, 1.f,
                     3.f / (kPi * 0.04f) * (1.f + (1.f - 0.25f) * (1.f - 0.25f))},
        // More room than the map has photons: nothing shrinks, and the room is not all allocated.
        kernelCase_t{"hugeSearchCount", {0.f, 0.1f, 0.2f}, 1 << 30, 0.4f,
                     3.f / (kPi * 0.16f) *
                         (1.f + (1.f - 0.0625f) * (1.f - 0.0625f) + (1.f - 0.25f) * (1.f - 0.25f))},
        kernelCase_t{"onlyOutside", {0.5f}, 5, 0.4f, 0.f},
        // K photons on the point itself would shrink the kernel to nothing: it keeps the search
        // radius instead of dividing by zero.
        kernelCase_t{"allOnThePoint", {0.f, 0.f, 0.f}, 3, 0.5f, 3.f * 3.f / (kPi * 0.25f)}),
    [](const ::testing::TestParamInfo<kernelCase_t>& i) { return std::string(i.param.what); });

// Photons on a square lattice of spacing h over the unit disc, each of power c: a density of
// 1 / h^2, so the estimate well inside the disc is (rho / pi) c / (h^2 paths) wherever it is taken.
TEST_F(CausticEstimate, UniformPhotonDiscGivesItsDensity)
{
	const float h = 0.02f;
	const int n = 50;
	for(int i = -n; i <= n; ++i)
		for(int j = -n; j <= n; ++j)
		{
			const float x = i * h, y = j * h;
			if(x * x + y * y <= 1.f) addPhoton(point3d_t(x, y, 0.f), photonColor);
		}
	const int paths = 7;
	finishMap(paths);
	integ.causticSearchCount = 100000;  // more than the ~300 photons within the radius
	integ.causticRadius = 0.2f;         // r = 10 h
	const color_t expected = photonColor * (floor.rho / kPi / (h * h * paths));
	for(const auto& p : {std::make_pair(0.f, 0.f), std::make_pair(0.0031f, 0.0047f), std::make_pair(0.3f, -0.2f),
	                     std::make_pair(-0.55f, 0.61f)})
	{
		SCOPED_TRACE(p.first);
		const color_t got = estimateAt(p.first, p.second);
		// The lattice sum of a kernel that is flat at its rim differs from its integral by
		// under 1e-4 at r = 10 h; the float sum of ~300 weights adds less than 1e-5.
		EXPECT_NEAR(got.R / expected.R, 1.f, 1e-3f);
		EXPECT_NEAR(got.G / expected.G, 1.f, 1e-3f);
		EXPECT_NEAR(got.B / expected.B, 1.f, 1e-3f);
	}
}

TEST_F(CausticEstimate, CasesWithoutAnEstimateAreBlack)
{
	for(float d : {0.f, 0.1f, 0.2f}) addPhoton(point3d_t(d, 0.f, 0.f), photonColor);
	finishMap(3);
	lambertMaterial_t black(0.f);
	struct
	{
		const char* what;
		int K;
		int paths;
		const material_t* material;
	} cases[] = {
	    {"noPaths", 50, 0, nullptr},          // nothing to divide the power by
	    {"noRoom", 0, 3, nullptr},            // no search count
	    {"negativeRoom", -4, 3, nullptr},
	    {"blackBSDF", 50, 3, &black},         // photons around, none reflected
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		integ.causticSearchCount = c.K;
		session.causticMap->setNumPaths(c.paths);
		const color_t got = estimateAt(0.f, 0.f, c.material);
		EXPECT_EQ(got.R, 0.f);
		EXPECT_EQ(got.G, 0.f);
		EXPECT_EQ(got.B, 0.f);
	}
}

// A Lambert surface that reflects only light arriving on the viewer's side of it, as a material
// that tells reflection from transmission does.
class sidedLambertMaterial_t : public lambertMaterial_t
{
public:
	sidedLambertMaterial_t() : lambertMaterial_t(0.6f) {}
	color_t evalBSDF(const renderState_t& state, const surfacePoint_t& sp, const vector3d_t& wo,
	                 const vector3d_t& wl, unsigned components, bool b) const override
	{
		const vector3d_t ng(sp.Ng);
		if(!((ng * wo) * (ng * wl) > 0.f)) return color_t(0.f);
		return lambertMaterial_t::evalBSDF(state, sp, wo, wl, components, b);
	}
};

// The map file keeps no photon directions; a reloaded map must still light such a surface as the
// map it was saved from did, seen from either side.
TEST_F(CausticEstimate, ReloadedMapGivesTheSameEstimateOnASidedMaterial)
{
	const sidedLambertMaterial_t sided;
	const std::string file = ::testing::TempDir() + "caustic_estimate_reload_" + std::to_string(::getpid()) + ".photonmap";
	for(const float side : {1.f, -1.f})
	{
		SCOPED_TRACE(side);
		resetCausticMap();
		for(int i = 0; i < 20; ++i)
			session.causticMap->pushPhoton(photon_t(vector3d_t(0.f, 0.f, side),
			                                        point3d_t(0.02f * i, 0.01f * i, 0.f), photonColor));
		finishMap(9);
		renderState_t state;
		surfacePoint_t sp;
		sp.material = &sided;
		sp.P = point3d_t(0.1f, 0.05f, 0.f);
		sp.N = sp.Ng = normal_t(0.f, 0.f, 1.f);
		const vector3d_t wo(0.3f, 0.f, side);
		const color_t before = integ.estimateCausticPhotons(state, sp, wo);
		ASSERT_GT(before.R, 0.f);

		ASSERT_TRUE(session.causticMap->save(file));
		resetCausticMap();
		ASSERT_TRUE(session.causticMap->load(file));
		ASSERT_TRUE(session.causticMap->ready());
		ASSERT_TRUE(session.causticMap->photons[0].direction.null());
		const color_t after = integ.estimateCausticPhotons(state, sp, wo);
		EXPECT_EQ(after.R, before.R);
		EXPECT_EQ(after.G, before.G);
		EXPECT_EQ(after.B, before.B);
	}
	std::remove(file.c_str());
}

class CausticEstimateThreads : public causticEstimateRig_t
{
};

// Render threads estimate on one map at once, each with its own result buffer.
TEST_F(CausticEstimateThreads, ConcurrentEstimatesMatchOneThread)
{
	for(int i = 0; i < 400; ++i)
		addPhoton(point3d_t(std::sin(i * 0.37f) * 0.8f, std::cos(i * 0.91f) * 0.8f, 0.f), photonColor);
	finishMap(400);
	std::vector<color_t> expected;
	for(int p = 0; p < 64; ++p) expected.push_back(estimateAt(p * 0.02f - 0.6f, 0.1f));

	std::vector<std::vector<color_t>> got(6);
	std::vector<std::thread> threads;
	for(std::size_t t = 0; t < got.size(); ++t)
		threads.emplace_back([&, t] {
			// Threads grow their result buffers to different sizes on the way.
			causticProbe_t wider(&scene);
			wider.causticSearchCount = 60 + static_cast<int>(t) * 40;
			wider.causticRadius = integ.causticRadius;
			for(int p = 0; p < 64; ++p)
			{
				if(p % 16 == 0) estimateWith(wider, 0.f, 0.f);
				got[t].push_back(estimateAt(p * 0.02f - 0.6f, 0.1f));
			}
		});
	for(std::thread& t : threads) t.join();
	for(const std::vector<color_t>& g : got)
		for(int p = 0; p < 64; ++p)
		{
			EXPECT_EQ(g[p].R, expected[p].R) << p;
			EXPECT_EQ(g[p].G, expected[p].G) << p;
		}
}

} // namespace
