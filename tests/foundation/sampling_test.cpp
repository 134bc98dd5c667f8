#include "core/foundation/faure.h"
#include "core/foundation/optics.h"
#include "core/foundation/sample_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tavrosa;

namespace {

// The fast sine's largest absolute error (measured by FastSin.ErrorBound below) and the
// tolerance that results built from one of its values are held to.
constexpr float kFastSinTol = 1.2e-3f;
constexpr double kPi = 3.14159265358979323846;

void expectVec(const vector3d_t &v, const vector3d_t &e, float tol, const std::string &what)
{
	EXPECT_NEAR(v.x, e.x, tol) << what;
	EXPECT_NEAR(v.y, e.y, tol) << what;
	EXPECT_NEAR(v.z, e.z, tol) << what;
}

// Cosine of the angle between a and the unit vector d.
float cosTo(const vector3d_t &a, const vector3d_t &d) { return (a * d) / a.length(); }

} // namespace

// ---- fast sine -------------------------------------------------------------------------------

TEST(FastSin, ErrorBoundAndRange)
{
	float worst = 0.f;
	for(int i = -200000; i <= 200000; ++i)
	{
		const float x = i * 5e-5f;  // [-10, 10]
		const float y = fastSin(x);
		worst = std::max(worst, std::fabs(y - static_cast<float>(std::sin(static_cast<double>(x)))));
		ASSERT_GE(y, -1.f);
		ASSERT_LE(y, 1.f);
	}
	EXPECT_LT(worst, kFastSinTol);
	EXPECT_GT(worst, 5e-4f);  // it is an approximation, not the library sine

	// Far outside the period too, where the float reduction alone would overflow to NaN.
	for(float x: {-1e6f, -12345.678f, -7.f, 6.2831855f, 1e5f, 3e6f, 1e10f, 1e20f, 1e30f, -3e38f})
	{
		EXPECT_GE(fastSin(x), -1.f) << x;
		EXPECT_LE(fastSin(x), 1.f) << x;
	}
}

TEST(FastSin, KnownValuesAndPeriod)
{
	EXPECT_EQ(fastSin(0.f), 0.f);
	EXPECT_NEAR(fastSin(1.5707964f), 1.f, 1e-3f);
	EXPECT_NEAR(fastSin(-1.5707964f), -1.f, 1e-3f);
	EXPECT_NEAR(fastSin(3.1415927f), 0.f, 1e-3f);
	// Cosine by the quarter-turn shift.
	EXPECT_NEAR(fastSin(0.f + 1.5707964f), 1.f, 1e-3f);
	// Range reduction: 100 and 100 - 16 * 2 pi differ only by the float rounding of the
	// reduction (100 carries an ulp of 7.6e-6; a few of them reach the result).
	EXPECT_NEAR(fastSin(100.f), fastSin(static_cast<float>(100.0 - 32.0 * kPi)), 5e-5f);
	EXPECT_NEAR(fastSin(-100.f), -fastSin(100.f), 5e-5f);
}

// ---- disk and cone sampling ------------------------------------------------------------------

TEST(ShirleyDisk, KnownPoints)
{
	struct Case { float r1, r2, u, v; };
	const Case cases[] = {
		{0.5f, 0.5f, 0.f, 0.f}, {1.f, 0.5f, 1.f, 0.f}, {0.f, 0.5f, -1.f, 0.f},
		{0.5f, 1.f, 0.f, 1.f}, {0.5f, 0.f, 0.f, -1.f},
		{1.f, 1.f, 0.70710678f, 0.70710678f}, {0.f, 0.f, -0.70710678f, -0.70710678f},
	};
	for(const Case &c: cases)
	{
		float u = 9.f, v = 9.f;
		ShirleyDisk(c.r1, c.r2, u, v);
		EXPECT_NEAR(u, c.u, kFastSinTol) << c.r1 << " " << c.r2;
		EXPECT_NEAR(v, c.v, kFastSinTol) << c.r1 << " " << c.r2;
	}
}

