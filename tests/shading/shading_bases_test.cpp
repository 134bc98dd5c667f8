// The shading records and the neutral defaults of the material, light, camera and integrator bases.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/shading/background.h"
#include "core/shading/camera.h"
#include "core/shading/integrator.h"
#include "core/shading/light.h"
#include "core/shading/material.h"
#include "core/shading/surface.h"

using namespace tavrosa;

namespace {

// A material whose one-direction sample is a fixed mirror with a given pdf and colour.
class fixedMaterial_t : public material_t
{
public:
	explicit fixedMaterial_t(float p = 1.f, color_t c = color_t(0.5f)) : pdfValue(p), col(c) {}
	// The flags reported here are the ones stored by setFlags, which lets the reflectivity test
	// turn the mirror into a diffuse reflector without touching sample.
	void prepareBSDF(renderState_t&, const surfacePoint_t&, unsigned& flags) const override { flags = bsdfFlags; }
	color_t evalBSDF(const renderState_t&, const surfacePoint_t&, const vector3d_t&, const vector3d_t&, unsigned,
	                 bool) const override
	{
		return col;
	}
	color_t sample(const renderState_t&, const surfacePoint_t& sp, const vector3d_t& wo, vector3d_t& wi,
	               sample_t& s, float& W) const override
	{
		wi = vector3d_t(wo).reflect(sp.N);
		s.pdf = pdfValue;
		// The sampled flags are fixed, whatever flags the caller asked for in s.
		s.sampledFlags = bsdfSpecular | bsdfReflect;
		W = 1.f;
		return col;
	}
	void setFlags(unsigned f) { bsdfFlags = f; }
	void setWireFrame(float thickness, float exponent, color_t c)
	{
		wireFrameThickness = thickness;
		wireFrameExponent = exponent;
		wireFrameColor = c;
	}
	float pdfValue;
	color_t col;
};

// Shading and geometric normal agree and point along +z, so the z of a unit direction is its
// cosine to the normal. The hit data keeps its defaults.
surfacePoint_t upFacingPoint()
{
	surfacePoint_t sp;
	sp.N = normal_t(0, 0, 1);
	sp.Ng = normal_t(0, 0, 1);
	sp.NU = vector3d_t(1, 0, 0);
	sp.NV = vector3d_t(0, 1, 0);
	return sp;
}

// Every ray leaves from the camera position along camZ, whatever the screen coordinates. The
// accessors open the base's protected frame to the test.
class pinhole_t : public camera_t
{
public:
	using camera_t::camera_t;
	// Does nothing, so the axes the test reads are those built by the base constructor.
	void setAxis(const vector3d_t&, const vector3d_t&, const vector3d_t&) override {}
	ray_t generateRay(float, float, float, float, float& wt) const override
	{
		ray_t r(position, camZ);
		setClipDistances(r);
		wt = 1.f;
		return r;
	}
	point3d_t pointToScreen(const point3d_t& p) const override { return p; }
	vector3d_t x() const { return camX; }
	vector3d_t y() const { return camY; }
	vector3d_t z() const { return camZ; }
	float aspect() const { return aspect_ratio; }
};

} // namespace

TEST(SurfaceRecords, DistanceToTheNearestEdge)
{
	surfacePoint_t sp;
	EXPECT_EQ(sp.getDistToNearestEdge(), std::numeric_limits<float>::infinity()) << "no edges: a sphere hit";
	const vector3d_t e1(2, 0, 0), e2(0, 4, 0);
	// The hit data stores pointers, so both edge vectors must outlive every distance query on sp.
	sp.hitData.edge1 = &e1;
	sp.hitData.edge2 = &e2;
	sp.hitData.b0 = 0.5f;
	sp.hitData.b1 = 0.5f;
	sp.hitData.b2 = 0.f;
	EXPECT_EQ(sp.getDistToNearestEdge(), 0.f) << "on edge a-b";
	// The three candidates come to 0.6, 0.4 and about 1.34, and the smallest is returned.
	sp.hitData.b0 = 0.6f;
	sp.hitData.b1 = 0.3f;
	sp.hitData.b2 = 0.1f;
	// min(2 x 0.3, 4 x 0.1, |(2, 4, 0)| x 0.5 x 0.6)
	EXPECT_FLOAT_EQ(sp.getDistToNearestEdge(), 0.4f);
}

