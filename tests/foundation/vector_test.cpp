/*
 * Checks vector, bounding box and ray arithmetic against results that can be worked out by hand.
 * Each test builds its own values, so the tests can run in any order; they share just a rounding
 * tolerance and a helper that compares three components. Exact comparison is used where the
 * operands make the float result exact or where a zero must survive, and a tolerance where
 * division or a square root may round. The box tests feed rays into the slab test, and the last
 * test pins the ray defaults that such callers start from.
 */
#include "core/foundation/bound.h"
#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace tavrosa;

namespace {

// Results of one float operation or a square root are correctly rounded: a few ulps of 1.
constexpr float kRound = 4e-7f;

// The tolerance is absolute, so the default suits components of about size 1; pass a wider one for
// larger inexact results. A NaN component fails, since no comparison with NaN holds.
void expectVec(const vector3d_t &v, float x, float y, float z, float tol = kRound)
{
	EXPECT_NEAR(v.x, x, tol);
	EXPECT_NEAR(v.y, y, tol);
	EXPECT_NEAR(v.z, z, tol);
}

} // namespace

TEST(Vector3d, NormLenReturnsOldLengthAndNormalises)
{
	vector3d_t v(3.f, 4.f, 0.f);
	EXPECT_FLOAT_EQ(v.normLen(), 5.f);
	expectVec(v, 0.6f, 0.8f, 0.f);

	vector3d_t w(0.f, 3.f, 4.f);
	// Returns the squared length, 25, yet still divides by the length, 5.
	EXPECT_FLOAT_EQ(w.normLenSqr(), 25.f);
	expectVec(w, 0.f, 0.6f, 0.8f);
}

// Dividing by a zero length would turn the components into NaN, which then spreads through later
// arithmetic, so all three normalising calls must leave a zero vector as it is.
TEST(Vector3d, ZeroVectorsStayZeroWhenNormalised)
{
	vector3d_t a(0.f, 0.f, 0.f), b(0.f, 0.f, 0.f), c(0.f, 0.f, 0.f);
	a.normalize();
	EXPECT_EQ(b.normLen(), 0.f);
	EXPECT_EQ(c.normLenSqr(), 0.f);
	for(const vector3d_t *v: {&a, &b, &c})
	{
		EXPECT_TRUE(v->null());
		EXPECT_FALSE(std::isnan(v->x) || std::isnan(v->y) || std::isnan(v->z));
	}
	normal_t n(0.f, 0.f, 0.f);
	n.normalize();
	EXPECT_EQ(n.x, 0.f);
	EXPECT_EQ(n.y, 0.f);
	EXPECT_EQ(n.z, 0.f);

	normal_t m(0.f, 0.f, -2.f);
	m.normalize();
	EXPECT_FLOAT_EQ(m.z, -1.f);
}

TEST(Vector3d, ArithmeticDotCrossAndReflect)
{
	const vector3d_t a(1.f, 2.f, 3.f), b(-2.f, 0.5f, 4.f);
	EXPECT_FLOAT_EQ(a * b, -2.f + 1.f + 12.f);
	// The ^ operator binds more loosely than * and ==, so the cross product gets its own
	// statement; inside a larger expression it needs parentheses. Here it gives (6.5, -10, 4.5).
	const vector3d_t c = a ^ b;
	expectVec(c, 2.f * 4.f - 3.f * 0.5f, 3.f * -2.f - 1.f * 4.f, 1.f * 0.5f - 2.f * -2.f);
	EXPECT_NEAR(c * a, 0.f, 1e-5f);
	EXPECT_NEAR(c * b, 0.f, 1e-5f);

	const point3d_t p(1.f, 1.f, 1.f), q(4.f, 5.f, 1.f);
	const vector3d_t d = q - p;
	EXPECT_FLOAT_EQ(d.length(), 5.f);
	EXPECT_FLOAT_EQ(d.lengthSqr(), 25.f);
	const point3d_t r = p + d;
	EXPECT_EQ(r.x, q.x);
	EXPECT_EQ(r.y, q.y);
	EXPECT_EQ(r.z, q.z);

	// Mirror about the z axis: the z component stays, x and y flip.
	vector3d_t m(1.f, 2.f, 3.f);
	// The result is 2(v·n)n - v: 2 * 3 * (0,0,1) - (1,2,3) = (-1,-2,3). It stays on the normal's
	// side, unlike the mirroring of an incoming direction, which would flip z instead.
	m.reflect(vector3d_t(0.f, 0.f, 1.f));
	expectVec(m, -1.f, -2.f, 3.f);

	vector3d_t neg(-1.f, 2.f, -0.f);
	neg.abs();
	expectVec(neg, 1.f, 2.f, 0.f);
	// A tolerance cannot tell -0 from +0, so the sign bit is checked separately.
	EXPECT_FALSE(std::signbit(neg.z));

	EXPECT_TRUE(vector3d_t(1.f, 2.f, 3.f) == a);
	EXPECT_TRUE(vector3d_t(1.f, 2.f, 3.0001f) != a);
	EXPECT_EQ(a[0], 1.f);
	EXPECT_EQ(a[2], 3.f);
}