TEST(ShirleyDisk, ConcentricSquaresMapToCirclesInsideTheDisk)
{
	for(int i = 0; i <= 100; ++i)
		for(int j = 0; j <= 100; ++j)
		{
			const float r1 = i / 100.f, r2 = j / 100.f;
			float u, v;
			ShirleyDisk(r1, r2, u, v);
			const float a = 2.f * r1 - 1.f, b = 2.f * r2 - 1.f;
			const float radius = std::max(std::fabs(a), std::fabs(b));
			// u = r cos' and v = r sin' with cos', sin' each within e of the true values, so
			// the radius is off by at most sqrt(2) e; never beyond the disk by more than that.
			const float len = std::sqrt(u * u + v * v);
			ASSERT_LE(len, 1.f + 1.5f * kFastSinTol) << r1 << " " << r2;
			ASSERT_NEAR(len, radius, 1.5f * kFastSinTol) << r1 << " " << r2;
			if(radius < 0.05f) continue;
			// The angle of the concentric map: pi/4 * b/a on the sides |a| > |b|,
			// pi/2 - pi/4 * a/b on the others, half a turn more on the negative side.
			double expected = std::fabs(a) > std::fabs(b) ? kPi / 4 * (b / a) : kPi / 2 - kPi / 4 * (a / b);
			if((std::fabs(a) > std::fabs(b) && a < 0) || (std::fabs(a) <= std::fabs(b) && b < 0))
				expected += kPi;
			double diff = std::remainder(std::atan2(v, u) - expected, 2 * kPi);
			// An error e in each of cos and sin turns the point by at most about sqrt(2) e.
			ASSERT_LT(std::fabs(diff), 2e-3) << r1 << " " << r2;
		}
}

TEST(ConeSampling, DegenerateConesGiveTheAxis)
{
	const vector3d_t D(0.f, 0.f, 1.f), U(1.f, 0.f, 0.f), V(0.f, 1.f, 0.f);
	for(float z1: {0.f, 0.3f, 0.99f})
		for(float z2: {0.f, 0.5f, 1.f})
		{
			expectVec(randomVectorCone(D, U, V, 1.f, z1, z2), D, 1e-7f, "cosAngle 1");
			expectVec(randomVectorCone(D, U, V, 0.2f, z1, 0.f), D, 1e-7f, "z2 0");
		}
	// Half-angle 90 degrees and z2 = 1: perpendicular to D.
	for(float z1: {0.f, 0.125f, 0.3f, 0.77f})
	{
		const vector3d_t r = randomVectorCone(D, U, V, 0.f, z1, 1.f);
		EXPECT_NEAR(r * D, 0.f, 1e-7f);
		EXPECT_NEAR(r.length(), 1.f, 1.5f * kFastSinTol);
	}
}

TEST(ConeSampling, FrameOfTheShortForm)
{
	const float zs[][2] = {{0.1f, 0.4f}, {0.6f, 0.9f}, {0.35f, 1.f}};
	struct Case { vector3d_t D, U, V; };
	const Case cases[] = {
		{{0.f, 0.f, -1.f}, {-1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}},
		{{0.f, 0.f, 1.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}},
		{{0.f, 1.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 0.f, -1.f}},
	};
	for(const Case &c: cases)
		for(const auto &z: zs)
		{
			const vector3d_t a = randomVectorCone(c.D, 0.3f, z[0], z[1]);
			const vector3d_t b = randomVectorCone(c.D, c.U, c.V, 0.3f, z[0], z[1]);
			expectVec(a, b, 1e-6f, "short form frame");
		}
}

TEST(ConeSampling, RandomDirectionsStayInTheCone)
{
	vector3d_t axes[] = {{0.f, 0.f, 1.f}, {0.f, 0.f, -1.f}, {1.f, 2.f, 2.f}, {-0.3f, 0.1f, -0.9f}, {1.f, 0.f, 0.f}};
	for(vector3d_t &D: axes)
	{
		D.normalize();
		for(float cosAngle: {0.95f, 0.5f, 0.f, -0.5f})
			for(int i = 0; i <= 20; ++i)
				for(int j = 0; j <= 20; ++j)
				{
					const vector3d_t r = randomVectorCone(D, cosAngle, i / 20.f, j / 20.f);
					// The length is 1 up to the fast sine's error, which moves the cosine of the
					// angle to D by at most that much.
					ASSERT_NEAR(r.length(), 1.f, 1.5f * kFastSinTol);
					ASSERT_GE(cosTo(r, D), cosAngle - 1.5f * kFastSinTol) << D << " " << cosAngle;
				}
	}
}

