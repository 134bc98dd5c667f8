#include "core/foundation/matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

using namespace tavrosa;

namespace {

// fastSin is within about 1.1e-3 of the sine; a rotation element is one such value (or its
// product with an exact 0 or 1).
constexpr float kFastSinTol = 1.2e-3f;

void expectNear(const matrix4x4_t &a, const float (&e)[4][4], float tol, const char *what)
{
	for(int r = 0; r < 4; ++r)
		for(int c = 0; c < 4; ++c)
			EXPECT_NEAR(a[r][c], e[r][c], tol) << what << " [" << r << "][" << c << "]";
}

void expectEqual(const matrix4x4_t &a, const matrix4x4_t &b, const char *what)
{
	for(int r = 0; r < 4; ++r)
		for(int c = 0; c < 4; ++c)
			EXPECT_EQ(a[r][c], b[r][c]) << what << " [" << r << "][" << c << "]";
}

// Runs f with std::cout captured; returns what it printed.
template <typename F>
std::string captureCout(F f)
{
	std::ostringstream buffer;
	std::streambuf *old = std::cout.rdbuf(buffer.rdbuf());
	f();
	std::cout.rdbuf(old);
	return buffer.str();
}

const float kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

} // namespace

TEST(Matrix4, Constructors)
{
	const matrix4x4_t two(2.f);
	const float diag2[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 2}};
	expectNear(two, diag2, 0.f, "diagonal");
	EXPECT_EQ(two.invalid(), 0);

	const double d[4][4] = {{0.1, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 1e300}};
	const matrix4x4_t fromDouble(d);
	EXPECT_EQ(fromDouble[0][0], 0.1f);
	EXPECT_EQ(fromDouble.getVal(2, 3), 11.f);
	EXPECT_TRUE(std::isinf(fromDouble[3][3]));  // narrowed like any double-to-float conversion
	EXPECT_EQ(fromDouble.invalid(), 0);

	const float f[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
	matrix4x4_t fromFloat(f);
	EXPECT_EQ(fromFloat[1][2], 7.f);
	fromFloat.setVal(1, 2, -1.f);
	EXPECT_EQ(fromFloat.getVal(1, 2), -1.f);
}

TEST(Matrix4, InverseOfDiagonalsAndRowSwaps)
{
	matrix4x4_t id(1.f);
	id.inverse();
	expectNear(id, kIdentity, 0.f, "identity");
	EXPECT_EQ(id.invalid(), 0);

	const float d[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {0, 0, 0, 1}};
	matrix4x4_t diag(d);
	diag.inverse();
	const float dinv[4][4] = {{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.125f, 0}, {0, 0, 0, 1}};
	expectNear(diag, dinv, 0.f, "diagonal");  // powers of two invert exactly

	// Zeros on the diagonal with non-zero values below: pivoting must swap rows.
	const float swaps[][4][4] = {
		{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}},
		{{0, 2, 0, 1}, {3, 0, 0, 0}, {0, 0, 0, 5}, {0, 1, 4, 0}},
		{{0, 0, 1, 2}, {0, 3, 0, 0}, {-2, 0, 0, 1}, {1, 1, 1, 0}},
	};
	for(const auto &s: swaps)
	{
		const matrix4x4_t original(s);
		matrix4x4_t inv(s);
		std::string printed = captureCout([&] { inv.inverse(); });
		EXPECT_EQ(printed, "");
		EXPECT_EQ(inv.invalid(), 0);
		// Entries of size 1 to 5: the product's float rounding stays far below 1e-5.
		expectNear(original * inv, kIdentity, 1e-5f, "M * inverse");
		expectNear(inv * original, kIdentity, 1e-5f, "inverse * M");
	}
}

TEST(Matrix4, SingularInverseReportsOnStandardOutputAndStaysMarked)
{
	const float zeroColumn[4][4] = {{0, 1, 2, 3}, {0, 4, 5, 6}, {0, 7, 8, 9}, {0, 0, 0, 1}};
	matrix4x4_t m(zeroColumn);
	const std::string printed = captureCout([&] { m.inverse(); });
	EXPECT_EQ(printed.rfind("Error mu grave invirtiendo matriz\n0\n", 0), 0u) << printed;
	EXPECT_EQ(m.invalid(), 1);

	// Two equal rows: the elimination finds an exact zero pivot in a later column.
	const float twin[4][4] = {{1, 2, 3, 4}, {1, 2, 3, 4}, {0, 1, 0, 0}, {0, 0, 0, 1}};
	matrix4x4_t t(twin);
	const std::string printed2 = captureCout([&] { t.inverse(); });
	EXPECT_NE(printed2.find("Error mu grave invirtiendo matriz\n"), std::string::npos);
	EXPECT_EQ(t.invalid(), 1);

	// Nothing but assigning another matrix clears the flag.
	m.identity();
	EXPECT_EQ(m.invalid(), 1);
	m.rotateX(30.f);
	m.rotateY(30.f);
	m.rotateZ(30.f);
	m.translate(1.f, 2.f, 3.f);
	m.scale(2.f, 2.f, 2.f);
	m.transpose();
	EXPECT_EQ(m.invalid(), 1);
	m.identity();
	captureCout([&] { m.inverse(); });
	EXPECT_EQ(m.invalid(), 1);
	const matrix4x4_t copy(m);
	EXPECT_EQ(copy.invalid(), 1);
	m = matrix4x4_t(1.f);
	EXPECT_EQ(m.invalid(), 0);
}

