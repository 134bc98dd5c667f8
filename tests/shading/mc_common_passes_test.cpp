// The common render passes of a hit: masks, wireframe, material and index colours, the summed
// passes, the sampling factor and the ray-differential passes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mc_test_support.h"

using namespace tavrosa;
using namespace mctest;

namespace {

class McCommonPasses : public ::testing::Test
{
protected:
	void SetUp() override
	{
		material.setFlags(bsdfDiffuse | bsdfReflect);
		material.setMaterialIndex(5);
		material.setSamplingFactor(2.5f);
		rig.begin();
		rig.floor(1.f, 0.f, &material, 3);  // object index 3; triangles split along the diagonal x = y
		rig.end();
	}
	// The passes of a hit at (x, y) for a camera ray straight down.
	colorPasses_t passesAt(const renderPasses_t& rp, float x, float y, const diffRay_t* withRay = nullptr)
	{
		colorPasses_t passes(&rp);
		passes.reset_colors();
		diffRay_t ray(point3d_t(x, y, 5.f), vector3d_t(0.f, 0.f, -1.f));
		if(withRay) ray = *withRay;
		surfacePoint_t sp;
		EXPECT_TRUE(rig.scene.intersect(ray, sp));
		renderState_t state = freshState();
		integrator.generateCommonRenderPasses(passes, state, sp, ray);
		return passes;
	}

