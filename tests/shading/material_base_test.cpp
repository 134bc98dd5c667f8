// The material base: reproducible automatic index colours, the class-wide highest values, volume
// handlers, wireframe blending of colours, the reflectivity estimate's samples, and what each
// visibility code means to camera and shadow rays in a scene.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/geometry/scene.h"
#include "core/shading/material.h"
#include "core/shading/volume.h"

using namespace tavrosa;

namespace {

// Records every one-direction sample request; answers colour col with weight 2.
class probeMaterial_t : public material_t
{
public:
	// The defaults give an ordinary visible diffuse reflector; tests pass other values to vary
	// visibility or the flags that getReflectivity checks.
	explicit probeMaterial_t(visibility_t v = visNormal, unsigned flags = bsdfDiffuse | bsdfReflect)
	{
		visibility = v;
		bsdfFlags = flags;
	}
	void prepareBSDF(renderState_t&, const surfacePoint_t&, unsigned& f) const override { f = bsdfFlags; }
	color_t evalBSDF(const renderState_t&, const surfacePoint_t&, const vector3d_t&, const vector3d_t&, unsigned,
	                 bool) const override
	{
		return col;
	}
	color_t sample(const renderState_t&, const surfacePoint_t&, const vector3d_t& wo, vector3d_t& wi, sample_t& s,
	               float& W) const override
	{
		// The request is stored before any output is written, so the record shows the pdf, flags
		// and weight as the caller passed them in.
		calls.push_back({wo, s.s1, s.s2, s.flags, s.pdf, s.sampledFlags, s.reverse, W});
		wi = wo;
		W = 2.f;
		s.pdf = 1.f;
		return col;
	}
	// Keeps only the pointers, so the handlers must outlive their use through this material.
	void setVolumes(const volumeHandler_t* in, const volumeHandler_t* out)
	{
		volumeInside = in;
		volumeOutside = out;
	}
	void setWireFrame(float thickness, float exponent, color_t c)
	{
		wireFrameThickness = thickness;
		wireFrameExponent = exponent;
		wireFrameColor = c;
	}
	struct call_t
	{
		vector3d_t wo;
		float s1, s2;
		unsigned flags;
		float pdfIn;
		unsigned sampledIn;
		bool reverse;
		float WIn;
	};
	// Mutable because sample is const yet has to append to the log.
	mutable std::vector<call_t> calls;
	color_t col{0.25f, 0.5f, 0.75f};
};

class clearVolume_t : public volumeHandler_t
{
public:
	bool transmittance(const renderState_t&, const ray_t&, color_t& c) const override
	{
		c = color_t(1.f);
		return true;
	}
};

// A scene whose trees can be built without camera, film and integrators.
class treeScene_t : public scene_t
{
public:
	treeScene_t() : scene_t(nullptr) {}
	// Makes the tree build callable by itself, after endGeometry and before the first ray.
	bool buildTrees() { return rebuildTrees(); }
};

} // namespace

