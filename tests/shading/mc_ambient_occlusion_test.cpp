// Ambient occlusion of the Monte-Carlo base: an open Lambert floor against the closed form, a
// closed box, emission, unbounded occlusion rays, split samples and the count of samples.

#include <gtest/gtest.h>

#include <cmath>

#include "core/shading/sample_sequences.h"
#include "mc_test_support.h"

using namespace tavrosa;
using namespace mctest;

namespace {

constexpr float kRho = 0.5f;

class McAmbientOcclusion : public ::testing::Test
{
protected:
	// wo: towards the viewer; the points inside boxes are ceilings seen from below.
	color_t ao(const surfacePoint_t& sp, int variant, const vector3d_t& wo = vector3d_t(0.f, 0.f, 1.f),
	           renderState_t state = freshState())
	{
		if(variant == 0) return integrator.sampleAmbientOcclusion(state, sp, wo);
		if(variant == 1) return integrator.sampleAmbientOcclusionPass(state, sp, wo);
		return integrator.sampleAmbientOcclusionPassClay(state, sp, wo);
	}
	const vector3d_t down{0.f, 0.f, -1.f};

	void SetUp() override { ASSERT_NO_FATAL_FAILURE(rig.requirePlugin()); }

	mcRig_t rig;
	probeMC_t integrator{&rig.scene};
};

// With nothing within reach every sample counts: for the Lambert floor the sample colour times its
// weight is rho, so the estimate is occlusionColor x rho x the mean cosine, 2/3 under cosine
// sampling. The cosine is sqrt(s1) of the base-2 Halton numbers; 256 consecutive points of that
// sequence put one point in every interval of width 1/256, so the mean of sqrt is within 1/256
// of 2/3. Inside a box of half size 1 with occlusionDistance 5 every sample is blocked.
TEST_F(McAmbientOcclusion, OpenFloorIsUnoccludedAndAClosedBoxIsDark)
{
	material_t* mat = rig.lambert("m", kRho);
	rig.begin();
	rig.floor(10.f, -5.f, mat);  // the open floor, far below the box
	rig.box(1.f, mat);
	rig.end();
	integrator.occlusionSamples = 256;
	integrator.occlusionDistance = 5.f;
	integrator.occlusionColor = color_t(0.5f, 1.f, 2.f);

	const surfacePoint_t open = rig.hitBelow(5.f, 5.f);
	const surfacePoint_t inside = rig.hitBelow(0.f, 0.f, 0.f);  // the box's floor from inside
	for(int variant : {0, 1})
	{
		const color_t lit = ao(open, variant);
		EXPECT_NEAR(lit.R / (0.5f * kRho), 2.f / 3.f, 1.f / 256.f) << variant;
		EXPECT_NEAR(lit.G / (1.f * kRho), 2.f / 3.f, 1.f / 256.f) << variant;
		EXPECT_NEAR(lit.B / (2.f * kRho), 2.f / 3.f, 1.f / 256.f) << variant;
		const color_t dark = ao(inside, variant, down);
		EXPECT_EQ(dark.R + dark.G + dark.B, 0.f) << variant;
	}
	// Clay ignores the material: white samples of weight |cos| / (0.99 cos + 0.01), so the mean of
	// cos^2 / (0.99 cos + 0.01) under cosine sampling, about 2/3 as well (within 1%).
	const color_t clay = ao(open, 2);
	EXPECT_NEAR(clay.G, 2.f / 3.f, 0.01f);
	EXPECT_EQ(ao(inside, 2, down).G, 0.f);
}

TEST_F(McAmbientOcclusion, ANegativeDistanceMakesTheRaysUnbounded)
{
	material_t* mat = rig.lambert("m", kRho);
	rig.begin();
	rig.box(50.f, mat);  // far away on every side
	rig.end();
	integrator.occlusionSamples = 16;
	integrator.occlusionColor = color_t(1.f);
	const surfacePoint_t sp = rig.hitBelow(0.f, 0.f, 0.f);
	integrator.occlusionDistance = 1.f;
	EXPECT_GT(ao(sp, 1, down).R, 0.2f);
	integrator.occlusionDistance = -1.f;
	EXPECT_EQ(ao(sp, 1, down).R, 0.f);
}

// Emission is added for every sample, blocked or not, weighted by the sample's pdf (by 1 for
// clay), and then averaged.
TEST_F(McAmbientOcclusion, EmissionIsWeightedByThePdfEvenWhenBlocked)
{
	scriptedMaterial_t glow;
	glow.setFlags(bsdfDiffuse | bsdfReflect | bsdfEmit);
	glow.emission = color_t(2.f);
	glow.samplePdf = 0.25f;
	glow.sampleColor = color_t(1.f);
	glow.sampleWeight = 1.f;
	glow.sampleDir = [](const surfacePoint_t&, const vector3d_t&, const sample_t&) { return vector3d_t(0.f, 0.f, -1.f); };
	rig.begin();
	rig.box(1.f, &glow);
	rig.end();
	integrator.occlusionSamples = 8;
	integrator.occlusionDistance = 5.f;
	integrator.occlusionColor = color_t(1.f);
	const surfacePoint_t inside = rig.hitBelow(0.f, 0.f, 0.f);
	EXPECT_FLOAT_EQ(ao(inside, 0, down).R, 2.f * 0.25f);
	EXPECT_FLOAT_EQ(ao(inside, 1, down).R, 2.f * 0.25f);
	// Clay samples its own cosine directions (into the box from this side): blocked as well.
	EXPECT_FLOAT_EQ(ao(inside, 2, down).R, 2.f);
}

TEST_F(McAmbientOcclusion, SplitSamplesAreFewerAndShiftedByTheDecorrelation)
{
	scriptedMaterial_t m;
	m.setFlags(bsdfDiffuse | bsdfReflect);
	rig.begin();
	rig.floor(1.f, 0.f, &m);
	rig.end();
	integrator.occlusionSamples = 16;
	integrator.occlusionDistance = 1.f;
	const surfacePoint_t sp = rig.hitBelow(0.f, 0.f);

	renderState_t state = freshState();
	state.sampleIndex = 2;
	state.pixelScramble = 5;
	state.splitFactor = 4;
	state.decorrelation1 = 0.3f;
	state.decorrelation2 = 0.6f;
	ao(sp, 1, vector3d_t(0.f, 0.f, 1.f), state);
	ASSERT_EQ(m.sampleCalls, 4);
	// The first sample is the Halton point at n x sampleIndex + pixelScramble = 4 x 2 + 5.
	haltonSequence_t h2(2), h3(3);
	h2.restartAt(12u);
	h3.restartAt(12u);
	for(int i = 0; i < 4; ++i)
	{
		EXPECT_FLOAT_EQ(m.sampledS1[static_cast<std::size_t>(i)], addMod1(h2.next(), 0.3f)) << i;
		EXPECT_FLOAT_EQ(m.sampledS2[static_cast<std::size_t>(i)], addMod1(h3.next(), 0.6f)) << i;
	}
}

TEST_F(McAmbientOcclusion, NoSamplesGiveBlackInsteadOfDividingByZero)
{
	material_t* mat = rig.lambert("m", kRho);
	rig.begin();
	rig.floor(1.f, 0.f, mat);
	rig.end();
	integrator.occlusionColor = color_t(1.f);
	integrator.occlusionDistance = 1.f;
	const surfacePoint_t sp = rig.hitBelow(0.f, 0.f);
	for(int n : {0, -3})
	{
		integrator.occlusionSamples = n;
		for(int variant : {0, 1, 2})
		{
			const color_t c = ao(sp, variant);
			EXPECT_EQ(c.R, 0.f) << n << " " << variant;
			EXPECT_FALSE(std::isnan(c.G));
		}
	}
}

} // namespace
