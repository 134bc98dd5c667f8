// Secondary rays of the Monte-Carlo base: depth limits, sub-ray counts under split factors, the
// branch passes of first bounces, refraction bias, dispersion, differentials and volume handlers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/shading/sample_sequences.h"
#include "mc_test_support.h"

using namespace tavrosa;
using namespace mctest;

namespace {

class McRecursive : public ::testing::Test
{
protected:
	// A floor of the scripted material at z = 0 and a second one at z = 1, so mirror rays bounce
	// between them.
	void build(bool ceiling = false)
	{
		rig.begin();
		rig.floor(100.f, 0.f, &material);
		if(ceiling) rig.floor(100.f, 1.f, &material);
		rig.end();
		integrator.maxRayDepth = 5;
	}
	// Shades the floor hit below (0, 0) through recursiveRaytrace; returns the added colour.
	color_t trace(renderState_t& state, colorPasses_t& passes, float& alpha, int additionalDepth = 0,
	              diffRay_t* cameraRay = nullptr)
	{
		diffRay_t ray(point3d_t(0.f, 0.f, 0.5f), vector3d_t(0.f, 0.f, -1.f));
		if(cameraRay) ray = *cameraRay;
		surfacePoint_t sp;
		EXPECT_TRUE(rig.scene.intersect(ray, sp));
		unsigned bsdfs = 0;
		material.prepareBSDF(state, sp, bsdfs);
		vector3d_t wo = -ray.dir;
		color_t col(0.f);
		integrator.recursiveRaytrace(state, ray, bsdfs, sp, wo, col, alpha, passes, additionalDepth);
		return col;
	}

	mcRig_t rig;
	scriptedMaterial_t material;
	probeMC_t integrator{&rig.scene};
	std::unique_ptr<renderPasses_t> rp = passSet({});
};

TEST_F(McRecursive, DepthLimitCountsFromTheCallersDepthPlusTheAdditionalDepth)
{
	material.setFlags(bsdfSpecular | bsdfReflect);
	material.specReflect = true;
	build(true);
	integrator.recurse = true;
	struct
	{
		int maxDepth, additional, expectedCalls;
	} cases[] = {
	    {0, 0, 1},     // the camera ray's hit traces nothing
	    {2, 0, 3},     // depths 0 and 1 trace, a hit at depth 2 does not
	    {2, 1, 4},     // the additional depth raises the limit
	    {100, 0, 20},  // mirror rays stop at depth 20 whatever the limit
	};
	for(const auto& c : cases)
	{
		integrator.maxRayDepth = c.maxDepth;
		integrator.takeCalls();
		colorPasses_t passes(rp.get());
		renderState_t state = freshState();
		diffRay_t ray(point3d_t(0.f, 0.f, 0.5f), vector3d_t(0.f, 0.f, -1.f));
		integrator.integrate(state, ray, passes, c.additional);
		const auto calls = integrator.takeCalls();
		ASSERT_EQ(static_cast<int>(calls.size()), c.expectedCalls) << c.maxDepth << " + " << c.additional;
		for(std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].depth, static_cast<int>(i));
		EXPECT_EQ(state.rayDepth, 0);
		// Every bounce starts at the last hit, the scene's minimum distance ahead.
		if(calls.size() > 1)
		{
			EXPECT_FLOAT_EQ(calls[1].tmin, rig.scene.rayMinDist);
		}
	}
}

TEST_F(McRecursive, GlossySubRaysShareTheSampleStreamOfTheCaller)
{
	material.setFlags(bsdfGlossy | bsdfReflect);
	material.sampledFlags = bsdfGlossy | bsdfReflect;
	build();
	struct
	{
		int split, expectedRays;
	} cases[] = {{1, 8}, {3, 2}, {4, 2}, {8, 1}, {20, 1}};
	for(const auto& c : cases)
	{
		integrator.takeCalls();
		colorPasses_t passes(rp.get());
		renderState_t state = freshState();
		state.splitFactor = c.split;
		state.splitOffset = 1;
		state.pixelScramble = 77;
		state.decorrelation1 = 0.125f;
		state.decorrelation2 = 0.25f;
		float alpha = 0.5f;
		const color_t col = trace(state, passes, alpha);
		const auto calls = integrator.takeCalls();
		ASSERT_EQ(static_cast<int>(calls.size()), c.expectedRays) << c.split;
		for(int i = 0; i < c.expectedRays; ++i)
		{
			const auto& call = calls[static_cast<std::size_t>(i)];
			const int offset = c.split * c.expectedRays * 1 + i;
			EXPECT_EQ(call.depth, 1);
			EXPECT_EQ(call.splitFactor, c.split * c.expectedRays);
			EXPECT_EQ(call.splitOffset, offset);
			// Depth 1 draws its offsets from the scrambled Halton dimensions 3 and 4.
			EXPECT_FLOAT_EQ(call.deco1, static_cast<float>(scrambledHalton(3, 77u + static_cast<unsigned>(offset))));
			EXPECT_FLOAT_EQ(call.deco2, static_cast<float>(scrambledHalton(4, 77u + static_cast<unsigned>(offset))));
		}
		// Each sub-ray brings white x sample colour 1 x weight 1; the average is 1.
		EXPECT_FLOAT_EQ(col.R, 1.f);
		EXPECT_EQ(alpha, 0.5f);  // only refracted rays set alpha
		EXPECT_EQ(state.rayDepth, 0);
		EXPECT_EQ(state.splitFactor, c.split);
		EXPECT_EQ(state.splitOffset, 1);
		EXPECT_EQ(state.decorrelation1, 0.125f);
		EXPECT_EQ(state.decorrelation2, 0.25f);
	}
}