TEST(ConeSampling, DiscretePattern)
{
	vector3d_t axes[] = {{0.f, 0.f, 1.f}, {0.f, -1.f, 0.f}, {1.f, 0.f, 0.f}, {-1.f, 0.f, 0.f}, {2.f, 1.f, -2.f}};
	const int square = 6;
	const float cosAngle = 0.4f;
	for(vector3d_t &D: axes)
	{
		D.normalize();
		expectVec(discreteVectorCone(D, cosAngle, 0, square), D, kFastSinTol, "sample 0");
		for(int s = 0; s < square * square; ++s)
		{
			const vector3d_t r = discreteVectorCone(D, cosAngle, s, square);
			// Ring k = s mod square lies at cos(theta) = 1 - k/square (1 - cosAngle).
			const float ring = 1.f - (s % square) / float(square) * (1.f - cosAngle);
			ASSERT_NEAR(cosTo(r, D), ring, 2.f * kFastSinTol) << D << " sample " << s;
			ASSERT_NEAR(r.length(), 1.f, 2.f * kFastSinTol);
		}
	}
	// An axis along x is replaced by the unit axis of its sign.
	expectVec(discreteVectorCone(vector3d_t(-5.f, 0.f, 0.f), cosAngle, 0, square),
	          vector3d_t(-1.f, 0.f, 0.f), kFastSinTol, "scaled x axis");
	// An empty pattern gives the axis instead of dividing by zero.
	const vector3d_t D(0.f, 0.6f, 0.8f);
	expectVec(discreteVectorCone(D, cosAngle, 3, 0), D, 0.f, "square 0");
	expectVec(discreteVectorCone(D, cosAngle, 3, -2), D, 0.f, "negative square");
}

// ---- Fresnel and refraction ------------------------------------------------------------------

TEST(Fresnel, KnownValues)
{
	const vector3d_t n(0.f, 0.f, 1.f);
	struct Case { float cosI, ior, kr; const char *what; };
	const Case cases[] = {
		// This engine's form: ((h-1)^2/(h+1)^2 + 1) * (g-c)^2 / 2 (g+c)^2 with h = c (g+c);
		// at normal incidence on glass: (2.25 / 12.25 + 1) * 0.02.
		{1.f, 1.5f, (2.25f / 12.25f + 1.f) * 0.02f, "normal incidence, glass"},
		{1.f, 1.f, 0.f, "matched index, normal"},
		{0.5f, 1.f, 0.f, "matched index, oblique"},
		{0.05f, 1.f, 0.f, "matched index, near grazing"},
		{0.f, 1.5f, 1.f, "grazing, glass"},
		{0.f, 1.f, 1.f, "grazing, matched index (0/0)"},
		{0.f, 0.7f, 1.f, "grazing, thinner medium (0/0)"},
	};
	for(const Case &c: cases)
	{
		const vector3d_t I(std::sqrt(1.f - c.cosI * c.cosI), 0.f, c.cosI);
		for(const vector3d_t &N: {n, -n})  // the side of the normal does not matter
		{
			float kr = -1.f, kt = -1.f;
			fresnel(I, N, c.ior, kr, kt);
			ASSERT_FALSE(std::isnan(kr)) << c.what;
			EXPECT_NEAR(kr, c.kr, 1e-6f) << c.what;
			EXPECT_NEAR(kt, 1.f - c.kr, 1e-6f) << c.what;
		}
	}
}

TEST(Fresnel, SchlickApproximation)
{
	const vector3d_t n(0.f, 0.f, 1.f);
	float kr, kt;
	fast_fresnel(n, n, 0.04f, kr, kt);
	EXPECT_EQ(kr, 0.04f);
	EXPECT_FLOAT_EQ(kt, 0.96f);
	fast_fresnel(vector3d_t(1.f, 0.f, 0.f), n, 0.04f, kr, kt);
	EXPECT_FLOAT_EQ(kr, 1.f);
	fast_fresnel(vector3d_t(0.8660254f, 0.f, 0.5f), n, 0.04f, kr, kt);
	EXPECT_NEAR(kr, 0.04f + 0.96f / 32.f, 1e-6f);
	EXPECT_NEAR(kr + kt, 1.f, 1e-7f);
}