TEST(MaterialBaseIndex, AutomaticColoursRepeatWithTheNumbering)
{
	auto draw = [] {
		std::vector<material_t*> mats;
		// All six materials exist before any colour is read, so each holds a different number.
		for (int i = 0; i < 6; ++i) mats.push_back(new probeMaterial_t);
		std::vector<color_t> colours;
		for (material_t* m : mats)
		{
			colours.push_back(m->getAutoMaterialIndexColor());
			// Numbers start at 1: the size after the push is 1 for the first material and 6 for
			// the last.
			EXPECT_EQ(m->getAutoMaterialIndexNumber().G, static_cast<float>(colours.size()));
		}
		// Destruction restarts the numbering, which is what lets the second draw begin at 1 again
		// and repeat the colours.
		for (material_t* m : mats) delete m;
		return colours;
	};
	{
		probeMaterial_t restart; // whatever came before, its destruction restarts the numbering
	}
	const std::vector<color_t> first = draw();
	const std::vector<color_t> second = draw();
	for (size_t i = 0; i < first.size(); ++i)
	{
		const color_t& c = first[i];
		EXPECT_EQ(c.R, second[i].R) << i;
		EXPECT_EQ(c.G, second[i].G) << i;
		EXPECT_EQ(c.B, second[i].B) << i;
		EXPECT_GE(c.R + c.G + c.B, 0.5f) << i;
		for (float ch : {c.R, c.G, c.B})
		{
			EXPECT_EQ(ch * 8.f, std::floor(ch * 8.f)) << "a multiple of 0.125";
			EXPECT_LT(ch, 1.f);
		}
	}

	probeMaterial_t a;
	// The copy is made between two ordinary constructions, so a number taken by it would leave a
	// gap before the next material.
	probeMaterial_t copy(a);
	EXPECT_EQ(copy.getAutoMaterialIndexNumber().R, a.getAutoMaterialIndexNumber().R);
	probeMaterial_t next;
	EXPECT_EQ(next.getAutoMaterialIndexNumber().R, a.getAutoMaterialIndexNumber().R + 1.f)
	    << "a copy takes no number of its own";
}

TEST(MaterialBaseIndex, HighestValuesAndNormalisedColours)
{
	probeMaterial_t a, b;
	a.setMaterialIndex(3);
	b.setMaterialIndex(1.5f);
	EXPECT_EQ(material_t::getHighestMaterialIndex(), 3.f);
	// The index is divided by the highest one: 1.5 / 3 = 0.5.
	EXPECT_EQ(b.getNormMaterialIndexColor().B, 0.5f);
	EXPECT_EQ(a.getAbsMaterialIndexColor().R, 3.f);
	a.resetMaterialIndex();
	// The reset puts the class-wide maximum back to 1 without looking at other materials. The
	// index 1.5 of b is now above it, so its normalised value is 1.5 / 1 = 1.5.
	EXPECT_EQ(material_t::getHighestMaterialIndex(), 1.f);
	EXPECT_EQ(b.getNormMaterialIndex(), 1.5f);

	// The maximum sampling factor is shared by the class and never falls, so earlier tests may
	// have raised it; the test works relative to the value it finds.
	const float top = material_t::getHighestSamplingFactor();
	a.setSamplingFactor(top + 2.f);
	EXPECT_EQ(material_t::getHighestSamplingFactor(), top + 2.f);
	b.setSamplingFactor(0.25f);
	EXPECT_EQ(b.getSamplingFactor(), 0.25f);
	{
		probeMaterial_t gone;
	}
	EXPECT_EQ(material_t::getHighestSamplingFactor(), top + 2.f) << "never lowered, not even by a destructor";
}

TEST(MaterialBase, VolumeHandlersAreLookedUpBySide)
{
	probeMaterial_t m;
	EXPECT_EQ(m.getVolumeHandler(true), nullptr);
	EXPECT_EQ(m.getVolumeHandler(false), nullptr);
	clearVolume_t in, out;
	// Two separate handlers are used so that a mix-up of inside and outside would be noticed.
	m.setVolumes(&in, &out);
	EXPECT_EQ(m.getVolumeHandler(true), &in);
	EXPECT_EQ(m.getVolumeHandler(false), &out);
	probeMaterial_t copy(m);
	EXPECT_EQ(copy.getVolumeHandler(true), &in) << "copies share the handlers they do not own";
}