TEST(Matrix4, RotationsAgainstExpectedMatrices)
{
	struct Case { char axis; float degrees; float expected[4][4]; };
	const float h = 0.5f, r3 = 0.8660254f;  // sine and cosine of 30 degrees
	const Case cases[] = {
		{'z', 90.f, {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
		{'z', -90.f, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
		{'x', 720.f, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
		{'x', 30.f, {{1, 0, 0, 0}, {0, r3, -h, 0}, {0, h, r3, 0}, {0, 0, 0, 1}}},
		{'y', 30.f, {{r3, 0, h, 0}, {0, 1, 0, 0}, {-h, 0, r3, 0}, {0, 0, 0, 1}}},
		{'y', -330.f, {{r3, 0, h, 0}, {0, 1, 0, 0}, {-h, 0, r3, 0}, {0, 0, 0, 1}}},
		{'z', 180.f, {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
	};
	for(const Case &c: cases)
	{
		matrix4x4_t m(1.f);
		if(c.axis == 'x') m.rotateX(c.degrees);
		else if(c.axis == 'y') m.rotateY(c.degrees);
		else m.rotateZ(c.degrees);
		const std::string what = std::string(1, c.axis) + " " + std::to_string(c.degrees);
		expectNear(m, c.expected, kFastSinTol, what.c_str());
		EXPECT_EQ(m.invalid(), 0);
	}

	// Angles are reduced to [0, 360) before the sine: -90 and 270 give identical elements.
	matrix4x4_t a(1.f), b(1.f);
	a.rotateZ(-90.f);
	b.rotateZ(270.f);
	expectEqual(a, b, "-90 vs 270");
}

TEST(Matrix4, TransformsComposeOnTheLeft)
{
	// translate then rotate: R * T, so the origin is moved first and then turned.
	matrix4x4_t m(1.f);
	m.translate(1.f, 0.f, 0.f);
	m.rotateZ(90.f);
	const point3d_t p = m * point3d_t(0.f, 0.f, 0.f);
	EXPECT_NEAR(p.x, 0.f, kFastSinTol);
	EXPECT_NEAR(p.y, 1.f, kFastSinTol);
	EXPECT_EQ(p.z, 0.f);

	matrix4x4_t t(1.f);
	t.translate(1.f, 2.f, 3.f);
	EXPECT_EQ(t[0][3], 1.f);
	EXPECT_EQ(t[1][3], 2.f);
	EXPECT_EQ(t[2][3], 3.f);
	t.translate(1.f, 2.f, 3.f);
	EXPECT_EQ(t[0][3], 2.f);
	EXPECT_EQ(t[1][3], 4.f);
	EXPECT_EQ(t[2][3], 6.f);

	// scale acts on the upper 3x3 only: the translation stays.
	matrix4x4_t s(1.f);
	s.translate(1.f, 2.f, 3.f);
	s.scale(2.f, 3.f, 4.f);
	const float expected[4][4] = {{2, 0, 0, 1}, {0, 3, 0, 2}, {0, 0, 4, 3}, {0, 0, 0, 1}};
	expectNear(s, expected, 0.f, "scale");
	const vector3d_t v = s * vector3d_t(1.f, 1.f, 1.f);
	EXPECT_EQ(v.x, 2.f);
	EXPECT_EQ(v.y, 3.f);
	EXPECT_EQ(v.z, 4.f);
}

TEST(Matrix4, TransposeTwiceRestores)
{
	const float f[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
	const matrix4x4_t original(f);
	matrix4x4_t m(f);
	m.transpose();
	EXPECT_EQ(m[0][3], 13.f);
	EXPECT_EQ(m[3][0], 4.f);
	EXPECT_EQ(m[2][1], 7.f);
	m.transpose();
	expectEqual(m, original, "twice");
}

TEST(Matrix4, TextForm)
{
	const float f[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 0.5f}};
	std::ostringstream s;
	s << matrix4x4_t(f);
	EXPECT_EQ(s.str(),
	          "/ 1 2 3 4 \\\n"
	          "| 5 6 7 8 |\n"
	          "| 9 10 11 12 |\n"
	          "\\ 13 14 15 0.5 /\n");
}
