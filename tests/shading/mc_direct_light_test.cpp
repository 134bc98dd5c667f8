// Direct light of the Monte-Carlo base: a point light and a disc light on a Lambert floor against
// their closed forms, shadows, the direct-light passes, sample counts, the single-light pick, and
// a whole render through the test plug-ins into a memory output.

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/shading/camera.h"
#include "core/shading/tiled_integrator.h"
#include "mc_test_support.h"

using namespace tavrosa;
using namespace mctest;

namespace {

constexpr float kRho = 0.5f;

// Outgoing radiance of a Lambert surface of reflectance rho lit by a point light of intensity I:
// rho / pi x I x cos / r^2.
float pointLightRadiance(const point3d_t& light, const point3d_t& p, float intensity)
{
	const vector3d_t d = light - p;
	const float r2 = d.lengthSqr();
	const float cosine = d.z / std::sqrt(r2);
	return kRho / kPi * intensity * cosine / r2;
}

class McDirectLight : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(rig.requirePlugin());
		mat = rig.lambert("floor", kRho);
		ASSERT_NE(mat, nullptr);
	}
	void build(const std::function<void()>& extra = {})
	{
		rig.begin();
		rig.floor(10.f, 0.f, mat);
		if(extra) extra();
		rig.end();
	}

	mcRig_t rig;
	material_t* mat = nullptr;
	probeMC_t integrator{&rig.scene};
	const vector3d_t up{0.f, 0.f, 1.f};
};

TEST_F(McDirectLight, PointLightOnLambertFollowsCosineOverDistanceSquared)
{
	build();
	struct
	{
		point3d_t light;
		float x, y, intensity;
	} cases[] = {
	    {{0.f, 0.f, 1.f}, 0.f, 0.f, 1.f},    // straight above: 1 / r^2 only
	    {{0.f, 0.f, 2.f}, 0.f, 0.f, 4.f},    // twice as far, four times as bright: the same
	    {{0.f, 0.f, 1.f}, 1.f, 0.f, 1.f},    // 45 degrees: cos 0.707 over r^2 = 2
	    {{3.f, -1.f, 0.5f}, -2.f, 2.f, 7.f}, // grazing
	};
	auto rp = passSet({});
	for(const auto& c : cases)
	{
		testPointLight_t light(c.light, color_t(c.intensity));
		integrator.lights = {&light};
		const surfacePoint_t sp = rig.hitBelow(c.x, c.y);
		colorPasses_t passes(rp.get());
		renderState_t state = freshState();
		const color_t col = integrator.estimateAllDirectLight(state, sp, up, passes);
		const float expected = pointLightRadiance(c.light, sp.P, c.intensity);
		// Float rounding of a dozen operations on values of order 1.
		EXPECT_NEAR(col.R, expected, 1e-5f * expected) << c.x << " " << c.y;
		EXPECT_EQ(col.R, col.G);
		EXPECT_EQ(col.R, col.B);
	}
}