TEST(Vector3d, SinFromVectorsNeverNaN)
{
	const vector3d_t x(1.f, 0.f, 0.f), y(0.f, 1.f, 0.f), zero(0.f, 0.f, 0.f);
	EXPECT_EQ(x.sinFromVectors(vector3d_t(3.f, 0.f, 0.f)), 0.f);
	// Perpendicular unit vectors: s = 1 / (0.99999 + 0.00001) * 0.99999 rounds to 0.99999.
	EXPECT_NEAR(x.sinFromVectors(y), std::asin(0.99999f), 1e-5f);
	// The result must stay strictly below pi/2 as a float; asin of an argument rounded above 1
	// would be NaN.
	EXPECT_LT(x.sinFromVectors(y), 1.5707964f);
	// By the formula above, a zero vector gives 0 / 0.00001 = 0; without the added term it would
	// be 0 / 0.
	const float withZero = zero.sinFromVectors(x);
	EXPECT_FALSE(std::isnan(withZero));
	EXPECT_EQ(withZero, 0.f);
	EXPECT_EQ(zero.sinFromVectors(zero), 0.f);
}

TEST(Vector3d, TextFormHasNoBlanks)
{
	std::ostringstream s;
	// Default stream precision is six digits, so 1e6 switches to exponent form.
	s << vector3d_t(1.f, 2.f, 3.f) << point3d_t(-0.5f, 0.f, 1e6f);
	EXPECT_EQ(s.str(), "(1,2,3)(-0.5,0,1e+06)");
}

TEST(Bound, LargestAxisTiesGoToTheLaterAxis)
{
	struct Case { float lx, ly, lz; int axis; };
	const Case cases[] = {
		{1, 1, 1, 2}, {2, 2, 1, 1}, {2, 1, 2, 2}, {1, 2, 2, 2},
		{3, 1, 1, 0}, {1, 3, 1, 1}, {1, 1, 3, 2}, {0, 0, 0, 2},
	};
	for(const Case &c: cases)
	{
		// The sizes are turned into corners: {3, 1, 1} spans (-1,-1,-1) to (2,0,0). An earlier
		// axis wins only when strictly longer than the later ones, so {2, 2, 1} gives 1 and an
		// empty box gives 2.
		const bound_t b(point3d_t(-1.f, -1.f, -1.f), point3d_t(c.lx - 1.f, c.ly - 1.f, c.lz - 1.f));
		EXPECT_EQ(b.largestAxis(), c.axis) << c.lx << " " << c.ly << " " << c.lz;
	}
}