// Each nested glossy level multiplies the offset by its split factor; deep recursions leave the
// int range and must wrap rather than overflow.
TEST_F(McRecursive, DeepSplitOffsetsWrapAtThirtyTwoBits)
{
	material.setFlags(bsdfGlossy | bsdfReflect);
	material.sampledFlags = bsdfGlossy | bsdfReflect;
	build();
	colorPasses_t passes(rp.get());
	renderState_t state = freshState();
	state.splitFactor = 8;
	state.splitOffset = 300000000;
	float alpha = 1.f;
	trace(state, passes, alpha);
	const auto calls = integrator.takeCalls();
	ASSERT_EQ(calls.size(), 1u);
	const std::uint32_t wrapped = 8u * 300000000u;
	EXPECT_EQ(static_cast<std::uint32_t>(calls[0].splitOffset), wrapped);
	EXPECT_FLOAT_EQ(calls[0].deco1, static_cast<float>(scrambledHalton(3, wrapped)));
	EXPECT_EQ(state.splitOffset, 300000000);
}

TEST_F(McRecursive, GlossyWithoutReflectionTracesNothingAndMixedMaterialsGetBothKinds)
{
	struct
	{
		unsigned flags;
		bool mirror;
		int expectedRays;
	} cases[] = {
	    {bsdfGlossy, false, 0},                                // no glossy reflection to sample
	    {bsdfGlossy | bsdfReflect | bsdfSpecular, true, 9},    // 8 glossy rays and the mirror ray
	    {bsdfDiffuse | bsdfReflect, false, 0},                 // nothing to trace at all
	};
	build();
	for(const auto& c : cases)
	{
		material.setFlags(c.flags);
		material.sampledFlags = c.flags;
		material.specReflect = c.mirror;
		integrator.takeCalls();
		colorPasses_t passes(rp.get());
		renderState_t state = freshState();
		float alpha = 1.f;
		const color_t col = trace(state, passes, alpha);
		EXPECT_EQ(static_cast<int>(integrator.takeCalls().size()), c.expectedRays) << c.flags;
		if(c.expectedRays == 0)
		{
			EXPECT_EQ(col.R, 0.f);
		}
		EXPECT_EQ(state.rayDepth, 0);
	}
}

TEST_F(McRecursive, BranchPassesAreWrittenForTheSecondaryRaysOfFirstHitsOnly)
{
	material.setFlags(bsdfGlossy | bsdfReflect | bsdfTransmit | bsdfSpecular);
	material.sampledFlags = bsdfReflect | bsdfTransmit;
	material.specReflect = material.specRefract = true;
	build();
	integrator.answer = colorA_t(1.f, 1.f, 1.f, 0.25f);
	auto passesWanted = passSet({intPassAdvTrans, intPassAdvGlossyIndirect, intPassAdvReflect, intPassAdvRefract});
	for(int entryDepth : {0, 1})
	{
		colorPasses_t passes(passesWanted.get());
		passes.reset_colors();
		colorPasses_t initial(passes);
		renderState_t state = freshState();
		state.rayDepth = entryDepth;
		float alpha = 1.f;
		trace(state, passes, alpha);
		for(intPassTypes_t t : {intPassAdvTrans, intPassAdvGlossyIndirect, intPassAdvReflect, intPassAdvRefract})
		{
			const float added = passes(t).R - initial(t).R;
			if(entryDepth == 0)
			{
				EXPECT_GT(added, 0.f) << t;
			}
			else
			{
				EXPECT_EQ(added, 0.f) << t;
			}
		}
		EXPECT_EQ(alpha, 0.25f);  // from the refracted rays
		EXPECT_EQ(state.rayDepth, entryDepth);
	}
}