TEST_F(McDirectLight, OccluderBlocksTheLightAndCountsTheMask)
{
	// A small roof at z = 1 over the origin, object index 7; the point is seen from below.
	build([&] { rig.floor(0.5f, 1.f, mat, 7); });
	auto rp = passSet({intPassShadow, intPassObjIndexMaskShadow, intPassDiffuse, intPassDiffuseNoShadow,
	                   intPassDebugLightEstimationLightDirac});
	rp->set_pass_mask_obj_index(7.f);
	const point3d_t lightPos(0.f, 0.f, 2.f);
	testPointLight_t light(lightPos, color_t(1.f));
	integrator.lights = {&light};
	const surfacePoint_t sp = rig.hitBelow(0.f, 0.f, -10.f);
	const float unblocked = pointLightRadiance(lightPos, sp.P, 1.f);

	struct
	{
		bool castShadows;
		float result, shadow, mask, diffuse;
	} cases[] = {
	    {true, 0.f, 0.f, 1.f, 0.f},
	    {false, unblocked, 1.f, 0.f, unblocked},  // no shadow ray at all
	};
	for(const auto& c : cases)
	{
		light.castShadows = c.castShadows;
		colorPasses_t passes(rp.get());
		passes.reset_colors();
		colorPasses_t initial(passes);
		renderState_t state = freshState();
		const color_t col = integrator.estimateAllDirectLight(state, sp, up, passes);
		EXPECT_NEAR(col.R, c.result, 1e-5f * unblocked);
		const colorA_t shadow = passes(intPassShadow) - initial(intPassShadow);
		EXPECT_FLOAT_EQ(shadow.R, c.shadow);
		EXPECT_FLOAT_EQ(shadow.A, c.shadow);
		EXPECT_FLOAT_EQ((passes(intPassObjIndexMaskShadow) - initial(intPassObjIndexMaskShadow)).A, c.mask);
		EXPECT_NEAR(passes(intPassDiffuse).R, c.diffuse, 1e-5f * unblocked);
		// The pass without shadows sees the light either way.
		EXPECT_NEAR(passes(intPassDiffuseNoShadow).R, unblocked, 1e-5f * unblocked);
		EXPECT_NEAR(passes(intPassDebugLightEstimationLightDirac).R, c.result, 1e-5f * unblocked);
	}
}

// The full BSDF lights the result; the diffuse and glossy passes take their own components, the
// glossy one only at first hits.
TEST_F(McDirectLight, DiffuseAndGlossyPassesTakeTheirComponents)
{
	scriptedMaterial_t shiny;
	shiny.setFlags(bsdfDiffuse | bsdfGlossy | bsdfReflect);
	shiny.diffuseEval = color_t(0.1f);
	shiny.glossyEval = color_t(0.2f);
	rig.begin();
	rig.floor(10.f, 0.f, &shiny);
	rig.end();
	const point3d_t lightPos(0.f, 0.f, 2.f);
	testPointLight_t light(lightPos, color_t(4.f));
	integrator.lights = {&light};
	const float lit = 4.f / 4.f;  // intensity / r^2, straight above
	auto rp = passSet({intPassDiffuse, intPassAdvGlossy});
	for(int depth : {0, 1})
	{
		colorPasses_t passes(rp.get());
		passes.reset_colors();
		colorPasses_t initial(passes);
		renderState_t state = freshState();
		state.rayDepth = depth;
		const color_t col = integrator.estimateAllDirectLight(state, rig.hitBelow(0.f, 0.f), up, passes);
		EXPECT_FLOAT_EQ(col.R, 0.3f * lit);
		const float diffuse = (passes(intPassDiffuse) - initial(intPassDiffuse)).R;
		const float glossy = (passes(intPassAdvGlossy) - initial(intPassAdvGlossy)).R;
		EXPECT_FLOAT_EQ(diffuse, depth == 0 ? 0.1f * lit : 0.f);
		EXPECT_FLOAT_EQ(glossy, depth == 0 ? 0.2f * lit : 0.f);
	}
}