TEST(Bound, IncludeIncludesUnionAndMeasures)
{
	bound_t b(point3d_t(0.f, 0.f, 0.f), point3d_t(1.f, 2.f, 3.f));
	EXPECT_TRUE(b.includes(point3d_t(1.f, 1.f, 1.f)));   // on a face
	EXPECT_TRUE(b.includes(point3d_t(0.f, 2.f, 3.f)));   // on a corner
	EXPECT_FALSE(b.includes(point3d_t(1.0001f, 1.f, 1.f)));
	EXPECT_FLOAT_EQ(b.vol(), 6.f);
	EXPECT_FLOAT_EQ(b.centerY(), 1.f);
	EXPECT_FLOAT_EQ(b.longZ(), 3.f);

	// Each axis is handled alone: x lowers the minimum, y raises the maximum, and z = 1 already
	// lies in [0, 3] and changes nothing.
	b.include(point3d_t(-1.f, 5.f, 1.f));
	EXPECT_EQ(b.minCorner.x, -1.f);
	EXPECT_EQ(b.maxCorner.y, 5.f);
	EXPECT_EQ(b.minCorner.z, 0.f);
	EXPECT_EQ(b.maxCorner.z, 3.f);

	b.grow(0.5f);
	EXPECT_EQ(b.minCorner.x, -1.5f);
	EXPECT_EQ(b.maxCorner.z, 3.5f);

	const bound_t p(point3d_t(0.f, -3.f, 1.f), point3d_t(1.f, 0.f, 2.f));
	const bound_t q(point3d_t(-1.f, 0.f, 0.f), point3d_t(0.5f, 4.f, 1.5f));
	// The expected corners mix both boxes, for example minimum x from q and minimum y from p, so
	// copying either box fails. Swapping the arguments must not matter.
	for(const bound_t &u: {bound_t(p, q), bound_t(q, p)})
	{
		EXPECT_EQ(u.minCorner.x, -1.f);
		EXPECT_EQ(u.minCorner.y, -3.f);
		EXPECT_EQ(u.minCorner.z, 0.f);
		EXPECT_EQ(u.maxCorner.x, 1.f);
		EXPECT_EQ(u.maxCorner.y, 4.f);
		EXPECT_EQ(u.maxCorner.z, 2.f);
	}

	// Corners are stored as given, without reordering.
	const bound_t raw(point3d_t(1.f, 1.f, 1.f), point3d_t(0.f, 0.f, 0.f));
	EXPECT_EQ(raw.minCorner.x, 1.f);
	EXPECT_EQ(raw.maxCorner.x, 0.f);
}

TEST(Bound, ExBoundDerivesCentreAndHalfSizeInDouble)
{
	// The corners are floats; a float centre would round 16777217, the double one keeps it.
	const bound_t b(point3d_t(-1.f, 0.1f, 16777216.f), point3d_t(3.f, 0.3f, 16777218.f));
	const exBound_t e(b);
	EXPECT_EQ(e.center[0], 1.0);
	EXPECT_EQ(e.halfSize[0], 2.0);
	// Both corners are widened before the addition; adding as floats first could round the sum and
	// break the exact match.
	EXPECT_EQ(e.center[1], (double(0.3f) + double(0.1f)) * 0.5);
	EXPECT_EQ(e.halfSize[1], (double(0.3f) - double(0.1f)) * 0.5);
	EXPECT_EQ(e.center[2], 16777217.0);  // not representable as a float
	EXPECT_EQ(e.halfSize[2], 1.0);
	EXPECT_EQ(e.minCorner.x, -1.f);

	exBound_t copy = e;
	EXPECT_EQ(copy.center[2], 16777217.0);
}