	mcRig_t rig;
	scriptedMaterial_t material;
	probeMC_t integrator{&rig.scene};
};

void expectColor(const colorA_t& c, float r, float g, float b, float a, const char* what, float tol = 1e-6f)
{
	EXPECT_NEAR(c.R, r, tol) << what;
	EXPECT_NEAR(c.G, g, tol) << what;
	EXPECT_NEAR(c.B, b, tol) << what;
	EXPECT_NEAR(c.A, a, tol) << what;
}

TEST_F(McCommonPasses, MasksAreWhiteOnlyForAnExactIndexMatch)
{
	struct
	{
		float objMask, matMask;
		bool objWhite, matWhite;
	} cases[] = {{3.f, 5.f, true, true}, {4.f, 5.f, false, true}, {3.f, 5.0001f, true, false}};
	for(const auto& c : cases)
	{
		auto rp = passSet({intPassObjIndexMask, intPassMatIndexMask});
		rp->set_pass_mask_obj_index(c.objMask);
		rp->set_pass_mask_mat_index(c.matMask);
		colorPasses_t initial(rp.get());
		initial.reset_colors();
		colorPasses_t passes = passesAt(*rp, 0.5f, -0.5f);
		const colorA_t obj = passes(intPassObjIndexMask), mat = passes(intPassMatIndexMask);
		const colorA_t objStart = initial(intPassObjIndexMask), matStart = initial(intPassMatIndexMask);
		const colorA_t objWant = c.objWhite ? colorA_t(1.f) : objStart;
		const colorA_t matWant = c.matWhite ? colorA_t(1.f) : matStart;
		expectColor(obj, objWant.R, objWant.G, objWant.B, objWant.A, "object mask");
		expectColor(mat, matWant.R, matWant.G, matWant.B, matWant.A, "material mask");
	}
}

TEST_F(McCommonPasses, MaskAllAddsTheShadowMask)
{
	auto rp = passSet({intPassObjIndexMask, intPassObjIndexMaskShadow, intPassObjIndexMaskAll});
	rp->set_pass_mask_obj_index(3.f);
	colorPasses_t passes(rp.get());
	passes.reset_colors();
	passes(intPassObjIndexMaskShadow) = colorA_t(0.25f);
	surfacePoint_t sp = rig.hitBelow(0.5f, -0.5f);
	renderState_t state = freshState();
	integrator.generateCommonRenderPasses(passes, state, sp, diffRay_t());
	expectColor(passes(intPassObjIndexMaskAll), 1.25f, 1.25f, 1.25f, 1.25f, "mask all");
}

// The pass follows the material's wireframe settings from the hit's edge distance e (the
// triangle's own measure, about 0.56 at (0.5, -0.5)); (0, 0) lies on the diagonal edge.
TEST_F(McCommonPasses, WireframeWithinTheThicknessOfAnEdge)
{
	const color_t wire(0.2f, 0.4f, 0.8f);
	const float e = rig.hitBelow(0.5f, -0.5f).getDistToNearestEdge();
	ASSERT_GT(e, 0.4f);
	ASSERT_LT(e, 0.7f);
	struct
	{
		float x, y, thickness, exponent, h;
	} cases[] = {
	    {0.5f, -0.5f, 0.f, 0.f, 0.f},                                   // no thickness
	    {0.5f, -0.5f, 0.9f * e, 0.f, 0.f},                              // farther from every edge
	    {0.5f, -0.5f, e, 0.f, 1.f},                                     // at the thickness: full colour
	    {0.5f, -0.5f, 1.f, 2.f, (1.f - e) * (1.f - e)},                 // ((w - e) / w)^2
	    {0.f, 0.f, 0.3f, 2.f, 1.f},                                     // on the edge
	};
	auto rp = passSet({intPassDebugWireframe});
	for(const auto& c : cases)
	{
		material.setWireFrame(c.thickness, c.exponent, wire);
		const colorA_t got = passesAt(*rp, c.x, c.y)(intPassDebugWireframe);
		// Edge distances come from barycentric weights: float rounding around 1e-6.
		expectColor(got, c.h * wire.R, c.h * wire.G, c.h * wire.B, c.h, "wire", 1e-5f);
	}

	// A primitive without edges (a sphere's hit record) is infinitely far from any edge.
	material.setWireFrame(0.5f, 0.f, wire);
	colorPasses_t passes(rp.get());
	passes.reset_colors();
	surfacePoint_t sp = rig.hitBelow(0.5f, -0.5f);
	sp.hitData.edge1 = sp.hitData.edge2 = nullptr;
	renderState_t state = freshState();
	integrator.generateCommonRenderPasses(passes, state, sp, diffRay_t());
	expectColor(passes(intPassDebugWireframe), 0, 0, 0, 0, "no edges");
}

TEST_F(McCommonPasses, IndexColoursSamplingFactorAndGeometry)
{
	auto rp = passSet({intPassObjIndexAbs, intPassMatIndexAbs, intPassMatIndexNorm, intPassDebugSamplingFactor,
	                   intPassDebugNormalGeom, intPassDebugUV, intPassAdvDiffuseColor});
	colorPasses_t passes = passesAt(*rp, 0.5f, -0.5f);
	expectColor(passes(intPassObjIndexAbs), 3, 3, 3, 1, "object index");
	expectColor(passes(intPassMatIndexAbs), 5, 5, 5, 1, "material index");
	const float norm = 5.f / material_t::getHighestMaterialIndex();
	expectColor(passes(intPassMatIndexNorm), norm, norm, norm, 1, "normalised material index");
	expectColor(passes(intPassDebugSamplingFactor), 2.5f, 2.5f, 2.5f, 2.5f, "sampling factor");
	expectColor(passes(intPassDebugNormalGeom), 0.5f, 0.5f, 1.f, 1, "geometric normal +z");
	// U runs from 0 at x = -1 to 1 at x = 1, V likewise along y.
	expectColor(passes(intPassDebugUV), 0.75f, 0.25f, 0, 1, "uv", 1e-5f);
	expectColor(passes(intPassAdvDiffuseColor), 0, 0, 0, 1, "the scripted material has no colour");
}

TEST_F(McCommonPasses, SummedPassesAddTheirComponentsAndAreLeftAloneWhenNotRendered)
{
	auto rp = passSet({intPassReflect, intPassAdvReflect, intPassAdvGlossy, intPassAdvGlossyIndirect,
	                   intPassRefract, intPassAdvRefract, intPassAdvTrans, intPassAdvTransIndirect});
	colorPasses_t passes(rp.get());
	passes.reset_colors();
	passes(intPassAdvReflect) = colorA_t(0.1f, 0.f, 0.f, 1.f);
	passes(intPassAdvGlossy) = colorA_t(0.f, 0.2f, 0.f, 1.f);
	passes(intPassAdvGlossyIndirect) = colorA_t(0.f, 0.f, 0.3f, 1.f);
	passes(intPassAdvRefract) = colorA_t(1.f, 0.f, 0.f, 0.f);
	passes(intPassAdvTrans) = colorA_t(1.f, 0.f, 0.f, 0.f);
	passes(intPassAdvTransIndirect) = colorA_t(1.f, 0.f, 0.f, 0.5f);
	surfacePoint_t sp = rig.hitBelow(0.5f, -0.5f);
	renderState_t state = freshState();
	integrator.generateCommonRenderPasses(passes, state, sp, diffRay_t());
	expectColor(passes(intPassReflect), 0.1f, 0.2f, 0.3f, 3.f, "reflect");
	expectColor(passes(intPassRefract), 3.f, 0.f, 0.f, 0.5f, "refract");

	// Without "reflect" in the render its components stay as they are.
	auto rp2 = passSet({intPassAdvReflect, intPassAdvGlossy});
	colorPasses_t other(rp2.get());
	other(intPassAdvReflect) = colorA_t(0.1f, 0.2f, 0.3f, 0.4f);
	integrator.generateCommonRenderPasses(other, state, sp, diffRay_t());
	expectColor(other(intPassAdvReflect), 0.1f, 0.2f, 0.3f, 0.4f, "untouched");
}

TEST_F(McCommonPasses, DifferentialPassesWithAndWithoutDifferentials)
{
	auto rp = passSet({intPassDebugDPLengths, intPassDebugDPdX, intPassDebugDPdY, intPassDebugDPdXY,
	                   intPassDebugDUdXDVdX, intPassDebugDUdYDVdY, intPassDebugDUdXYDVdXY});
	{
		colorPasses_t passes = passesAt(*rp, 0.f, 0.5f);
		expectColor(passes(intPassDebugDPLengths), 0, 0, 0, 1, "lengths");
		for(intPassTypes_t t : {intPassDebugDPdX, intPassDebugDPdY, intPassDebugDPdXY})
			expectColor(passes(t), 0.5f, 0.5f, 0.5f, 1, "position");
		for(intPassTypes_t t : {intPassDebugDUdXDVdX, intPassDebugDUdYDVdY, intPassDebugDUdXYDVdXY})
			expectColor(passes(t), 0.5f, 0.5f, 0.f, 1, "texture");
	}
	{
		// Neighbour rays that hit 0.01 to the right and 0.01 towards -y: on this floor U grows by
		// 0.5 per unit of x and V by 0.5 per unit of y.
		diffRay_t ray(point3d_t(0.f, 0.5f, 5.f), vector3d_t(0.f, 0.f, -1.f));
		ray.hasDifferentials = true;
		ray.xFrom = ray.yFrom = ray.from;
		ray.xDir = vector3d_t(0.01f, 0.f, -5.f);
		ray.xDir.normalize();
		ray.yDir = vector3d_t(0.f, -0.01f, -5.f);
		ray.yDir.normalize();
		colorPasses_t passes = passesAt(*rp, 0.f, 0.5f, &ray);
		// Float rounding of the plane intersection and the barycentric texture coordinates.
		const float tol = 2e-6f;
		expectColor(passes(intPassDebugDPLengths), 0.01f, 0.01f, 0, 1, "lengths", tol);
		expectColor(passes(intPassDebugDPdX), 0.505f, 0.5f, 0.5f, 1, "dPdx", tol);
		expectColor(passes(intPassDebugDPdY), 0.5f, 0.495f, 0.5f, 1, "dPdy", tol);
		expectColor(passes(intPassDebugDPdXY), 0.505f, 0.495f, 0.5f, 1, "dPdxy", tol);
		expectColor(passes(intPassDebugDUdXDVdX), 0.5025f, 0.5f, 0, 1, "du dv along x", tol);
		expectColor(passes(intPassDebugDUdYDVdY), 0.5f, 0.4975f, 0, 1, "du dv along y", tol);
		expectColor(passes(intPassDebugDUdXYDVdXY), 0.5025f, 0.4975f, 0, 1, "du dv along both", tol);
	}
}

} // namespace