TEST(Refract, SnellsLawAndTotalInternalReflection)
{
	const vector3d_t n(0.f, 0.f, 1.f);
	struct Case { float sinI; bool fromOutside; float ior; };
	const Case cases[] = {
		{0.f, true, 1.5f}, {0.f, false, 1.5f}, {0.7071068f, true, 1.5f}, {0.5f, false, 1.5f},
		{0.9f, true, 1.33f}, {0.6f, true, 1.f}, {0.66f, false, 1.5f},
	};
	for(const Case &c: cases)
	{
		// wi points away from the surface, on the side the ray comes from.
		const float cosI = std::sqrt(1.f - c.sinI * c.sinI);
		const vector3d_t wi(c.sinI, 0.f, c.fromOutside ? cosI : -cosI);
		vector3d_t wo;
		ASSERT_TRUE(refract(n, wi, wo, c.ior)) << c.sinI;
		const float ratio = c.fromOutside ? 1.f / c.ior : c.ior;
		EXPECT_NEAR(wo.length(), 1.f, 1e-6f);
		EXPECT_NEAR(wo.x, -c.sinI * ratio, 1e-6f) << c.sinI;  // Snell: the tangent part scales
		EXPECT_EQ(wo.y, 0.f);
		EXPECT_LT(wo.z * wi.z, 0.f) << "crosses the surface";
	}
	// Normal incidence goes straight through.
	vector3d_t wo;
	ASSERT_TRUE(refract(n, n, wo, 1.5f));
	expectVec(wo, -n, 1e-7f, "normal incidence");

	// From inside glass beyond the critical angle (sin > 1/1.5): total internal reflection.
	for(float sinI: {0.67f, 0.8f, 0.999f})
	{
		const vector3d_t wi(sinI, 0.f, -std::sqrt(1.f - sinI * sinI));
		vector3d_t untouched(7.f, 8.f, 9.f);
		EXPECT_FALSE(refract(n, wi, untouched, 1.5f)) << sinI;
		EXPECT_EQ(untouched.x, 7.f);
		EXPECT_EQ(untouched.z, 9.f);
	}
}

// ---- dispersion ------------------------------------------------------------------------------

TEST(Dispersion, CauchyCoefficients)
{
	float a = 5.f, b = 5.f;
	CauchyCoefficients(1.5f, 0.f, a, b);
	EXPECT_EQ(a, 0.f);
	EXPECT_EQ(b, 0.f);
	CauchyCoefficients(1.5f, -1.f, a, b);
	EXPECT_EQ(a, 0.f);
	EXPECT_EQ(b, 0.f);
	CauchyCoefficients(1.f, 2.f, a, b);
	EXPECT_EQ(b, 0.f);
	EXPECT_EQ(a, 1.f);

	for(float ior: {1.33f, 1.5f, 2.4f})
		for(float power: {0.5f, 1.f, 30.f})
		{
			CauchyCoefficients(ior, power, a, b);
			// B depends on the power only; the index at 587.56 nm (345226.75 nm^2) is the IOR.
			EXPECT_NEAR(b, power * 101781757952.0 / 194367.94, 1e-6 * b);
			// Relative float rounding of A and B, both up to a few times the IOR.
			EXPECT_NEAR(a + b / 345226.75f, ior, 1e-5f * (1.f + std::fabs(a)));
		}
}

TEST(Dispersion, IORColourOfASample)
{
	float a, b;
	CauchyCoefficients(1.5f, 1.f, a, b);
	for(float w: {0.f, 0.25f, 0.5f, 1.f})
	{
		color_t col(-1.f);
		const float lambda = 400.f + 300.f * w;
		const float ior = getIORcolor(w, a, b, col);
		EXPECT_NEAR(ior, a + b / (lambda * lambda), 1e-6f) << w;
		color_t ref;
		wl2rgb_fromCIE(lambda, ref);
		EXPECT_FLOAT_EQ(col.R, ref.R * 2.2140326f);
		EXPECT_FLOAT_EQ(col.G, ref.G * 2.2140326f);
		EXPECT_FLOAT_EQ(col.B, ref.B * 2.2140326f);
	}
	// Normal dispersion: blue bends more than red.
	color_t col;
	EXPECT_GT(getIORcolor(0.f, a, b, col), getIORcolor(1.f, a, b, col));
}

namespace {

// The data file the table is generated from, in the repository's data folder
// (this source is tests/foundation/<name>.cpp).
std::vector<std::vector<float>> readCieCsv()
{
	std::vector<std::vector<float>> rows;
	std::string root = __FILE__;
	for(int up = 0; up < 3; ++up) root = root.substr(0, root.find_last_of('/'));
	std::ifstream in(root + "/data/cie1931_2deg_1nm.csv");
	std::string line;
	std::getline(in, line);  // header
	while(std::getline(in, line))
	{
		std::vector<float> row;
		std::stringstream fields(line);
		std::string f;
		while(std::getline(fields, f, ',')) row.push_back(std::strtof(f.c_str(), nullptr));
		rows.push_back(row);
	}
	return rows;
}

} // namespace

