// Volume regions: coefficient switches and the box test, the phase function, stepped optical
// thickness against closed forms, grid attenuation, and concurrent lookups of missing grids.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "core/shading/light.h"
#include "core/shading/volume.h"
#include "tests/common/memory_log.h"

using namespace tavrosa;
using tavrosa_test::logCount;

namespace {

// Density a + b x; records where it was asked.
class linearVolume_t : public DensityVolume
{
public:
	// With the default a = 1 and b = 0 the density is 1 everywhere, so the coefficients passed in
	// are those per unit length.
	linearVolume_t(color_t sa, color_t ss, color_t le, float g, point3d_t pmin, point3d_t pmax, int scale,
	               float a0 = 1.f, float b0 = 0.f)
	    : DensityVolume(sa, ss, le, g, pmin, pmax, scale), a(a0), b(b0)
	{
	}
	// Written out because the atomic counter cannot be copied; a copy starts with asked at 0,
	// recording off and xs empty.
	linearVolume_t(const linearVolume_t& o) : DensityVolume(o), a(o.a), b(o.b) {}
	float densityAt(const point3d_t p) const override
	{
		// The counter may be raised from several threads, but xs has no lock, so recording must
		// stay off while threads share a volume.
		++asked;
		if (recording) xs.push_back(p.x);
		return a + b * p.x;
	}
	bool absorbs() const { return hasAbsorption; }
	bool scatters() const { return hasScattering; }
	bool emits() const { return hasEmission; }
	float a, b;
	mutable std::atomic<int> asked{0};
	bool recording = false;
	mutable std::vector<float> xs;
};

// Serves only as a key: its address identifies an entry of attenuationGrids, and its overrides
// return black or false.
class nullLight_t : public light_t
{
public:
	nullLight_t() : light_t(true, true) {}
	color_t getPower() const override { return color_t(0.f); }
	color_t shootPhoton(float, float, float, float, ray_t&, float&) const override { return color_t(0.f); }
	bool isDiracLight() const override { return true; }
	bool sampleIllumination(const surfacePoint_t&, lightSample_t&, ray_t&) const override { return false; }
	bool illuminateDirac(const surfacePoint_t&, color_t&, ray_t&) const override { return false; }
};

const point3d_t origin(0.f, 0.f, 0.f);
const vector3d_t xAxis(1.f, 0.f, 0.f);

// The unit-density box [0, 2] x [-1, 1] x [-1, 1] absorbing 0.5 and scattering 0.25 per unit.
linearVolume_t slab(float a = 1.f, float b = 0.f, int scale = 1)
{
	// The extinction is the sum of both coefficients, 0.75 (a + b x), from which the expected
	// optical thicknesses below are worked out.
	return linearVolume_t(color_t(0.5f), color_t(0.25f), color_t(0.f), 0.f, point3d_t(0, -1, -1), point3d_t(2, 1, 1),
	                      scale, a, b);
}

class Volume : public ::testing::Test
{
protected:
	// The log is shared by the tests, so it is emptied first to let logCount see one test's
	// messages alone.
	void SetUp() override { tavLog.clearMemoryLog(); }
};

} // namespace

