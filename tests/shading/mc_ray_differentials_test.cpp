// Ray differentials at hits: position and texture-coordinate steps against finite differences of
// real neighbour rays on a tilted textured plane, the reflected and refracted differential rays,
// the degenerate cases, and the blend of two shading frames.

#include <gtest/gtest.h>

#include <cmath>

#include "core/shading/ray_differentials.h"
#include "mc_test_support.h"

using namespace tavrosa;
using namespace mctest;

namespace {

vector3d_t unit(const vector3d_t& v)
{
	vector3d_t u(v);
	u.normalize();
	return u;
}

void expectVecNear(const vector3d_t& a, const vector3d_t& b, float tol, const char* what)
{
	EXPECT_NEAR(a.x, b.x, tol) << what;
	EXPECT_NEAR(a.y, b.y, tol) << what;
	EXPECT_NEAR(a.z, b.z, tol) << what;
}

// A hit on the plane z = 0 with the normal +z and the axis-aligned frame.
surfacePoint_t planeHit(const point3d_t& p)
{
	surfacePoint_t sp;
	sp.P = p;
	sp.N = sp.Ng = normal_t(0.f, 0.f, 1.f);
	sp.NU = vector3d_t(1.f, 0.f, 0.f);
	sp.NV = vector3d_t(0.f, 1.f, 0.f);
	sp.dPdU = sp.dPdUraw = vector3d_t(1.f, 0.f, 0.f);
	sp.dPdV = sp.dPdVraw = vector3d_t(0.f, 1.f, 0.f);
	sp.dSdU = sp.dPdU;
	sp.dSdV = sp.dPdV;
	return sp;
}

TEST(McRayDifferentials, CameraRayStraightAtAPlaneGivesTheNeighbourHits)
{
	const surfacePoint_t sp = planeHit(point3d_t(0.f, 0.f, 0.f));
	diffRay_t ray(point3d_t(0.f, 0.f, 5.f), vector3d_t(0.f, 0.f, -1.f));
	ray.hasDifferentials = true;
	ray.xFrom = ray.yFrom = ray.from;
	ray.xDir = unit(vector3d_t(0.01f, 0.f, -5.f));
	ray.yDir = unit(vector3d_t(0.f, -0.01f, -5.f));
	spDifferentials_t diff(sp, ray);
	// Float rounding of the plane intersection at distance 5.
	expectVecNear(diff.dPdx, vector3d_t(0.01f, 0.f, 0.f), 1e-6f, "dPdx");
	expectVecNear(diff.dPdy, vector3d_t(0.f, -0.01f, 0.f), 1e-6f, "dPdy");
	EXPECT_NEAR(diff.projectedPixelArea(), 1e-4f, 1e-9f);
}

// A pinhole at (0.3, -0.2, 6) looking down on a tilted parallelogram with texture coordinates;
// neighbour rays through the next pixel right and down. On a plane the tangent-plane step is the
// exact change of the hit, so the differentials must equal the finite differences.
TEST(McRayDifferentials, MatchFiniteDifferencesOfNeighbourRaysOnATiltedTexturedPlane)
{
	mcRig_t rig;
	ASSERT_NO_FATAL_FAILURE(rig.requirePlugin());
	material_t* mat = rig.lambert("m", 0.5f);
	const point3d_t o(-3.f, -2.f, -1.f);
	const vector3d_t a(6.f, 1.f, 1.5f), b(-1.f, 5.f, 0.5f);  // U along a, V along b
	rig.begin();
	rig.quad(o, o + a, o + a + b, o + b, mat);
	rig.end();

	const point3d_t eye(0.3f, -0.2f, 6.f);
	const float pixel = 0.002f;
	auto dirOf = [&](float px, float py) { return unit(vector3d_t(px * pixel, -py * pixel, -1.f)); };
	for(const float px : {-40.f, 0.f, 25.f})
		for(const float py : {-30.f, 10.f})
		{
			diffRay_t ray(eye, dirOf(px, py));
			ray.hasDifferentials = true;
			ray.xFrom = ray.yFrom = eye;
			ray.xDir = dirOf(px + 1.f, py);
			ray.yDir = dirOf(px, py + 1.f);
			surfacePoint_t sp, spx, spy;
			ASSERT_TRUE(rig.scene.intersect(ray, sp));
			ASSERT_TRUE(rig.scene.intersect(diffRay_t(eye, ray.xDir), spx));
			ASSERT_TRUE(rig.scene.intersect(diffRay_t(eye, ray.yDir), spy));

			spDifferentials_t diff(sp, ray);
			// Hits about 7 units away are exact to a few float steps (~1e-6); the steps are ~0.014.
			expectVecNear(diff.dPdx, spx.P - sp.P, 2e-5f, "dPdx");
			expectVecNear(diff.dPdy, spy.P - sp.P, 2e-5f, "dPdy");

			float dUdx = 0.f, dVdx = 0.f, dUdy = 0.f, dVdy = 0.f;
			diff.getUVdifferentials(dUdx, dVdx, dUdy, dVdy);
			// Texture coordinates are affine on the parallelogram; 1e-5 covers the rounding of
			// the interpolated coordinates, against steps of about 0.002.
			EXPECT_NEAR(dUdx, spx.U - sp.U, 1e-5f);
			EXPECT_NEAR(dVdx, spx.V - sp.V, 1e-5f);
			EXPECT_NEAR(dUdy, spy.U - sp.U, 1e-5f);
			EXPECT_NEAR(dVdy, spy.V - sp.V, 1e-5f);
			EXPECT_GT(std::fabs(dUdx) + std::fabs(dVdy), 1e-4f);  // the case is not trivially zero
		}
}

TEST(McRayDifferentials, WithoutDifferentialsEverythingIsZeroOrAbsent)
{
	const surfacePoint_t sp = planeHit(point3d_t(1.f, 2.f, 0.f));
	diffRay_t ray(point3d_t(1.f, 2.f, 5.f), vector3d_t(0.f, 0.f, -1.f));
	spDifferentials_t diff(sp, ray);
	EXPECT_EQ(diff.dPdx, vector3d_t(0.f, 0.f, 0.f));
	EXPECT_EQ(diff.dPdy, vector3d_t(0.f, 0.f, 0.f));
	float d[4] = {0.f, 0.f, 0.f, 0.f};
	diff.getUVdifferentials(d[0], d[1], d[2], d[3]);
	for(float v : d) EXPECT_EQ(v, 0.f);

	diffRay_t out(sp.P, vector3d_t(0.f, 0.f, 1.f));
	out.hasDifferentials = true;
	diff.reflectedRay(ray, out);
	EXPECT_FALSE(out.hasDifferentials);
	out.hasDifferentials = true;
	diff.refractedRay(ray, out, 1.5f);
	EXPECT_FALSE(out.hasDifferentials);
}

TEST(McRayDifferentials, NeighbourRayParallelToThePlaneGivesNoStepInsteadOfInfinity)
{
	const surfacePoint_t sp = planeHit(point3d_t(0.f, 0.f, 0.f));
	diffRay_t ray(point3d_t(0.f, 0.f, 5.f), vector3d_t(0.f, 0.f, -1.f));
	ray.hasDifferentials = true;
	ray.xFrom = ray.yFrom = ray.from;
	ray.xDir = vector3d_t(1.f, 0.f, 0.f);                  // never meets the plane
	ray.yDir = unit(vector3d_t(0.f, 1.f, -1e-38f));        // meets it absurdly far away
	spDifferentials_t diff(sp, ray);
	EXPECT_EQ(diff.dPdx, vector3d_t(0.f, 0.f, 0.f));
	EXPECT_EQ(diff.dPdy, vector3d_t(0.f, 0.f, 0.f));
}

TEST(McRayDifferentials, TextureStepsSolveInThePlaneOfTheLargestDeterminant)
{
	struct
	{
		vector3d_t dPdU, dPdV, dP;
		float du, dv;  // 7 means: left as the caller set it
	} cases[] = {
	    {{1, 0, 0}, {0, 1, 0}, {0.25f, 0.5f, 0}, 0.25f, 0.5f},  // xy plane
	    {{1, 0, 0}, {0, 0, 2}, {0.5f, 0, 1}, 0.5f, 0.5f},       // xz plane
	    {{0, 2, 0}, {0, 0, 1}, {0, 1, 0.5f}, 0.5f, 0.5f},       // yz plane
	    {{1, 1, 0}, {1, 0, 1}, {0.3f, 0.2f, 0.1f}, 7.f, 7.f},   // three determinants of size 1: a tie
	    {{0, 0, 0}, {0, 1, 0}, {0.3f, 0.2f, 0.1f}, 7.f, 7.f},   // degenerate surface
	};
	for(const auto& c : cases)
	{
		surfacePoint_t sp = planeHit(point3d_t(0.f, 0.f, 0.f));
		sp.dPdUraw = c.dPdU;
		sp.dPdVraw = c.dPdV;
		spDifferentials_t diff(sp, diffRay_t());
		diff.dPdx = c.dP;
		float du = 7.f, dv = 7.f, unusedU = 0.f, unusedV = 0.f;
		diff.getUVdifferentials(du, dv, unusedU, unusedV);
		EXPECT_FLOAT_EQ(du, c.du) << c.dPdU << " " << c.dPdV;
		EXPECT_FLOAT_EQ(dv, c.dv) << c.dPdU << " " << c.dPdV;
	}
}

// On a flat mirror the reflected neighbour rays are exactly the mirror images of the camera's
// neighbour rays, starting where those hit.
TEST(McRayDifferentials, ReflectedDifferentialsAreTheMirroredNeighbourRays)
{
	const surfacePoint_t sp = planeHit(point3d_t(0.f, 0.f, 0.f));
	diffRay_t ray(point3d_t(-2.f, 1.f, 4.f), unit(vector3d_t(2.f, -1.f, -4.f)));
	ray.hasDifferentials = true;
	ray.xFrom = ray.yFrom = ray.from;
	ray.xDir = unit(vector3d_t(2.02f, -1.f, -4.f));
	ray.yDir = unit(vector3d_t(2.f, -1.03f, -4.f));
	spDifferentials_t diff(sp, ray);
	auto mirror = [](const vector3d_t& d) { return vector3d_t(d.x, d.y, -d.z); };

	diffRay_t out(sp.P, mirror(ray.dir));
	diff.reflectedRay(ray, out);
	ASSERT_TRUE(out.hasDifferentials);
	for(int axis = 0; axis < 2; ++axis)
	{
		const vector3d_t nd = axis == 0 ? ray.xDir : ray.yDir;
		const point3d_t hit = ray.from + (-ray.from.z / nd.z) * nd;
		const point3d_t from = axis == 0 ? out.xFrom : out.yFrom;
		// Float rounding at distances of about 5.
		expectVecNear(vector3d_t(from), vector3d_t(hit), 1e-5f, "origin");
		expectVecNear(axis == 0 ? out.xDir : out.yDir, mirror(nd), 1e-6f, "direction");
	}
}

TEST(McRayDifferentials, RefractedDifferentialsStartAtTheNeighbourHitsAndGrazingGivesNone)
{
	const surfacePoint_t sp = planeHit(point3d_t(0.f, 0.f, 0.f));
	diffRay_t ray(point3d_t(0.f, 0.f, 4.f), vector3d_t(0.f, 0.f, -1.f));
	ray.hasDifferentials = true;
	ray.xFrom = ray.yFrom = ray.from;
	ray.xDir = unit(vector3d_t(0.01f, 0.f, -4.f));
	ray.yDir = unit(vector3d_t(0.f, 0.01f, -4.f));
	spDifferentials_t diff(sp, ray);

	// Straight through: T = D and ior 1, so the neighbour directions come out unchanged.
	diffRay_t out(sp.P, ray.dir);
	diff.refractedRay(ray, out, 1.f);
	ASSERT_TRUE(out.hasDifferentials);
	expectVecNear(vector3d_t(out.xFrom), diff.dPdx, 1e-7f, "x origin");
	expectVecNear(vector3d_t(out.yFrom), diff.dPdy, 1e-7f, "y origin");
	EXPECT_TRUE(std::isfinite(out.xDir.x) && std::isfinite(out.yDir.y));

	// A refracted ray along the surface has no defined spread.
	diffRay_t grazing(sp.P, vector3d_t(1.f, 0.f, 0.f));
	grazing.hasDifferentials = true;
	diff.refractedRay(ray, grazing, 1.5f);
	EXPECT_FALSE(grazing.hasDifferentials);
}

// Snell refraction of a unit direction d through the normal n facing against it, with the ratio
// eta of the indices (outside / inside).
vector3d_t snell(const vector3d_t& d, const vector3d_t& n, float eta)
{
	const float c = -(d * n);
	const float k = 1.f - eta * eta * (1.f - c * c);
	return eta * d + (eta * c - std::sqrt(k)) * n;
}

// On a flat surface the refracted differential rays must be (to first order in the pixel step)
// the refractions of the camera's neighbour rays.
TEST(McRayDifferentials, RefractedDifferentialsFollowTheRefractedNeighbourRays)
{
	const surfacePoint_t sp = planeHit(point3d_t(0.f, 0.f, 0.f));
	const vector3d_t N(0.f, 0.f, 1.f);
	const float eta = 1.f / 1.5f;
	for(const vector3d_t& d : {vector3d_t(0.3f, 0.1f, -1.f), vector3d_t(-0.8f, 0.4f, -0.5f), vector3d_t(0.f, 0.f, -1.f)})
	{
		diffRay_t ray(point3d_t(0.f, 0.f, 0.f) - 4.f * unit(d), unit(d));
		ray.hasDifferentials = true;
		ray.xFrom = ray.yFrom = ray.from;
		ray.xDir = unit(ray.dir + vector3d_t(0.01f, 0.f, 0.f));
		ray.yDir = unit(ray.dir + vector3d_t(0.f, 0.01f, 0.f));
		spDifferentials_t diff(sp, ray);
		diffRay_t out(sp.P, snell(ray.dir, N, eta));
		diff.refractedRay(ray, out, eta);
		ASSERT_TRUE(out.hasDifferentials);
		// The steps are 0.01, so the first-order form is off by about 1e-4 at most.
		expectVecNear(out.xDir, snell(ray.xDir, N, eta), 2e-4f, "x direction");
		expectVecNear(out.yDir, snell(ray.yDir, N, eta), 2e-4f, "y direction");
	}
}

TEST(McRayDifferentials, BlendMixesOnlyTheShadingFrame)
{
	surfacePoint_t a = planeHit(point3d_t(1.f, 2.f, 3.f)), b = planeHit(point3d_t(-5.f, -5.f, -5.f));
	b.N = normal_t(1.f, 0.f, 0.f);
	b.NU = vector3d_t(0.f, 0.f, 1.f);
	b.NV = vector3d_t(0.f, 1.f, 0.f);
	b.dPdU = vector3d_t(0.f, 0.f, 2.f);
	b.dSdV = vector3d_t(3.f, 3.f, 3.f);
	b.U = 0.9f;
	a.U = 0.1f;

	const surfacePoint_t one = blend_surface_points(a, b, 1.f);
	EXPECT_EQ(vector3d_t(one.N), vector3d_t(a.N));
	EXPECT_EQ(one.NU, a.NU);
	EXPECT_EQ(one.dSdV, a.dSdV);

	const surfacePoint_t zero = blend_surface_points(a, b, 0.f);
	EXPECT_EQ(vector3d_t(zero.N), vector3d_t(b.N));
	EXPECT_EQ(zero.NU, b.NU);
	EXPECT_EQ(zero.dPdU, b.dPdU);
	EXPECT_EQ(zero.dSdV, b.dSdV);
	EXPECT_EQ(vector3d_t(zero.P), vector3d_t(a.P));  // everything else stays a's
	EXPECT_EQ(zero.U, a.U);

	const surfacePoint_t half = blend_surface_points(a, b, 0.5f);
	EXPECT_EQ(vector3d_t(half.N), vector3d_t(0.5f, 0.f, 0.5f));  // not renormalised
}

} // namespace