TEST(Dispersion, ColourMatchingTableMatchesTheDataFile)
{
	const auto rows = readCieCsv();
	ASSERT_EQ(rows.size(), 471u);
	for(int i = 0; i < 471; ++i)
	{
		ASSERT_EQ(rows[i].size(), 4u);
		EXPECT_EQ(cie1931ColorMatching[i][0], 360.f + i);
		for(int k = 0; k < 4; ++k) EXPECT_EQ(cie1931ColorMatching[i][k], rows[i][k]) << i << " " << k;
	}
	// The standard observer's photopic peak.
	EXPECT_EQ(cie1931ColorMatching[555 - 360][2], 1.f);
}

TEST(Dispersion, WavelengthToXYZ)
{
	const auto row = [](int nm) { return cie1931ColorMatching[nm - 360]; };
	color_t c = wl2XYZ(360.f);
	EXPECT_EQ(c.R, row(360)[1]);
	EXPECT_EQ(c.G, row(360)[2]);
	EXPECT_EQ(c.B, row(360)[3]);

	c = wl2XYZ(555.5f);
	EXPECT_FLOAT_EQ(c.R, (row(555)[1] + row(556)[1]) * 0.5f);
	EXPECT_FLOAT_EQ(c.G, (row(555)[2] + row(556)[2]) * 0.5f);
	EXPECT_FLOAT_EQ(c.B, (row(555)[3] + row(556)[3]) * 0.5f);

	c = wl2XYZ(829.25f);
	EXPECT_FLOAT_EQ(c.G, row(829)[2] * 0.75f + row(830)[2] * 0.25f);

	// Outside [360, 830): black, also just below 360 where truncation would give row 0.
	for(float wl: {359.f, 359.5f, 359.999f, 830.f, 831.f, -1e30f, 1e30f, std::nanf("")})
	{
		c = wl2XYZ(wl);
		EXPECT_TRUE(c.R == 0.f && c.G == 0.f && c.B == 0.f) << wl;
	}
}

TEST(Dispersion, WavelengthToRGB)
{
	// At 555 nm: R = 2.2878385 X - 0.8333677 Y - 0.45447078 Z = 0.33540, G = 1.16115,
	// B = -0.00725, shifted up so that B = 0.
	color_t c;
	wl2rgb_fromCIE(555.f, c);
	EXPECT_NEAR(c.R, 0.34265f, 1e-4f);
	EXPECT_NEAR(c.G, 1.16840f, 1e-4f);
	EXPECT_EQ(c.B, 0.f);

	for(int wl = 360; wl <= 830; wl += 5)
	{
		wl2rgb_fromCIE(float(wl), c);
		EXPECT_GE(std::min(c.R, std::min(c.G, c.B)), 0.f) << wl;
	}
	struct Case { float wl; int strongest; };
	for(const Case &k: {Case{450.f, 2}, Case{530.f, 1}, Case{630.f, 0}})
	{
		wl2rgb_fromCIE(k.wl, c);
		const float ch[3] = {c.R, c.G, c.B};
		EXPECT_EQ(std::max_element(ch, ch + 3) - ch, k.strongest) << k.wl;
	}
	wl2rgb_fromCIE(900.f, c);
	EXPECT_TRUE(c.isBlack());
}

// ---- Faure permutations ----------------------------------------------------------------------

namespace {

// Faure's rule, built bottom-up over every base (independently of the table's construction).
std::vector<std::vector<int>> faureBottomUp(int maxBase)
{
	std::vector<std::vector<int>> sigma(maxBase + 1);
	sigma[2] = {0, 1};
	for(int b = 3; b <= maxBase; ++b)
	{
		const int c = b / 2;
		std::vector<int> &s = sigma[b];
		if(b % 2 == 0)
		{
			for(int v: sigma[c]) s.push_back(2 * v);
			for(int v: sigma[c]) s.push_back(2 * v + 1);
		}
		else
		{
			for(int v: sigma[b - 1]) s.push_back(v >= c ? v + 1 : v);
			s.insert(s.begin() + c, c);
		}
	}
	return sigma;
}

} // namespace