// A tinted pane between the light and the point: with transparent shadows the light comes through
// tinted, as long as the pane is within the shadow depth; the pass without shadows sees it
// untinted either way.
TEST_F(McDirectLight, TransparentShadowsTintTheLightWithinTheShadowDepth)
{
	scriptedMaterial_t pane;
	pane.transparent = true;
	pane.transparency = color_t(0.5f, 0.25f, 1.f);
	build([&] { rig.floor(0.5f, 1.f, &pane); });
	// Off the pane's diagonal, where the shadow ray would pass both of its triangles.
	const point3d_t lightPos(0.2f, -0.1f, 2.f);
	testPointLight_t light(lightPos, color_t(1.f));
	integrator.lights = {&light};
	const surfacePoint_t sp = rig.hitBelow(0.2f, -0.1f, -10.f);
	const float unblocked = pointLightRadiance(lightPos, sp.P, 1.f);
	auto rp = passSet({intPassDiffuseNoShadow});
	struct
	{
		bool transparentShadows;
		int depth;
		color_t factor;
	} cases[] = {
	    {false, 2, color_t(0.f)},                 // an opaque test: blocked
	    {true, 2, color_t(0.5f, 0.25f, 1.f)},     // through the pane, tinted
	    {true, 0, color_t(0.f)},                  // no transparent surface allowed
	};
	for(const auto& c : cases)
	{
		integrator.transparentShadows = c.transparentShadows;
		integrator.shadowDepth = c.depth;
		colorPasses_t passes(rp.get());
		passes.reset_colors();
		renderState_t state = freshState();
		const color_t col = integrator.estimateAllDirectLight(state, sp, up, passes);
		EXPECT_NEAR(col.R, c.factor.R * unblocked, 1e-5f * unblocked) << c.transparentShadows << " " << c.depth;
		EXPECT_NEAR(col.G, c.factor.G * unblocked, 1e-5f * unblocked);
		EXPECT_NEAR(col.B, c.factor.B * unblocked, 1e-5f * unblocked);
		EXPECT_NEAR(passes(intPassDiffuseNoShadow).G, unblocked, 1e-5f * unblocked);
	}
	integrator.transparentShadows = false;
}

TEST_F(McDirectLight, FailedDeltaLightIsBlackAndStillMarksItsDebugPass)
{
	build();
	auto rp = passSet({intPassDebugLightEstimationLightDirac});
	testPointLight_t light(point3d_t(0.f, 0.f, 1.f), color_t(1.f));
	light.on = false;
	integrator.lights = {&light};
	colorPasses_t passes(rp.get());
	passes.reset_colors();
	const colorA_t before = passes(intPassDebugLightEstimationLightDirac);
	renderState_t state = freshState();
	const color_t col = integrator.estimateAllDirectLight(state, rig.hitBelow(0.f, 0.f), up, passes);
	EXPECT_EQ(col.R + col.G + col.B, 0.f);
	const colorA_t after = passes(intPassDebugLightEstimationLightDirac);
	EXPECT_EQ(after.R, before.R);
	EXPECT_EQ(after.A, before.A + 1.f);
}

TEST_F(McDirectLight, SecondaryHitsWriteNoPassButTheShadowPassIsStillAveraged)
{
	build();
	auto rp = passSet({intPassShadow, intPassDiffuse, intPassDebugLightEstimationLightDirac});
	testPointLight_t a(point3d_t(0.f, 0.f, 1.f), color_t(1.f)), b(point3d_t(1.f, 0.f, 1.f), color_t(1.f));
	integrator.lights = {&a, &b};
	colorPasses_t passes(rp.get());
	passes.reset_colors();
	passes(intPassShadow) = colorA_t(1.f);
	const colorA_t diffuseBefore = passes(intPassDiffuse);
	renderState_t state = freshState();
	state.rayDepth = 1;
	const color_t col = integrator.estimateAllDirectLight(state, rig.hitBelow(0.f, 0.f), up, passes);
	EXPECT_GT(col.R, 0.f);
	EXPECT_FLOAT_EQ(passes(intPassShadow).R, 0.5f);
	EXPECT_FLOAT_EQ(passes(intPassShadow).A, 0.5f);
	EXPECT_EQ(passes(intPassDiffuse).R, diffuseBefore.R);
	EXPECT_EQ(passes(intPassDiffuse).A, diffuseBefore.A);
}

TEST_F(McDirectLight, WithoutLightsEveryEstimateIsBlackAndTheShadowPassStaysFinite)
{
	build();
	auto rp = passSet({intPassShadow});
	integrator.lights.clear();
	colorPasses_t passes(rp.get());
	passes.reset_colors();
	passes(intPassShadow) = colorA_t(0.25f);
	renderState_t state = freshState();
	const surfacePoint_t sp = rig.hitBelow(0.f, 0.f);
	EXPECT_EQ(integrator.estimateAllDirectLight(state, sp, up, passes).R, 0.f);
	EXPECT_EQ(integrator.estimateOneDirectLight(state, sp, up, 0, passes).R, 0.f);
	EXPECT_EQ(passes(intPassShadow).R, 0.25f);  // not scaled by 1 / 0
}