TEST_F(Volume, CoefficientSwitchesAndTheBox)
{
	linearVolume_t faint(color_t(0.0001f), color_t(0.00011f), color_t(0.f, 0.f, 0.0004f), 0.f, point3d_t(0, 0, 0),
	                     point3d_t(1, 1, 1), 2);
	EXPECT_FALSE(faint.absorbs()) << "a mean of 1e-4 is not above 1e-4";
	EXPECT_TRUE(faint.scatters());
	EXPECT_TRUE(faint.emits()) << "the mean of (0, 0, 4e-4) is above 1e-4";
	EXPECT_TRUE(faint.sigma_a(point3d_t(0.5f, 0.5f, 0.5f), xAxis).isBlack());
	EXPECT_EQ(faint.asked, 0) << "a switched-off coefficient never asks the density";
	// Scale 2 gives 16 cells, as scale 1 gives 8 in the grid test.
	EXPECT_EQ(faint.gridSizeX, 16);
	EXPECT_EQ(faint.gridSizeZ, 16);

	// Density 2 doubles the slab's coefficients: 1 absorbed, 0.5 scattered, 1.5 together.
	linearVolume_t box = slab(2.f);
	struct Case
	{
		point3d_t p;
		bool inside;
	} cases[] = {
	    {{1, 0, 0}, true},  {{0, 0, 0}, true},       {{2, 1, 1}, true},          {{0, -1, -1}, true},
	    {{2.0001f, 0, 0}, false}, {{1, 1.0001f, 0}, false}, {{1, 0, -1.0001f}, false}, {{-1e-6f, 0, 0}, false},
	};
	for (const Case& c : cases)
	{
		const int before = box.asked;
		const color_t sa = box.sigma_a(c.p, xAxis);
		const color_t ss = box.sigma_s(c.p, xAxis);
		EXPECT_FLOAT_EQ(sa.G, c.inside ? 1.f : 0.f) << c.p.x << " " << c.p.y << " " << c.p.z;
		EXPECT_FLOAT_EQ(ss.G, c.inside ? 0.5f : 0.f);
		EXPECT_FLOAT_EQ(box.sigma_t(c.p, xAxis).B, c.inside ? 1.5f : 0.f);
		EXPECT_TRUE(box.emission(c.p, xAxis).isBlack());
		// Inside, sigma_a and sigma_s ask once each and sigma_t twice, which makes 4; emission is
		// switched off and adds none.
		EXPECT_EQ(box.asked - before, c.inside ? 4 : 0) << "outside the box the density is not asked";
	}

	float t0 = 0.f, t1 = 0.f;
	// From x = -1 the faces x = 0 and x = 2 lie at t = 1 and t = 3.
	ASSERT_TRUE(box.intersect(ray_t(point3d_t(-1, 0, 0), xAxis), t0, t1));
	EXPECT_FLOAT_EQ(t0, 1.f);
	EXPECT_FLOAT_EQ(t1, 3.f);
	ASSERT_TRUE(box.intersect(ray_t(point3d_t(1, 0, 0), xAxis), t0, t1));
	EXPECT_FLOAT_EQ(t0, -1.f) << "from inside the entry lies behind";
	// The ray is within the y range only for t from -60 to -40 and within the x range for t from 1
	// to 3; these do not overlap.
	EXPECT_FALSE(box.intersect(ray_t(point3d_t(-1, 5, 0), vector3d_t(1, 0.1f, 0)), t0, t1));
	EXPECT_FALSE(box.intersect(ray_t(point3d_t(-1, 5, 0), xAxis), t0, t1)) << "parallel to a face, beside the box";
	EXPECT_FALSE(box.intersect(ray_t(point3d_t(1, 0, -1.5f), vector3d_t(0, 1, 0)), t0, t1));
	ASSERT_TRUE(box.intersect(ray_t(point3d_t(1, -3, 1), vector3d_t(0, 1, 0)), t0, t1)) << "along a face is inside";
	EXPECT_FLOAT_EQ(t0, 2.f);
	EXPECT_FLOAT_EQ(t1, 4.f);
	EXPECT_FALSE(box.intersect(ray_t(point3d_t(-20000, 0, 0), xAxis), t0, t1)) << "beyond the distance limit";
	EXPECT_EQ(box.getBB().maxCorner.x, 2.f);
}