TEST(MaterialBase, WireFrameBlendsColoursAndArrays)
{
	probeMaterial_t m;
	m.setWireFrame(0.1f, 1.f, color_t(0.f, 1.f, 0.f));
	// With unit edges at a right angle, b2 is directly the distance from edge a-b and b1 the
	// distance from edge a-c.
	const vector3d_t e1(1, 0, 0), e2(0, 1, 0);
	surfacePoint_t sp;
	sp.hitData.edge1 = &e1;
	sp.hitData.edge2 = &e2;
	sp.hitData.b0 = 0.5f;
	sp.hitData.b1 = 0.45f;
	sp.hitData.b2 = 0.05f; // 0.05 from edge a-b: f = amount x 0.5
	// At distance 0.05 with thickness 0.1 and exponent 1 the factor is (0.1 - 0.05) / 0.1 = 0.5,
	// and 0.8 x 0.5 = 0.4. The original colour keeps 1 - 0.4 = 0.6 of itself, while green gains
	// 0.8 x 0.4 = 0.32.
	const float amount = 0.8f, f = 0.4f;
	color_t c(1.f, 0.f, 0.5f);
	m.applyWireFrame(c, amount, sp);
	EXPECT_NEAR(c.R, 1.f - f, 1e-6f);
	EXPECT_NEAR(c.G, amount * f, 1e-6f) << "the wire colour enters scaled by amount and factor";
	EXPECT_NEAR(c.B, 0.5f * (1.f - f), 1e-6f);

	color_t pair[2] = {color_t(1.f), color_t(0.f)};
	m.applyWireFrame(pair, amount, sp);
	EXPECT_NEAR(pair[0].R, 1.f - f, 1e-6f);
	EXPECT_NEAR(pair[1].G, amount * f, 1e-6f);
	colorA_t pairA[3] = {colorA_t(1.f), colorA_t(0.f), colorA_t(0.5f)};
	m.applyWireFrame(pairA, amount, sp);
	// Alpha is replaced by the factor, not blended: elements that start from 1 and from 0 both end
	// at 0.4.
	EXPECT_NEAR(pairA[0].A, f, 1e-6f);
	EXPECT_NEAR(pairA[1].A, f, 1e-6f);
	EXPECT_EQ(pairA[2].A, 0.5f) << "only the first two elements";

	// On the edge the factor is the full amount; at the thickness it is 0.
	sp.hitData.b2 = 0.f;
	color_t onEdge(1.f);
	m.applyWireFrame(onEdge, amount, sp);
	EXPECT_NEAR(onEdge.R, 1.f - amount, 1e-6f);
	sp.hitData.b1 = 0.4f;
	sp.hitData.b2 = 0.1f;
	// The weights are shifted to keep their sum at 1 while b2 puts the point exactly one thickness
	// from the edge, where the colour must stay as it was.
	sp.hitData.b0 = 0.5f;
	color_t atThickness(1.f);
	m.applyWireFrame(atThickness, amount, sp);
	EXPECT_NEAR(atThickness.R, 1.f, 1e-6f);
}