TEST_F(McDirectLight, SingleLightPickFollowsTheThreadCounterAndWeighsByTheCount)
{
	build();
	// Three lights in one place that differ only in intensity, so the result names the pick.
	const point3d_t pos(0.f, 0.f, 1.f);
	testPointLight_t l0(pos, color_t(1.f)), l1(pos, color_t(10.f)), l2(pos, color_t(100.f));
	integrator.lights = {&l0, &l1, &l2};
	const surfacePoint_t sp = rig.hitBelow(0.f, 0.f);
	const float unit = pointLightRadiance(pos, sp.P, 1.f);
	auto rp = passSet({});
	// The base-2 Halton point of index counter: 1 -> 0.5, 2 -> 0.25, 3 -> 0.75, 7 -> 0.875.
	struct
	{
		int counter;
		float intensity;
	} cases[] = {{1, 10.f}, {2, 1.f}, {3, 100.f}, {7, 100.f}};
	for(const auto& c : cases)
	{
		tiledIntegrator_t::correlativeSampleNumber.assign(2, 0);
		tiledIntegrator_t::correlativeSampleNumber[1] = c.counter;
		colorPasses_t passes(rp.get());
		renderState_t state = freshState();
		state.threadID = 1;
		const color_t col = integrator.estimateOneDirectLight(state, sp, up, 0, passes);
		EXPECT_NEAR(col.R, 3.f * c.intensity * unit, 1e-5f * 3.f * c.intensity * unit) << c.counter;
		EXPECT_EQ(tiledIntegrator_t::correlativeSampleNumber[1], c.counter + 1);
		EXPECT_EQ(tiledIntegrator_t::correlativeSampleNumber[0], 0);  // other threads' counters untouched
	}
	tiledIntegrator_t::correlativeSampleNumber.clear();
}

// A disc of radius R at height h over a Lambert point: E = pi Le R^2 / (h^2 + R^2), so the
// outgoing radiance is rho Le R^2 / (h^2 + R^2).
TEST_F(McDirectLight, DiscLightMatchesItsClosedFormWithAndWithoutBsdfSampling)
{
	build();
	const float h = 1.f, R = 0.5f, Le = 2.f;
	const float expected = kRho * Le * R * R / (h * h + R * R);
	auto rp = passSet({intPassDebugLightEstimationLightSampling, intPassDebugLightEstimationMatSampling});
	for(bool hittable : {false, true})
	{
		discLight_t light(point3d_t(0.f, 0.f, h), R, color_t(Le), hittable, 256);
		integrator.lights = {&light};
		colorPasses_t passes(rp.get());
		passes.reset_colors();
		renderState_t state = freshState();
		state.sampleIndex = 3;
		const color_t col = integrator.estimateAllDirectLight(state, rig.hitBelow(0.f, 0.f), up, passes);
		// 256 Halton points over a smooth two-dimensional integrand: the quasi-Monte-Carlo error is
		// about 0.05% here; 0.5% leaves room and still catches a wrong weight or a lost half.
		EXPECT_NEAR(col.R, expected, 0.005f * expected) << "intersectable " << hittable;
		const float lightHalf = passes(intPassDebugLightEstimationLightSampling).R;
		const float bsdfHalf = passes(intPassDebugLightEstimationMatSampling).R;
		EXPECT_NEAR(lightHalf + bsdfHalf, col.R, 1e-5f);
		if(hittable)
		{
			EXPECT_GT(bsdfHalf, 0.01f * col.R);  // both strategies carry weight
		}
		else
		{
			EXPECT_EQ(bsdfHalf, 0.f);  // no BSDF sampling at all
		}
	}
}