TEST(SurfaceRecords, RenderStateDefaults)
{
	random_t rnd(7);
	renderState_t state(&rnd);
	EXPECT_EQ(state.random, &rnd);
	EXPECT_EQ(state.rayDepth, 0);
	EXPECT_EQ(state.splitFactor, 1);
	EXPECT_TRUE(state.dispersionAllowed);
	EXPECT_EQ(state.materialScratch, nullptr);
	// Each field gets a value other than its default, so the checks below can tell a reset field
	// from one left alone.
	state.rayDepth = 4;
	state.splitFactor = 3;
	state.decorrelation1 = 0.5f;
	state.dispersionAllowed = false;
	state.sampleIndex = 17;
	state.time = 0.25f;
	state.wavelength = 0.75f;
	// Depth, split factor, decorrelation and the dispersion switch go back to neutral, while the
	// sample's number, time and wavelength must survive the call.
	state.setDefaults();
	EXPECT_EQ(state.rayDepth, 0);
	EXPECT_EQ(state.splitFactor, 1);
	EXPECT_EQ(state.decorrelation1, 0.f);
	EXPECT_TRUE(state.dispersionAllowed);
	EXPECT_EQ(state.sampleIndex, 17);
	EXPECT_EQ(state.time, 0.25f);
	EXPECT_EQ(state.wavelength, 0.75f);
	const float x = rnd();
	EXPECT_GE(x, 0.f);
	EXPECT_LT(x, 1.f);
}

TEST(MaterialBase, DefaultsAndIndices)
{
	{
		// Destroying a material resets the index counters. Without this throwaway one, a and b
		// would get automatic numbers that depend on the materials earlier tests created in the
		// same process.
		fixedMaterial_t reset;
	}
	fixedMaterial_t a, b;
	EXPECT_EQ(a.getAutoMaterialIndexNumber().R, 1.f);
	EXPECT_EQ(b.getAutoMaterialIndexNumber().R, 2.f);
	const color_t c = a.getAutoMaterialIndexColor();
	EXPECT_GE(c.R + c.G + c.B, 0.5f);
	EXPECT_EQ(a.getVisibility(), visNormal);
	EXPECT_TRUE(a.getReceiveShadows());
	EXPECT_FALSE(a.isTransparent());
	EXPECT_FLOAT_EQ(a.getMatIOR(), 1.5f);
	renderState_t state;
	surfacePoint_t sp = upFacingPoint();
	EXPECT_TRUE(a.getTransparency(state, sp, vector3d_t(0, 0, 1)).isBlack());
	EXPECT_EQ(a.getAlpha(state, sp, vector3d_t(0, 0, 1)), 1.f);
	a.setMaterialIndex(2);
	// The highest index becomes 5, and a's index is normalised by it: 2 / 5 = 0.4.
	b.setMaterialIndex(5);
	EXPECT_FLOAT_EQ(a.getNormMaterialIndex(), 0.4f);
	{
		// Its destruction drops the highest index back to 1 although b still lives with index 5,
		// so b then normalises to 5 / 1 = 5.
		fixedMaterial_t gone;
	}
	EXPECT_FLOAT_EQ(b.getNormMaterialIndex(), 5.f) << "any destruction resets the highest index";
}

