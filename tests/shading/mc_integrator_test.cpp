// The Monte-Carlo base as a value: copies share the lights, moves leave the source without any.

#include <gtest/gtest.h>

#include <utility>

#include "mc_test_support.h"

using namespace tavrosa;
using namespace mctest;

namespace {

// Smallest concrete integrator: it republishes base members so the test can set and compare them,
// and its black integrate is never called here.
struct plainMC_t : mcIntegrator_t
{
	colorA_t integrate(renderState_t&, diffRay_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
	using mcIntegrator_t::lights;
	using mcIntegrator_t::maxRayDepth;
	using mcIntegrator_t::occlusionColor;
};

TEST(McIntegrator, CopiesShareTheLightsAndMovesEmptyTheSource)
{
	// Declared before the integrators, which keep only these addresses, so the lights are
	// destroyed last.
	testPointLight_t a(point3d_t(0.f, 0.f, 1.f), color_t(1.f)), b(point3d_t(1.f, 0.f, 1.f), color_t(2.f));
	plainMC_t original;
	EXPECT_TRUE(original.lights.empty());
	EXPECT_EQ(original.occlusionColor.R, 0.f);
	original.lights = {&a, &b};
	original.maxRayDepth = 7;

	plainMC_t copy(original);
	// Equality compares addresses in order, so it holds only if both refer to the same light
	// objects.
	EXPECT_EQ(copy.lights, original.lights);
	plainMC_t assigned;
	assigned = original;
	EXPECT_EQ(assigned.lights, original.lights);
	EXPECT_EQ(assigned.maxRayDepth, 7);

	plainMC_t moved(std::move(copy));
	EXPECT_EQ(moved.lights, original.lights);
	EXPECT_TRUE(copy.lights.empty());
	// The copy's own depth was not checked, so 7 here covers both the copy and the move.
	EXPECT_EQ(moved.maxRayDepth, 7);

	plainMC_t moveAssigned;
	moveAssigned = std::move(assigned);
	EXPECT_EQ(moveAssigned.lights, original.lights);
	EXPECT_TRUE(assigned.lights.empty());
	EXPECT_EQ(moveAssigned.maxRayDepth, 7);
}

} // namespace