TEST_F(Volume, PhaseFunction)
{
	const double inv4pi = 1.0 / (4.0 * 3.14159265358979323846);
	for (float g : {0.f, 0.3f, -0.6f, 0.9f})
	{
		linearVolume_t v(color_t(0.f), color_t(1.f), color_t(0.f), g, origin, point3d_t(1, 1, 1), 1);
		// Schlick's approximation replaces g by k; g = 0.9 gives k = 0.99405, hence a forward
		// value of about 26.7, while g = 0 gives 1 / (4 pi) in every direction.
		const double k = 1.55 * g - 0.55 * g * g * g;
		for (float c : {-1.f, -0.5f, 0.f, 0.5f, 1.f})
		{
			// A unit vector whose cosine with xAxis is c.
			const vector3d_t ws(c, std::sqrt(1.f - c * c), 0.f);
			const double expected = (1 - k * k) * inv4pi / ((1 - k * c) * (1 - k * c));
			// k is computed and rounded in float; where 1 - k c is small (g 0.9 forward) that float
			// error is amplified about 170 times, to some 1e-5 relative.
			EXPECT_NEAR(v.p(xAxis, ws), expected, 1e-4 * expected) << "g " << g << " cos " << c;
		}
	}
	// g = 1 makes k = 1: forward the formula is 0 / 0.
	linearVolume_t forward(color_t(0.f), color_t(1.f), color_t(0.f), 1.f, origin, point3d_t(1, 1, 1), 1);
	EXPECT_TRUE(std::isfinite(forward.p(xAxis, xAxis)));
	// 1.55 - 0.55 is 1 only to float rounding, which leaves 1 - k^2 at about 1e-7.
	EXPECT_NEAR(forward.p(xAxis, vector3d_t(0, 1, 0)), 0.f, 1e-7f);
}

TEST_F(Volume, OpticalThicknessSteps)
{
	// sigma_t = 0.75 (a + b x); the box spans x in [0, 2].
	struct Case
	{
		const char* what;
		point3d_t from;
		// A negative tmax sets no limit. The offset is a fraction of the step: step 0.5 with
		// offset 0.5 puts the first sample 0.25 past the entry point, or past the ray's origin if
		// that is inside.
		float tmax, step, offset, a, b;
		std::vector<float> xs;  // where the density is asked (once for sa, once for ss)
		// Sum of the samples times step and 0.75: the linear case has densities 1.25 + 1.75 + 2.25
		// + 2.75 = 8, and 8 x 0.5 x 0.75 = 3.
		float tauG;
	} cases[] = {
	    {"crossed from 0 to 2", origin, -1.f, 0.5f, 0.5f, 1.f, 0.f, {0.25f, 0.75f, 1.25f, 1.75f}, 1.5f},
	    {"stops at tmax", origin, 1.f, 0.5f, 0.5f, 1.f, 0.f, {0.25f, 0.75f}, 0.75f},
	    {"ends before the box", point3d_t(-1, 0, 0), 0.5f, 0.5f, 0.f, 1.f, 0.f, {}, 0.f},
	    {"starts before the box", point3d_t(-1, 0, 0), -1.f, 1.f, 0.5f, 1.f, 0.f, {0.5f, 1.5f}, 1.5f},
	    {"starts inside", point3d_t(1, 0, 0), -1.f, 0.25f, 0.f, 1.f, 0.f, {1.f, 1.25f, 1.5f, 1.75f}, 0.75f},
	    // The midpoint rule is exact for a linear density: 0.75 x (2 + 2) over [0, 2] with 1 + x.
	    {"linear density", origin, -1.f, 0.5f, 0.5f, 1.f, 1.f, {0.25f, 0.75f, 1.25f, 1.75f}, 3.f},
	};
	for (const Case& c : cases)
	{
		// A new volume for each case, so that xs holds the positions of one call.
		linearVolume_t v = slab(c.a, c.b);
		v.recording = true;
		const color_t t = v.tau(ray_t(c.from, xAxis, 0.f, c.tmax), c.step, c.offset);
		EXPECT_FLOAT_EQ(t.G, c.tauG) << c.what;
		std::vector<float> expected;
		for (float x : c.xs)
		{
			expected.push_back(x);
			expected.push_back(x);
		}
		// Must stop the test on a mismatch, since the loop below indexes both vectors by the
		// expected size.
		ASSERT_EQ(v.xs.size(), expected.size()) << c.what;
		for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(v.xs[i], expected[i]) << c.what;
	}

	linearVolume_t v = slab();
	// Each must return 0 rather than loop: 0 stays in place, -0.5 moves away from the exit and NaN
	// never compares as having reached it.
	for (float step : {0.f, -0.5f, std::nanf("")})
		EXPECT_TRUE(v.tau(ray_t(origin, xAxis), step, 0.f).isBlack()) << "a step that never advances: " << step;
	EXPECT_TRUE(v.tau(ray_t(point3d_t(-1, 5, 0), vector3d_t(1, 0.1f, 0)), 0.1f, 0.f).isBlack()) << "a miss";
	EXPECT_TRUE(v.tau(ray_t(point3d_t(0, 5, 0), xAxis), 0.1f, 0.f).isBlack()) << "beside the box";
}