// The multiple-importance weights ask the material for every kind but specular (0x3E): neither the
// specular nor the filter bit, which would change what a material reports.
TEST_F(McDirectLight, MisAsksTheMaterialForEveryKindButSpecular)
{
	scriptedMaterial_t scripted;
	scripted.diffuseEval = color_t(0.2f);
	scripted.pdfValue = 0.5f;
	scripted.sampleDir = [](const surfacePoint_t&, const vector3d_t&, const sample_t&) {
		return vector3d_t(0.f, 0.f, 1.f);
	};
	rig.begin();
	rig.floor(10.f, 0.f, &scripted);
	rig.end();
	discLight_t light(point3d_t(0.f, 0.f, 1.f), 0.5f, color_t(1.f), true, 4);
	integrator.lights = {&light};
	auto rp = passSet({});
	colorPasses_t passes(rp.get());
	renderState_t state = freshState();
	integrator.estimateAllDirectLight(state, rig.hitBelow(0.f, 0.f), up, passes);
	ASSERT_FALSE(scripted.askedPdfFlags.empty());
	ASSERT_FALSE(scripted.askedSampleFlags.empty());
	for(unsigned f : scripted.askedPdfFlags) EXPECT_EQ(f, 0x3Eu);
	for(unsigned f : scripted.askedSampleFlags) EXPECT_EQ(f, 0x3Eu);
}

TEST_F(McDirectLight, AreaLightSampleCountFollowsMultiplierAndSplitFactor)
{
	build();
	struct
	{
		int samples;
		float multiplier;
		int split;
		int expected;
	} cases[] = {{8, 1.f, 1, 8}, {8, 1.f, 3, 2}, {2, 1.f, 4, 1}, {8, 1.f, 8, 1}, {8, 1.5f, 1, 12}, {3, 1.1f, 1, 4}};
	auto rp = passSet({});
	const surfacePoint_t sp = rig.hitBelow(0.f, 0.f);
	for(const auto& c : cases)
	{
		discLight_t light(point3d_t(0.f, 0.f, 1.f), 0.5f, color_t(1.f), false, c.samples);
		integrator.setLightMultiplier(c.multiplier);
		colorPasses_t passes(rp.get());
		renderState_t state = freshState();
		state.splitFactor = c.split;
		integrator.doLightEstimation(state, &light, sp, up, 0u, passes);
		EXPECT_EQ(light.sampleCalls, c.expected) << c.samples << " x " << c.multiplier << " / " << c.split;
	}
	integrator.setLightMultiplier(1.f);
}

TEST_F(McDirectLight, NoSamplesGiveBlackAndWriteNoPass)
{
	build();
	auto rp = passSet({intPassShadow, intPassDebugLightEstimationLightSampling});
	colorPasses_t passes(rp.get());
	passes.reset_colors();
	colorPasses_t initial(passes);
	for(float multiplier : {0.f, -1.f})
	{
		discLight_t light(point3d_t(0.f, 0.f, 1.f), 0.5f, color_t(1.f), true, 8);
		integrator.setLightMultiplier(multiplier);
		renderState_t state = freshState();
		const color_t col = integrator.doLightEstimation(state, &light, rig.hitBelow(0.f, 0.f), up, 0u, passes);
		EXPECT_EQ(col.R, 0.f);
		EXPECT_EQ(light.sampleCalls, 0);
		EXPECT_EQ(passes(intPassDebugLightEstimationLightSampling).A, initial(intPassDebugLightEstimationLightSampling).A);
	}
	integrator.setLightMultiplier(1.f);
}

TEST_F(McDirectLight, IdenticalLightsDrawDifferentPoints)
{
	build();
	discLight_t a(point3d_t(0.f, 0.f, 1.f), 0.5f, color_t(1.f), false, 4), b = a;
	integrator.lights = {&a, &b};
	auto rp = passSet({});
	colorPasses_t passes(rp.get());
	renderState_t state = freshState();
	integrator.estimateAllDirectLight(state, rig.hitBelow(0.f, 0.f), up, passes);
	ASSERT_EQ(a.firstS1.size(), 4u);
	ASSERT_EQ(b.firstS1.size(), 4u);
	EXPECT_NE(a.firstS1, b.firstS1);
}