// The slab test on the unit box [0, 1]^3.
TEST(Bound, SlabTest)
{
	const bound_t box(point3d_t(0.f, 0.f, 0.f), point3d_t(1.f, 1.f, 1.f));
	struct Case
	{
		const char *what;
		point3d_t from;
		vector3d_t dir;
		float dist;
		bool hit;
		float enter, leave;
	};
	const float big = 1e30f;
	// Enter is the latest slab entry and leave the earliest exit, in multiples of the direction.
	// Grazing: x gives 1..2 and y gives 0..1, so both meet at 1, a hit. Missing: y gives 0..0.5,
	// so enter 1 exceeds leave 0.5. An origin inside yields a negative enter, which callers must
	// expect. With a zero direction the interval stays at -1e38..1e38, so dist alone decides.
	const Case cases[] = {
		{"straight through", {-1.f, 0.5f, 0.5f}, {1.f, 0.f, 0.f}, big, true, 1.f, 2.f},
		{"backwards through", {2.f, 0.5f, 0.5f}, {-1.f, 0.f, 0.f}, big, true, 1.f, 2.f},
		{"origin inside", {0.5f, 0.5f, 0.5f}, {0.f, 0.f, 2.f}, big, true, -0.25f, 0.25f},
		{"box behind", {3.f, 0.5f, 0.5f}, {1.f, 0.f, 0.f}, big, false, 0.f, 0.f},
		{"beyond dist", {-1.f, 0.5f, 0.5f}, {1.f, 0.f, 0.f}, 0.5f, false, 0.f, 0.f},
		{"dist at the entry", {-1.f, 0.5f, 0.5f}, {1.f, 0.f, 0.f}, 1.f, true, 1.f, 2.f},
		{"grazing an edge", {-1.f, 0.f, 1.f}, {1.f, 1.f, 0.f}, big, true, 1.f, 1.f},
		{"missing diagonally", {-1.f, 0.f, 0.5f}, {1.f, 2.f, 0.f}, big, false, 0.f, 0.f},
		{"leave exactly 0", {1.f, 0.5f, 0.5f}, {1.f, 0.f, 0.f}, big, true, -1.f, 0.f},
		// A zero component does not restrict that axis at all: the origin, far outside the box
		// in y, is never compared with the y slab.
		{"parallel outside", {-1.f, 7.f, 0.5f}, {1.f, 0.f, 0.f}, big, true, 1.f, 2.f},
		{"zero direction", {5.f, 5.f, 5.f}, {0.f, 0.f, 0.f}, -1e37f, true, -1e38f, 1e38f},
		{"zero direction, dist below", {5.f, 5.f, 5.f}, {0.f, 0.f, 0.f}, -2e38f, false, 0.f, 0.f},
	};
	for(const Case &c: cases)
	{
		const ray_t ray(c.from, c.dir);
		float enter = 123.f, leave = 456.f;
		const bool hit = box.cross(ray, enter, leave, c.dist);
		EXPECT_EQ(hit, c.hit) << c.what;
		if(c.hit)
		{
			EXPECT_FLOAT_EQ(enter, c.enter) << c.what;
			EXPECT_FLOAT_EQ(leave, c.leave) << c.what;
		}
		else
		{
			// Outputs are written only on success.
			EXPECT_EQ(enter, 123.f) << c.what;
			EXPECT_EQ(leave, 456.f) << c.what;
		}
	}
}

TEST(Ray, DefaultsAndWritableTmaxThroughConst)
{
	// The const matters: assigning tmax below compiles only while that member is mutable.
	const ray_t r;
	EXPECT_EQ(r.tmin, 0.f);
	EXPECT_EQ(r.tmax, -1.f);
	EXPECT_EQ(r.time, 0.f);
	r.tmax = 7.f;  // the scene stores the hit distance through a read-only ray
	EXPECT_EQ(r.tmax, 7.f);

	const diffRay_t d;
	EXPECT_FALSE(d.hasDifferentials);
	EXPECT_EQ(d.tmax, -1.f);

	// The limits and time all differ from the defaults, so a field dropped in the conversion shows
	// up.
	const ray_t base(point3d_t(1.f, 2.f, 3.f), vector3d_t(0.f, 0.f, 1.f), 0.1f, 9.f, 0.5f);
	const diffRay_t fromBase(base);
	EXPECT_EQ(fromBase.from.y, 2.f);
	EXPECT_EQ(fromBase.tmin, 0.1f);
	EXPECT_EQ(fromBase.tmax, 9.f);
	EXPECT_EQ(fromBase.time, 0.5f);
	EXPECT_FALSE(fromBase.hasDifferentials);
}