TEST_F(McRecursive, RefractedRayStartsBehindTheSurfaceByTheBias)
{
	material.setFlags(bsdfSpecular | bsdfTransmit);
	material.specRefract = true;
	build();
	struct
	{
		float factor;
		bool multiplyDepth;
		int entryDepth;
		float offset;
	} cases[] = {{0.01f, true, 1, 0.02f}, {0.01f, true, 0, 0.01f}, {0.01f, false, 1, 0.01f}, {0.f, true, 1, 0.f}};
	for(const auto& c : cases)
	{
		material.setTransparentBias(c.factor, c.multiplyDepth);
		integrator.takeCalls();
		colorPasses_t passes(rp.get());
		renderState_t state = freshState();
		state.rayDepth = c.entryDepth;
		float alpha = 1.f;
		trace(state, passes, alpha);
		const auto calls = integrator.takeCalls();
		ASSERT_EQ(calls.size(), 1u);
		// The ray goes on straight down from the hit at the origin.
		EXPECT_NEAR(calls[0].from.z, -c.offset, 1e-7f) << c.factor << " " << c.entryDepth;
		EXPECT_EQ(calls[0].dir, vector3d_t(0.f, 0.f, -1.f));
	}
}

TEST_F(McRecursive, DispersionSplitsIntoWavelengthsOnce)
{
	material.setFlags(bsdfDispersive | bsdfTransmit);
	material.sampledFlags = bsdfDispersive | bsdfTransmit;
	build();
	colorPasses_t passes(rp.get());
	renderState_t state = freshState();
	state.sampleIndex = 4;
	float alpha = 1.f;
	const color_t col = trace(state, passes, alpha);
	const auto calls = integrator.takeCalls();
	ASSERT_EQ(calls.size(), 8u);
	for(std::size_t i = 0; i < calls.size(); ++i)
	{
		EXPECT_FALSE(calls[i].dispersionAllowed);  // the wavelength rays split no further
		EXPECT_GE(calls[i].wavelength, i / 8.f);
		EXPECT_LT(calls[i].wavelength, (i + 1) / 8.f);
	}
	EXPECT_TRUE(state.dispersionAllowed);
	EXPECT_GT(col.R + col.G + col.B, 0.f);

	// A state that may not disperse traces nothing through this material.
	state.dispersionAllowed = false;
	trace(state, passes, alpha);
	EXPECT_TRUE(integrator.takeCalls().empty());
}

TEST_F(McRecursive, SecondaryRaysCarryDifferentialsOnlyWhenTheRenderUsesThem)
{
	material.setFlags(bsdfSpecular | bsdfReflect);
	material.specReflect = true;
	build();
	diffRay_t camera(point3d_t(0.f, 0.f, 0.5f), vector3d_t(0.f, 0.f, -1.f));
	camera.hasDifferentials = true;
	camera.xFrom = camera.yFrom = camera.from;
	camera.xDir = vector3d_t(0.01f, 0.f, -1.f);
	camera.xDir.normalize();
	camera.yDir = vector3d_t(0.f, 0.01f, -1.f);
	camera.yDir.normalize();
	for(bool on : {false, true})
	{
		integrator.setDiffRays(on);
		colorPasses_t passes(rp.get());
		renderState_t state = freshState();
		float alpha = 1.f;
		trace(state, passes, alpha, 0, &camera);
		const auto calls = integrator.takeCalls();
		ASSERT_EQ(calls.size(), 1u);
		EXPECT_EQ(calls[0].hasDifferentials, on);
		if(on)
		{
			EXPECT_NEAR(calls[0].xDir.z, -camera.xDir.z, 1e-6f);  // mirrored neighbour ray
		}
	}
}

TEST_F(McRecursive, VolumeHandlerOnTheSideTheRayGoesAttenuatesIt)
{
	greyVolume_t half(0.5f), quarter(0.25f);
	material.volOutside = &half;   // the reflected ray stays in front of the surface
	material.volInside = &quarter;
	material.specReflect = true;
	build();
	for(bool volumetric : {false, true})
	{
		material.setFlags(bsdfSpecular | bsdfReflect | (volumetric ? bsdfVolumetric : 0u));
		colorPasses_t passes(rp.get());
		renderState_t state = freshState();
		float alpha = 1.f;
		const color_t col = trace(state, passes, alpha);
		EXPECT_FLOAT_EQ(col.R, volumetric ? 0.5f : 1.f);
	}
}

} // namespace

// ---- Whole renders through the test plug-ins -------------------------------------------------

