// Scene objects (automatic index colours, pass indices), the tangent frame and the sphere.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "core/geometry/object3d.h"
#include "core/geometry/sphere.h"
#include "core/shading/surface.h"
#include "vector_expect.h"

using namespace tavrosa;
using tavrosa_test::expectVec;

namespace {

// Adds only a primitive count of zero, so the tests below exercise nothing but the index
// bookkeeping inherited from object3d_t.
struct plainObject_t : public object3d_t
{
	int numPrimitives() const override { return 0; }
};

} // namespace

// The numbering is shared by all objects, so the scopes carry the test: each closing brace
// destroys objects and restarts the count before the next one is built.
TEST(ObjectIndex, AutomaticColoursFollowTheCounter)
{
	// Declared outside the block so that the colour of the first object survives it and can be
	// compared with that of the first object after the restart.
	color_t firstColour;
	{
		plainObject_t reset; // destroying any object restarts the numbering
	}
	{
		plainObject_t a;
		EXPECT_EQ(a.getAutoObjectIndexNumber().R, 1.f);
		firstColour = a.getAutoObjectIndexColor();
		plainObject_t b;
		EXPECT_EQ(b.getAutoObjectIndexNumber().G, 2.f);
		for (const object3d_t* o : {static_cast<object3d_t*>(&a), static_cast<object3d_t*>(&b)})
		{
			const color_t c = o->getAutoObjectIndexColor();
			EXPECT_GE(c.R + c.G + c.B, 0.5f);
			for (float ch : {c.R, c.G, c.B})
			{
				// Scaling by 8 is exact in binary floating point, so the comparison needs no
				// tolerance; together with the bound of 1 it leaves 0, 0.125 and so on up to
				// 0.875.
				EXPECT_EQ(ch * 8.f, std::floor(ch * 8.f)) << "a multiple of 0.125";
				EXPECT_LT(ch, 1.f);
			}
		}
	}
	plainObject_t again;
	EXPECT_EQ(again.getAutoObjectIndexNumber().B, 1.f);
	EXPECT_EQ(again.getAutoObjectIndexColor().R, firstColour.R);
	EXPECT_EQ(again.getAutoObjectIndexColor().G, firstColour.G);
	EXPECT_EQ(again.getAutoObjectIndexColor().B, firstColour.B);
}

TEST(ObjectIndex, NormalisedByTheHighestIndex)
{
	{
		plainObject_t reset;
	}
	plainObject_t a, b;
	a.setObjectIndex(5);
	b.setObjectIndex(3);
	EXPECT_FLOAT_EQ(a.getNormObjectIndex(), 1.f);
	// The divisor is the highest index set on any object, here the 5 of a, so b gets 3 / 5 = 0.6.
	EXPECT_FLOAT_EQ(b.getNormObjectIndex(), 0.6f);
	EXPECT_FLOAT_EQ(b.getNormObjectIndexColor().G, 0.6f);
	EXPECT_FLOAT_EQ(b.getAbsObjectIndexColor().B, 3.f);
	// Puts the shared highest index back first; against the earlier 5, the 0.5 of c would come out
	// as 0.1.
	a.resetObjectIndex();
	plainObject_t c;
	c.setObjectIndex(0.5f);
	EXPECT_FLOAT_EQ(c.getNormObjectIndex(), 0.5f) << "the highest index never falls below 1";
}

TEST(TangentFrame, AxisAlignedNormals)
{
	struct Case
	{
		vector3d_t n, nu, nv;
	} cases[] = {
	    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
	    {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
	    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
	    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
	    {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}},
	};
	for (const Case& c : cases)
	{
		vector3d_t nu, nv;
		buildTangentFrame(c.n, nu, nv);
		expectVec(nu, c.nu, 0.f, "NU");
		expectVec(nv, c.nv, 0.f, "NV");
	}
}

// Arbitrary unit normals give orthonormal right-handed frames; float rounding of the normalisation
// keeps lengths and dot products within 1e-6.
TEST(TangentFrame, ArbitraryNormalsGiveOrthonormalFrames)
{
	std::mt19937 rng(5);
	std::normal_distribution<float> g(0.f, 1.f);
	for (int i = 0; i < 1000; ++i)
	{
		// Every tenth normal lies in the xy plane, a case random components would practically
		// never produce.
		vector3d_t n(g(rng), g(rng), i % 10 == 0 ? 0.f : g(rng));
		// A vector this short has no dependable direction to normalise, so the sample is skipped.
		if (n.lengthSqr() < 1e-6f) continue;
		n.normalize();
		vector3d_t nu, nv;
		buildTangentFrame(n, nu, nv);
		EXPECT_NEAR(nu.length(), 1.f, 1e-6f);
		EXPECT_NEAR(nv.length(), 1.f, 1e-6f);
		EXPECT_NEAR(nu * n, 0.f, 1e-6f);
		EXPECT_NEAR(nv * n, 0.f, 1e-6f);
		EXPECT_NEAR(nu * nv, 0.f, 1e-6f);
		// Fixes the handedness: the checks above would also accept a frame with NV reversed.
		expectVec(n ^ nu, nv, 1e-6f, "N x NU = NV");
	}
}

TEST(Sphere, BoxIsSlightlyLarger)
{
	sphere_t s(point3d_t(0, 0, 0), 1.f, nullptr);
	const bound_t b = s.getBound();
	EXPECT_FLOAT_EQ(b.minCorner.x, -1.0001f);
	EXPECT_FLOAT_EQ(b.maxCorner.z, 1.0001f);
}