TEST(Faure, PublishedPermutations)
{
	const std::vector<std::vector<int>> known = {
		{0, 1, 2},
		{0, 3, 2, 1, 4},
		{0, 2, 5, 3, 1, 4, 6},
		{0, 7, 4, 2, 9, 5, 1, 8, 6, 3, 10},
	};
	for(std::size_t k = 0; k < known.size(); ++k)
		for(std::size_t i = 0; i < known[k].size(); ++i)
			EXPECT_EQ(faure[k + 2][i], known[k][i]) << "entry " << k + 2 << " digit " << i;
	// Bases 1 and 2 use the leading digits of the base-3 array.
	EXPECT_EQ(faure[0], faure[2]);
	EXPECT_EQ(faure[1], faure[2]);
}

TEST(Faure, EveryEntryFollowsTheRuleForItsPrime)
{
	const auto sigma = faureBottomUp(229);
	std::vector<int> primes;
	for(int n = 2; primes.size() < 50; ++n)
	{
		bool prime = true;
		for(int p: primes) prime = prime && n % p != 0;
		if(prime) primes.push_back(n);
	}
	ASSERT_EQ(primes.back(), 229);
	for(int i = 2; i <= 50; ++i)
	{
		const int base = primes[i - 1];  // the i-th prime
		std::vector<bool> seen(base, false);
		for(int d = 0; d < base; ++d)
		{
			const int v = faure[i][d];
			ASSERT_GE(v, 0);
			ASSERT_LT(v, base);
			EXPECT_FALSE(seen[v]) << "base " << base << " repeats " << v;
			seen[v] = true;
			EXPECT_EQ(v, sigma[base][d]) << "base " << base << " digit " << d;
		}
		EXPECT_EQ(faure[i][base / 2], base / 2) << "odd bases keep the middle digit";
	}
}

// ---- minimal-standard generator --------------------------------------------------------------

TEST(MinStdRandom, FirstValuesFromTheLoadState)
{
	myseed.store(123212);
	const float first = minStdRandom();
	EXPECT_EQ(myseed.load(), 2070824084);  // 16807 * 123212, still below 2^31 - 1
	EXPECT_FLOAT_EQ(first, 0.96430261f);
	const float second = minStdRandom();
	EXPECT_EQ(myseed.load(), static_cast<int>(16807LL * 2070824084LL % 2147483647LL));
	EXPECT_FLOAT_EQ(second, myseed.load() * 4.656613e-10f);
}

TEST(MinStdRandom, ParkMillerCheckValueAndRange)
{
	// Park and Miller's published check: from 1, the 10000th state is 1043618065.
	myseed.store(1);
	for(int i = 0; i < 10000; ++i)
	{
		const float r = minStdRandom();
		ASSERT_GE(r, 0.f);
		ASSERT_LT(r, 1.f);
		ASSERT_GT(myseed.load(), 0);
	}
	EXPECT_EQ(myseed.load(), 1043618065);

	// The largest state, 2^31 - 2, is reached from 739806647; its float rounds up to 2^31, and
	// the number returned must still be below 1.
	myseed.store(739806647);
	const float top = minStdRandom();
	EXPECT_EQ(myseed.load(), 2147483646);
	EXPECT_LT(top, 1.f);
	EXPECT_GT(top, 0.9999999f);
	minStdRandom();
	EXPECT_EQ(myseed.load(), 2147483647 - 16807);  // 16807 * (-1) mod 2^31 - 1
	myseed.store(123212);
}

TEST(MinStdRandomThreads, ConcurrentDrawsLoseAndRepeatNoStep)
{
	const int threads = 8, perThread = 20000;
	myseed.store(987654321);
	std::vector<float> reference(threads * perThread);
	for(float &r: reference) r = minStdRandom();
	const int finalState = myseed.load();

	myseed.store(987654321);
	std::vector<std::vector<float>> drawn(threads);
	std::vector<std::thread> workers;
	for(int t = 0; t < threads; ++t)
		workers.emplace_back([&drawn, t] {
			drawn[t].reserve(perThread);
			for(int i = 0; i < perThread; ++i) drawn[t].push_back(minStdRandom());
		});
	for(std::thread &w: workers) w.join();

	// Exactly as many steps as drawn (the final state), and every value of the single-threaded
	// sequence handed out once.
	EXPECT_EQ(myseed.load(), finalState);
	std::vector<float> all;
	for(const auto &d: drawn) all.insert(all.end(), d.begin(), d.end());
	std::sort(all.begin(), all.end());
	std::sort(reference.begin(), reference.end());
	EXPECT_TRUE(all == reference);
	myseed.store(123212);
}