TEST_F(McDirectLight, LightSamplesWithoutDensityLeaveThePassesFinite)
{
	build([&] { rig.floor(0.25f, 0.5f, mat); });  // blocks some samples of the disc
	auto rp = passSet({intPassDiffuse, intPassDiffuseNoShadow, intPassShadow});
	discLight_t light(point3d_t(0.f, 0.f, 1.f), 0.5f, color_t(1.f), true, 16);
	light.forcedPdf = 0.f;
	integrator.lights = {&light};
	colorPasses_t passes(rp.get());
	passes.reset_colors();
	renderState_t state = freshState();
	const color_t col = integrator.estimateAllDirectLight(state, rig.hitBelow(0.f, 0.f, -10.f), up, passes);
	EXPECT_TRUE(std::isfinite(col.R));
	for(intPassTypes_t t : {intPassDiffuse, intPassDiffuseNoShadow, intPassShadow})
	{
		const colorA_t c = passes(t);
		EXPECT_TRUE(std::isfinite(c.R) && std::isfinite(c.A)) << t;
	}
}

// ---- A whole render through the test plug-ins ------------------------------------------------

struct renderResult_t
{
	std::vector<float> image;
	bool ok = false;
};

// Renders a 16 x 16 view of the floor lit by a point light at lightPos, with an optional wall
// x = -1 between the light and the right part of the floor.
struct renderOptions_t
{
	std::string lightSampling = "all";
	bool ambientOcclusion = false;
};

renderResult_t renderFloor(const point3d_t& lightPos, bool wall, bool castShadows, int threads,
                           const renderOptions_t& options = renderOptions_t())
{
	renderResult_t result;
	const int n = 16;
	result.image.assign(static_cast<std::size_t>(n * n * 4), -1.f);
	mcRig_t rig;
	rig.requirePlugin();
	if(::testing::Test::HasFatalFailure()) return result;
	material_t* mat = rig.lambert("floor", kRho);
	paraMap_t lp;
	lp["type"] = std::string("test_point");
	lp["from"] = lightPos;
	lp["color"] = colorA_t(1.f, 1.f, 1.f, 1.f);
	lp["power"] = 2.f;
	lp["cast_shadows"] = castShadows;
	light_t* light = rig.env.createLight("lamp", lp);
	paraMap_t ip;
	ip["type"] = std::string("test_directlight");
	ip["light_sampling"] = options.lightSampling;
	ip["do_AO"] = options.ambientOcclusion;
	ip["AO_samples"] = 16;
	ip["AO_distance"] = 2.f;
	ip["AO_color"] = colorA_t(0.1f, 0.1f, 0.1f, 1.f);
	paraMap_t vp;
	vp["type"] = std::string("test_clearvolume");
	if(!mat || !light || !rig.env.createIntegrator("dl", ip) || !rig.env.createIntegrator("vol", vp)) return result;
	rig.scene.addLight(light);
	rig.env.addCamera("cam", new downCamera_t(n));

	EXPECT_TRUE(rig.scene.startGeometry());
	rig.floor(10.f, 0.f, mat);
	// Seen edge-on by the camera (its rays run parallel to it), so only its shadow shows.
	if(wall)
		rig.quad(point3d_t(-1.f, -10.f, 0.05f), point3d_t(-1.f, 10.f, 0.05f), point3d_t(-1.f, 10.f, 1.f),
		         point3d_t(-1.f, -10.f, 1.f), mat);
	EXPECT_TRUE(rig.scene.endGeometry());

	memoryIO_t output(n, n, result.image.data());
	paraMap_t rp = renderSettings(n);
	rp["threads"] = threads;
	rp["tile_size"] = 4;
	if(!rig.env.setupScene(rig.scene, rp, output)) return result;
	std::unique_ptr<imageFilm_t> film(rig.scene.getImageFilm());
	result.ok = rig.scene.render();
	rig.scene.setImageFilm(nullptr);
	return result;
}