TEST_F(Volume, TransmittanceAgainstTheClosedForm)
{
	// Constant density 2 over a chord of length 2: tau = 0.75 x 2 x 2, transmittance exp(-tau).
	linearVolume_t v = slab(2.f);
	for (float step : {0.5f, 0.1f, 0.01f})
	{
		// The ray starts 3 units before the box, so tau is 3 only if the empty stretch adds
		// nothing.
		const color_t t = v.tau(ray_t(point3d_t(-3, 0.5f, 0.5f), xAxis), step, 0.5f);
		// Summing 2 / step float terms rounds by about step^-1 x 1e-7 relative.
		EXPECT_NEAR(t.R, 3.f, 3e-5f / step) << "step " << step;
		// Near tau = 3 the exponential shrinks an error about 20 times, which allows a bound ten
		// times tighter than the one above.
		EXPECT_NEAR(std::exp(-t.R), std::exp(-3.f), 3e-6f / step);
	}
	// A diagonal chord through the corner region: length 2 sqrt(2) across x in [0, 1], y in [-1, 1].
	const vector3d_t diag = vector3d_t(1, 2, 0) * (1.f / std::sqrt(5.f));
	// The chord is no whole number of steps; one step more or less changes tau by 0.0015, within
	// the 0.002 allowed.
	const color_t d = v.tau(ray_t(point3d_t(0, -1, 0), diag), 0.001f, 0.5f);
	EXPECT_NEAR(d.R, 1.5f * std::sqrt(5.f), 2e-3f) << "chord of length sqrt(5) at sigma_t 1.5";
}