TEST(Sphere, HitsFromOutsideInsideAndGrazing)
{
	// Along the line x = 1, y = 2 the sphere spans z = 1 to 5, so a ray from z = -7 meets it at t
	// = 8 and t = 12. With direction length 2 the near root halves to 4, as t counts in direction
	// lengths. The line x = 3 touches at z = 3, giving t = 10.
	sphere_t s(point3d_t(1, 2, 3), 2.f, nullptr);
	struct Case
	{
		const char* what;
		point3d_t from;
		vector3d_t dir;
		float tmin;
		bool hit;
		float t;
	} cases[] = {
	    {"outside, near root", {1, 2, -7}, {0, 0, 1}, 0.f, true, 8.f},
	    {"outside, unnormalised direction", {1, 2, -7}, {0, 0, 2}, 0.f, true, 4.f},
	    {"inside, far root", {1, 2, 3}, {1, 0, 0}, 0.f, true, 2.f},
	    {"tmin past the near root gives the far root", {1, 2, -7}, {0, 0, 1}, 9.f, true, 12.f},
	    {"grazing, single root", {3, 2, -7}, {0, 0, 1}, 0.f, true, 10.f},
	    {"just missing", {3.001f, 2, -7}, {0, 0, 1}, 0.f, false, 0.f},
	    {"behind the origin", {1, 2, 7}, {0, 0, 1}, 0.f, false, 0.f},
	    {"no direction", {1, 2, -7}, {0, 0, 0}, 0.f, false, 0.f},
	};
	for (const Case& c : cases)
	{
		ray_t ray(c.from, c.dir, c.tmin);
		float t = -1.f;
		intersectData_t data;
		ASSERT_EQ(s.intersect(ray, &t, data), c.hit) << c.what;
		if (c.hit)
		{
			EXPECT_NEAR(t, c.t, 1e-5f) << c.what;
		}
	}
}

TEST(Sphere, SurfaceAtThePolesAndItsObject)
{
	sphere_t* s = new sphere_t(point3d_t(0, 0, 0), 2.f, nullptr);
	primObject_t obj(s);
	// This back link is what getSurface reports as sp.object.
	s->setObject(&obj);
	intersectData_t data;
	surfacePoint_t sp;
	s->getSurface(sp, point3d_t(0, 0, 2), data);
	EXPECT_EQ(sp.object, &obj);
	EXPECT_FALSE(sp.hasUV);
	EXPECT_TRUE(sp.hasOrco);
	EXPECT_FLOAT_EQ(sp.U, 1.f);
	EXPECT_FLOAT_EQ(sp.V, 1.f);
	// At a pole the frame matches the one buildTangentFrame gives for the normals (0, 0, 1) and
	// (0, 0, -1).
	expectVec(sp.NU, vector3d_t(1, 0, 0), 0.f, "NU at the top");
	expectVec(sp.NV, vector3d_t(0, 1, 0), 0.f, "NV at the top");
	EXPECT_GT(sp.dPdUraw.length(), 0.f) << "derivatives are set even where the mapping folds";
	s->getSurface(sp, point3d_t(0, 0, -2), data);
	EXPECT_FLOAT_EQ(sp.V, 0.f);
	expectVec(sp.NU, vector3d_t(-1, 0, 0), 0.f, "NU at the bottom");
	EXPECT_EQ(sp.getDistToNearestEdge(), std::numeric_limits<float>::infinity());
	const primitive_t* prims[1];
	EXPECT_EQ(obj.getPrimitives(prims), 1);
	EXPECT_EQ(prims[0], s);
}

// The position derivatives follow the (U, V) mapping: a small step in U moves the point by
// dPdUraw times the step. A step of 1e-3 leaves a second-order error of about 1e-3 relative.
TEST(Sphere, DerivativesFollowTheMapping)
{
	const float r = 1.5f;
	sphere_t s(point3d_t(0, 0, 0), r, nullptr);
	// Inverse of the sphere's mapping: u = 1 is the +x meridian, v = 1 the top pole and v = 0 the
	// bottom one.
	auto pointAt = [r](float u, float v) {
		const float phi = (u - 1.f) * 3.14159265f;
		const float theta = (1.f - v) * 3.14159265f;
		return point3d_t(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi), r * std::cos(theta));
	};
	// The samples keep clear of the poles and of the seam at u = 0 and 2, so the steps of h on
	// either side never cross them.
	for (float u : {0.3f, 0.9f, 1.4f, 1.8f})
		for (float v : {0.2f, 0.5f, 0.85f})
		{
			surfacePoint_t sp;
			intersectData_t data;
			s.getSurface(sp, pointAt(u, v), data);
			// Stops here on a mismatch, since the differences below are only comparable at the
			// same (U, V).
			ASSERT_NEAR(sp.U, u, 1e-5f);
			ASSERT_NEAR(sp.V, v, 1e-5f);
			// A much smaller step would drown in rounding: one float spacing near 1.5, about
			// 1.2e-7, already becomes 6e-5 after division by 2h.
			const float h = 1e-3f;
			const vector3d_t du = (pointAt(u + h, v) - pointAt(u - h, v)) / (2.f * h);
			const vector3d_t dv = (pointAt(u, v + h) - pointAt(u, v - h)) / (2.f * h);
			// r * 3.2 is just above pi * r, the greatest length either derivative reaches, so the
			// tolerance is about 0.5 % of that.
			expectVec(sp.dPdUraw, du, 5e-3f * r * 3.2f, "dPdU");
			expectVec(sp.dPdVraw, dv, 5e-3f * r * 3.2f, "dPdV");
			EXPECT_NEAR(sp.dPdU.length(), 1.f, 1e-5f);
			EXPECT_NEAR(sp.dSdU.z, 0.f, 1e-5f) << "tangent to the surface";
		}
}