float expectedPixel(const point3d_t& lightPos, int i, int j)
{
	const point3d_t p(downCamera_t::worldX(i + 0.5f), downCamera_t::worldX(j + 0.5f), 0.f);
	return pointLightRadiance(lightPos, p, 2.f);
}

TEST(McDirectLightRender, LambertFloorUnderAPointLightMatchesTheClosedFormPerPixel)
{
	const point3d_t lightPos(0.3f, -0.2f, 1.f);
	const renderResult_t r = renderFloor(lightPos, false, true, 1);
	ASSERT_TRUE(r.ok);
	for(int j = 0; j < 16; ++j)
		for(int i = 0; i < 16; ++i)
		{
			const float* px = &r.image[static_cast<std::size_t>((j * 16 + i) * 4)];
			const float expected = expectedPixel(lightPos, i, j);
			// One sample at the pixel centre, box filter of one pixel: float rounding only.
			ASSERT_NEAR(px[0], expected, 2e-5f * expected) << i << ", " << j;
			ASSERT_EQ(px[0], px[1]);
			ASSERT_EQ(px[3], 1.f);
		}
}

TEST(McDirectLightRender, WallShadowsTheFarSideUnlessTheLightCastsNone)
{
	// Light left of the wall x = -1 (which spans z 0.05 to 1): floor points with x > -0.94 see the
	// light only through the wall; points with x < -1 see it directly.
	const point3d_t lightPos(-1.5f, 0.f, 0.5f);
	const renderResult_t shadowed = renderFloor(lightPos, true, true, 1);
	const renderResult_t unshadowed = renderFloor(lightPos, true, false, 1);
	ASSERT_TRUE(shadowed.ok);
	ASSERT_TRUE(unshadowed.ok);
	for(int j = 0; j < 16; ++j)
		for(int i = 0; i < 16; ++i)
		{
			const float x = downCamera_t::worldX(i + 0.5f);
			const std::size_t at = static_cast<std::size_t>((j * 16 + i) * 4);
			const float expected = expectedPixel(lightPos, i, j);
			if(x > -0.9f)
			{
				EXPECT_EQ(shadowed.image[at], 0.f) << i << ", " << j;
			}
			else if(x < -1.f)
			{
				EXPECT_NEAR(shadowed.image[at], expected, 2e-5f * expected) << i << ", " << j;
			}
			EXPECT_NEAR(unshadowed.image[at], expected, 2e-5f * expected) << i << ", " << j;
		}
}

// Every sample's numbers depend on its pixel and sample index only, so the thread count must not
// change a single value: with all lights, with one light picked per sample (each thread advancing
// its own counter) and with ambient occlusion on top.
TEST(McDirectLightRenderThreads, FourThreadsRenderTheSameImageAsOne)
{
	const point3d_t lightPos(0.5f, 0.5f, 0.8f);
	renderOptions_t one, occlusion;
	one.lightSampling = "one";
	occlusion.ambientOcclusion = true;
	for(const renderOptions_t& options : {renderOptions_t(), one, occlusion})
	{
		const renderResult_t single = renderFloor(lightPos, true, true, 1, options);
		const renderResult_t four = renderFloor(lightPos, true, true, 4, options);
		ASSERT_TRUE(single.ok);
		ASSERT_TRUE(four.ok);
		EXPECT_EQ(single.image, four.image) << options.lightSampling << " " << options.ambientOcclusion;
	}
	// A single light picked per sample and weighted by the count of one is all the lights.
	EXPECT_EQ(renderFloor(lightPos, true, true, 1, one).image, renderFloor(lightPos, true, true, 1).image);
}

} // namespace