TEST_F(Volume, AttenuationGrid)
{
	linearVolume_t v = slab(1.f, 0.f, 1); // 8 cells per axis over [0, 2] x [-1, 1]^2
	// The array below is laid out for 8 cells per axis; with another size the lookups would index
	// it wrongly.
	ASSERT_EQ(v.gridSizeY, 8);
	// A linear grid, which trilinear interpolation reproduces exactly.
	std::vector<float> grid(8 * 8 * 8);
	// x varies fastest, and the digits of a value name its cell: i = 2, j = 5, k = 0 holds 52.
	for (int k = 0; k < 8; ++k)
		for (int j = 0; j < 8; ++j)
			for (int i = 0; i < 8; ++i) grid[i + 8 * (j + 8 * k)] = i + 10.f * j + 100.f * k;
	nullLight_t light, missing, empty;
	// The map holds a plain pointer; the vector keeps ownership and must outlive every lookup
	// through v or a copy of it.
	v.attenuationGrids[&light] = grid.data();
	v.attenuationGrids[&empty] = nullptr;

	struct Case
	{
		const char* what;
		point3d_t p;
		float expected;
	} cases[] = {
	    {"centre: the mean of cells 3 and 4 on every axis", {1, 0, 0}, 3.5f + 35.f + 350.f},
	    {"a cell centre", {0.125f + 0.25f * 2, -1.f + 0.125f + 0.25f * 5, -1.f + 0.125f}, 2.f + 50.f},
	    {"between two cells along x", {0.25f, -1.f + 0.125f, -1.f + 0.125f}, 0.5f},
	    {"min corner: the corner cell", {0, -1, -1}, 0.f},
	    {"max corner: the far cell", {2, 1, 1}, 777.f},
	    {"outside in x", {2.01f, 0, 0}, 0.f},
	    {"outside in z", {1, 0, -1.5f}, 0.f},
	};
	// Cell centres lie at 0.125 + 0.25 i from the min corner. At x = 1 that gives i = 3.5, halfway
	// between cells 3 and 4; at the corners i would be -0.5 or 7.5 and is held to 0 or 7.
	for (const Case& c : cases) EXPECT_NEAR(v.attenuation(c.p, &light), c.expected, 1e-3f) << c.what;

	EXPECT_EQ(v.attenuation(point3d_t(1, 0, 0), &empty), 0.f) << "an entry without a grid";
	// Checked before the first lookup of missing, so it shows that a null entry is not reported.
	EXPECT_EQ(logCount("VolumeRegion: Attenuation Map is missing"), 0);
	EXPECT_EQ(v.attenuation(point3d_t(1, 0, 0), &missing), 0.f);
	EXPECT_EQ(v.attenuation(point3d_t(1, 0, 0), &missing), 0.f);
	EXPECT_EQ(logCount("VolumeRegion: Attenuation Map is missing", VL_WARNING), 1) << "reported once per light";

	// Copies share the grids.
	linearVolume_t copy(v);
	EXPECT_NEAR(copy.attenuation(point3d_t(1, 0, 0), &light), 388.5f, 1e-3f);

	// A flat box or an empty grid gives 0 instead of indexing anywhere.
	linearVolume_t flat(color_t(1.f), color_t(0.f), color_t(0.f), 0.f, point3d_t(0, 0, 0), point3d_t(1, 0, 1), 1);
	// The point lies in the plane of the box, so it counts as inside, yet the cells have no height
	// to divide by.
	flat.attenuationGrids[&light] = grid.data();
	EXPECT_EQ(flat.attenuation(point3d_t(0.5f, 0, 0.5f), &light), 0.f);
	linearVolume_t noCells(color_t(1.f), color_t(0.f), color_t(0.f), 0.f, origin, point3d_t(1, 1, 1), 0);
	// With a grid registered, the 0 below comes from the cell count and not from a missing entry.
	noCells.attenuationGrids[&light] = grid.data();
	EXPECT_EQ(noCells.attenuation(point3d_t(0.5f, 0.5f, 0.5f), &light), 0.f);
}

TEST(VolumeAttenuationThreads, MissingGridsAreReportedOnceWhileOthersRead)
{
	// This test does not use the fixture, so it clears the log itself.
	tavLog.clearMemoryLog();
	linearVolume_t v = slab();
	std::vector<float> grid(8 * 8 * 8, 0.5f);
	nullLight_t present;
	// Four distinct addresses, stable because the vector is never resized.
	std::vector<nullLight_t> absent(4);
	v.attenuationGrids[&present] = grid.data();
	std::vector<std::thread> workers;
	std::atomic<int> wrong{0};
	for (int t = 0; t < 6; ++t)
		workers.emplace_back([&, t] {
			for (int i = 0; i < 200; ++i)
			{
				// Shifting by t starts the threads on different lights, yet threads 0 and 4 both
				// begin with light 0, so first lookups of the same light can collide.
				if (v.attenuation(point3d_t(1, 0, 0), &absent[(i + t) % 4]) != 0.f) ++wrong;
				if (std::fabs(v.attenuation(point3d_t(1, 0, 0), &present) - 0.5f) > 1e-6f) ++wrong;
			}
		});
	for (std::thread& w : workers) w.join();
	EXPECT_EQ(wrong, 0);
	// 1200 lookups of absent lights, 300 for each, must leave just one warning per light.
	EXPECT_EQ(logCount("VolumeRegion: Attenuation Map is missing", VL_WARNING), 4);
	// A lookup that inserted null entries would grow the map to 5 and change it under the other
	// threads' reads.
	EXPECT_EQ(v.attenuationGrids.size(), 1u) << "lookups leave the map alone";
}