TEST(MaterialBase, ReflectivitySamplesTheHemisphere)
{
	// The material and the request below share the transmit bit; without a common reflect or
	// transmit bit no sample would be taken.
	probeMaterial_t m(visNormal, bsdfGlossy | bsdfTransmit);
	renderState_t state;
	surfacePoint_t sp;
	sp.N = normal_t(0, 0, 1);
	sp.Ng = normal_t(0, 0, -1); // the reflectivity frame does not flip with Ng
	sp.NU = vector3d_t(1, 0, 0);
	sp.NV = vector3d_t(0, 1, 0);
	const color_t r = m.getReflectivity(state, sp, bsdfGlossy | bsdfTransmit);
	ASSERT_EQ(m.calls.size(), 16u);
	// Every sample returns col with weight 2.
	EXPECT_FLOAT_EQ(r.R, 0.5f);
	// The result is the mean of colour times weight: 0.75 x 2 = 1.5 here and 0.25 x 2 = 0.5 for
	// red.
	EXPECT_FLOAT_EQ(r.B, 1.5f);
	for (size_t i = 0; i < m.calls.size(); ++i)
	{
		const auto& c = m.calls[i];
		EXPECT_GE(c.wo.z, 0.f) << i;
		// The fast sine and cosine err by about 1e-3, so the direction is unit only that closely.
		EXPECT_NEAR(c.wo * c.wo, 1.f, 4e-3f) << i;
		// u = (i + 0.5) / 16 is the squared cosine of the direction.
		EXPECT_NEAR(c.wo.z, std::sqrt((i + 0.5f) / 16.f), 1e-6f) << i;
		EXPECT_GT(c.s1, 0.f);
		EXPECT_LE(c.s1, 1.f);
		EXPECT_GT(c.s2, 0.f);
		EXPECT_LE(c.s2, 1.f);
		EXPECT_EQ(c.flags, bsdfGlossy | bsdfTransmit);
		EXPECT_EQ(c.pdfIn, 0.f);
		EXPECT_EQ(c.sampledIn, 0u);
		EXPECT_FALSE(c.reverse);
	}
	EXPECT_EQ(m.calls[0].WIn, 0.f) << "the weight starts at 0";
	// Sample 1 has the single digit 1 in base 3, which mirrored about the point gives 1/3.
	EXPECT_FLOAT_EQ(m.calls[1].s1, 1.f / 3.f);
	// The permuted digit gives 3/5 = 0.6, where the plain sequence would give 0.2.
	EXPECT_FLOAT_EQ(m.calls[1].s2, 0.6f) << "digit 1 in base 5 is permuted to 3";

	// The log grows across calls, so it is emptied to show that the next request takes no samples.
	m.calls.clear();
	// Glossy is common to both sides, but that alone is not enough: the request asks for
	// reflection and the material only transmits.
	EXPECT_TRUE(m.getReflectivity(state, sp, bsdfReflect | bsdfGlossy).isBlack()) << "no shared reflect/transmit bit";
	EXPECT_TRUE(m.calls.empty());
}

TEST(MaterialBase, VisibilityCodesInTheScene)
{
	struct Case
	{
		visibility_t vis;
		bool seen, castsShadow;
	} cases[] = {
	    {visNormal, true, true},
	    {visNoShadows, true, false},
	    {visShadowsOnly, false, true},
	    {visInvisible, false, false},
	};
	for (const Case& c : cases)
	{
		// Declared before the scene so that it is destroyed after it; the triangle refers to this
		// material by pointer.
		probeMaterial_t mat(c.vis);
		treeScene_t scene;
		scene.setMode(0);
		// Geometry has to be opened, the mesh opened, filled and closed, and geometry closed again
		// before the trees are built.
		ASSERT_TRUE(scene.startGeometry());
		ASSERT_TRUE(scene.startTriMesh(1, 3, 1, false, false, TRIANGLE_MESH, 1));
		// The triangle lies in the plane z = 2 and covers x = y = 0, since 0 + 0 is below its
		// slanted side x + y = 1. A ray from the origin along +z meets it at distance 2.
		scene.addVertex(point3d_t(-1, -1, 2));
		scene.addVertex(point3d_t(2, -1, 2));
		scene.addVertex(point3d_t(-1, 2, 2));
		ASSERT_TRUE(scene.addTriangle(0, 1, 2, &mat));
		ASSERT_TRUE(scene.endTriMesh());
		ASSERT_TRUE(scene.endGeometry());
		ASSERT_TRUE(scene.buildTrees());

		surfacePoint_t sp;
		EXPECT_EQ(scene.intersect(ray_t(point3d_t(0, 0, 0), vector3d_t(0, 0, 1)), sp), c.seen) << c.vis;
		renderState_t state;
		float obj = 0.f, matIndex = 0.f;
		// The shadow ray's range of 0.01 to 5 contains the hit at distance 2, so only the
		// visibility code can make the answer false.
		EXPECT_EQ(scene.isShadowed(state, ray_t(point3d_t(0, 0, 0), vector3d_t(0, 0, 1), 0.01f, 5.f), obj, matIndex),
		          c.castsShadow)
		    << c.vis;
	}
}