namespace {

constexpr int kSize = 16;
constexpr float kWallRho = 0.5f;
const point3d_t kLight(1.f, 0.f, 1.f);

// A mirror tilted 45 degrees (normal (1, 0, 1) / sqrt 2, z = 0.5 - x for x in [-1, 0.4]) turns
// the camera's downward rays towards +x, onto a Lambert wall x = 1.5 lit by a point light. The
// camera sees the wall only in the mirror: the wall stands edge-on to it.
std::vector<float> renderMirror(const std::string& mirrorType, int threads, int raydepth = 5)
{
	std::vector<float> image(static_cast<std::size_t>(kSize * kSize * 4), -1.f);
	mcRig_t rig;
	rig.requirePlugin();
	if(::testing::Test::HasFatalFailure()) return {};
	material_t* wall = rig.lambert("wall", kWallRho);
	paraMap_t mp;
	mp["type"] = mirrorType;
	mp["color"] = colorA_t(0.8f, 0.6f, 0.4f, 1.f);
	std::list<paraMap_t> nodes;
	material_t* mirror = rig.env.createMaterial("mirror", mp, nodes);
	paraMap_t lp;
	lp["type"] = std::string("test_point");
	lp["from"] = kLight;
	light_t* light = rig.env.createLight("lamp", lp);
	paraMap_t ip;
	ip["type"] = std::string("test_directlight");
	ip["raydepth"] = raydepth;
	paraMap_t vp;
	vp["type"] = std::string("test_clearvolume");
	if(!wall || !mirror || !light || !rig.env.createIntegrator("dl", ip) || !rig.env.createIntegrator("vol", vp))
		return {};
	rig.scene.addLight(light);
	rig.env.addCamera("cam", new downCamera_t(kSize));
	EXPECT_TRUE(rig.scene.startGeometry());
	rig.quad(point3d_t(-1.f, -3.f, 1.5f), point3d_t(0.4f, -3.f, 0.1f), point3d_t(0.4f, 3.f, 0.1f),
	         point3d_t(-1.f, 3.f, 1.5f), mirror);
	rig.quad(point3d_t(1.5f, -10.f, -5.f), point3d_t(1.5f, 10.f, -5.f), point3d_t(1.5f, 10.f, 5.f),
	         point3d_t(1.5f, -10.f, 5.f), wall);
	EXPECT_TRUE(rig.scene.endGeometry());

	memoryIO_t output(kSize, kSize, image.data());
	paraMap_t rp = renderSettings(kSize);
	rp["threads"] = threads;
	rp["tile_size"] = 4;
	if(!rig.env.setupScene(rig.scene, rp, output)) return {};
	std::unique_ptr<imageFilm_t> film(rig.scene.getImageFilm());
	const bool ok = rig.scene.render();
	rig.scene.setImageFilm(nullptr);
	if(!ok) return {};
	return image;
}

// The wall point the mirror shows at pixel column i: the camera ray meets the mirror at
// z = 0.5 - x and goes on along +x at that height.
float mirroredWall(int i, int j)
{
	const float x = downCamera_t::worldX(i + 0.5f), y = downCamera_t::worldX(j + 0.5f);
	const point3d_t wallPoint(1.5f, y, 0.5f - x);
	const vector3d_t toLight = kLight - wallPoint;
	const float r2 = toLight.lengthSqr();
	return kWallRho / kPi * (-toLight.x / std::sqrt(r2)) / r2;
}

TEST(McRecursiveRender, MirrorAndZeroRoughnessGlossyShowTheLitWall)
{
	const float tint[3] = {0.8f, 0.6f, 0.4f};
	for(const std::string kind : {"test_mirror", "test_glossy"})
	{
		const std::vector<float> image = renderMirror(kind, 1);
		ASSERT_FALSE(image.empty()) << kind;
		int checked = 0;
		for(int j = 0; j < kSize; ++j)
			for(int i = 0; i < kSize; ++i)
			{
				const float x = downCamera_t::worldX(i + 0.5f);
				if(x < -0.95f || x > 0.35f) continue;  // keep clear of the mirror's edges
				const float* px = &image[static_cast<std::size_t>((j * kSize + i) * 4)];
				for(int c = 0; c < 3; ++c)
				{
					const float expected = tint[c] * mirroredWall(i, j);
					// Float rounding of the mirror direction and of the wall hit, about 1e-6 relative;
					// the glossy branch also averages its eight equal samples.
					ASSERT_NEAR(px[c], expected, 1e-4f * expected) << kind << " " << i << ", " << j;
				}
				++checked;
			}
		EXPECT_GT(checked, 50);
	}
	// With no secondary rays the mirror is black.
	const std::vector<float> flat = renderMirror("test_mirror", 1, 0);
	ASSERT_FALSE(flat.empty());
	EXPECT_EQ(flat[static_cast<std::size_t>((8 * kSize + 6) * 4)], 0.f);
}

TEST(McRecursiveRenderThreads, SecondaryRaysGiveTheSameImageOnFourThreads)
{
	for(const std::string kind : {"test_mirror", "test_glossy"})
	{
		const std::vector<float> one = renderMirror(kind, 1);
		const std::vector<float> four = renderMirror(kind, 4);
		ASSERT_FALSE(one.empty());
		EXPECT_EQ(one, four) << kind;
	}
}

} // namespace