TEST(MaterialBase, ClaySampleIsCosineWeightedAroundTheFacingNormal)
{
	fixedMaterial_t m;
	renderState_t state;
	surfacePoint_t sp = upFacingPoint();
	// Both ends of the range are included: 0 gives a grazing direction and 1 gives the normal
	// itself.
	for (float s1 : {0.f, 0.3f, 0.99f, 1.f})
	{
		sample_t s(s1, 0.37f);
		vector3d_t wi;
		float W = 0.f;
		const color_t c = m.sampleClay(state, sp, vector3d_t(0, 0, 1), wi, s, W);
		// Clay is white, whatever colour the material has (0.5 here).
		EXPECT_EQ(c.R, 1.f);
		// The fast sine errs by about 1e-3, which bends the direction by as much.
		EXPECT_NEAR(wi.z, std::sqrt(s1), 2e-3f);
		// The pdf is the plain cosine, without a division by pi. For s1 = 0.3 both are about
		// 0.548.
		EXPECT_NEAR(s.pdf, std::fabs(wi.z), 1e-6f);
	}
	// Seen from below, the normal flips and the sample goes down.
	sample_t s(0.5f, 0.1f);
	vector3d_t wi;
	float W;
	m.sampleClay(state, sp, vector3d_t(0, 0, -1), wi, s, W);
	EXPECT_LT(wi.z, 0.f);
}

TEST(MaterialBase, PhotonScatteringAndReflectivity)
{
	renderState_t state;
	surfacePoint_t sp = upFacingPoint();
	vector3d_t wo;
	{
		fixedMaterial_t dim(1e-6f);
		// With s3 at 0 the survival draw is as favourable as it can be, so the refusal must come
		// from the pdf.
		pSample_t s(0.5f, 0.5f, 0.f, bsdfAll, color_t(1.f));
		EXPECT_FALSE(dim.scatterPhoton(state, sp, vector3d_t(0, 0, 1), wo, s)) << "pdf at the threshold dies";
	}
	{
		fixedMaterial_t full(1.f, color_t(1.f));
		// A white surface takes no energy from the photon, so even the largest s3 must let it
		// through, with its blue still at 0.8.
		pSample_t s(0.5f, 0.5f, 1.f, bsdfAll, color_t(0.2f, 0.4f, 0.8f));
		ASSERT_TRUE(full.scatterPhoton(state, sp, vector3d_t(0, 0, 1), wo, s)) << "s3 = 1 still survives";
		EXPECT_FLOAT_EQ(s.scatteredColor.B, 0.8f);
	}
	{
		fixedMaterial_t black(1.f, color_t(1.f));
		pSample_t s(0.5f, 0.5f, 0.f, bsdfAll, color_t(0.f));
		EXPECT_FALSE(black.scatterPhoton(state, sp, vector3d_t(0, 0, 1), wo, s)) << "no energy, no photon";
	}
	fixedMaterial_t m(1.f, color_t(0.5f));
	m.setFlags(bsdfDiffuse | bsdfReflect);
	// The material does have the diffuse flag, but a request must also name a side, reflection or
	// transmission, to get anything.
	EXPECT_TRUE(m.getReflectivity(state, sp, bsdfDiffuse).isBlack()) << "no reflect or transmit bit asked";
	// Each mirror sample returns 0.5 with pdf and weight 1, so the average is 0.5 however many are
	// taken.
	EXPECT_FLOAT_EQ(m.getReflectivity(state, sp, bsdfReflect).G, 0.5f);
}

TEST(MaterialBase, WireFrameNearEdges)
{
	fixedMaterial_t m;
	// The two edges have unit length, so the barycentric weights read directly as distances: 0.45,
	// 0.05 and about 0.35 for the third edge.
	const vector3d_t e1(1, 0, 0), e2(0, 1, 0);
	surfacePoint_t sp;
	sp.hitData.edge1 = &e1;
	sp.hitData.edge2 = &e2;
	sp.hitData.b0 = 0.5f;
	sp.hitData.b1 = 0.45f;
	sp.hitData.b2 = 0.05f; // 0.05 from edge a-b
	struct Case
	{
		const char* what;
		// The expected factor is the amount times the fall-off (1 - distance / thickness) ^
		// exponent. With thickness 0.1 and exponent 1 that is 0.8 x (1 - 0.05 / 0.1) = 0.4.
		float thickness, exponent, amount, expectedFactor;
	} cases[] = {
	    {"no exponent: full amount within the thickness", 0.1f, 0.f, 0.8f, 0.8f},
	    {"exactly at the thickness still counts", 0.05f, 0.f, 0.8f, 0.8f},
	    {"beyond the thickness nothing", 0.04f, 0.f, 0.8f, 0.f},
	    {"exponent 1: linear fall-off", 0.1f, 1.f, 0.8f, 0.4f},
	    {"no amount nothing", 0.1f, 0.f, 0.f, 0.f},
	};
	for (const Case& c : cases)
	{
		m.setWireFrame(c.thickness, c.exponent, color_t(1.f, 0.f, 0.f));
		float v = 1.f;
		m.applyWireFrame(v, c.amount, sp);
		EXPECT_NEAR(v, 1.f - c.expectedFactor, 1e-5f) << c.what;
		colorA_t col(0.f, 0.f, 1.f, 1.f);
		m.applyWireFrame(col, c.amount, sp);
		if (c.expectedFactor > 0.f)
		{
			// The amount counts twice here: it scales the wire colour and is also part of the
			// blend factor. The first case gives 0.8 x 0.8 = 0.64 in red, while blue fades to 0.2.
			EXPECT_NEAR(col.R, c.amount * c.expectedFactor, 1e-5f) << c.what;
			EXPECT_NEAR(col.B, 1.f - c.expectedFactor, 1e-5f) << c.what;
			// Where the wire applies, alpha is replaced by the factor. Outside it alpha keeps its
			// 1, hence the separate branch.
			EXPECT_NEAR(col.A, c.expectedFactor, 1e-5f) << c.what;
		}
		else EXPECT_EQ(col.A, 1.f) << c.what;
	}
	surfacePoint_t sphereHit; // no edges: wireframe never applies
	float v = 1.f;
	m.setWireFrame(1.f, 0.f, color_t(1.f));
	m.applyWireFrame(v, 1.f, sphereHit);
	EXPECT_EQ(v, 1.f);
}

TEST(CameraBase, FrameAndClipDistances)
{
	// The third argument is a point, not a direction: up is (0, 1, 1) - (0, 1, 0) = (0, 0, 1).
	// Viewing runs from the position to the second point, and camY comes out opposite to up.
	pinhole_t cam(point3d_t(0, 1, 0), point3d_t(0, 0, 0), point3d_t(0, 1, 1), 320, 200, 1.f, 0.f, -1.f);
	EXPECT_EQ(cam.z(), vector3d_t(0, -1, 0));
	EXPECT_EQ(cam.x(), vector3d_t(-1, 0, 0));
	EXPECT_EQ(cam.y(), vector3d_t(0, 0, -1));
	// Height over width times the pixel aspect: 200 / 320 x 1 = 0.625.
	EXPECT_FLOAT_EQ(cam.aspect(), 0.625f);
	float wt;
	const ray_t r = cam.generateRay(0, 0, 0.5f, 0.5f, wt);
	EXPECT_EQ(r.tmin, 0.f);
	EXPECT_EQ(r.tmax, -1.f) << "a negative far clip leaves the ray unbounded";
	EXPECT_EQ(cam.getFarClip(), -1.f);
	// Recognisable values show that a refused projection leaves its outputs alone: 7 + 8 + 9 = 24.
	float u = 7, v = 8, pdf = 9;
	EXPECT_FALSE(cam.project(r, 0, 0, u, v, pdf));
	EXPECT_EQ(u + v + pdf, 24.f);
	EXPECT_FALSE(cam.sampleLense());
}

TEST(IntegratorBase, NeutralDefaults)
{
	// Overrides integrate and nothing else, so the calls below reach the inherited defaults. The
	// base render gives up with false, which is why a null film will do.
	struct surf_t : surfaceIntegrator_t
	{
		colorA_t integrate(renderState_t&, diffRay_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
	} integ;
	EXPECT_FALSE(integ.render(0, nullptr));
	EXPECT_TRUE(integ.preprocess());
	EXPECT_EQ(integ.integratorType(), integrator_t::SURFACE);
	EXPECT_EQ(integ.getName(), "");
}
