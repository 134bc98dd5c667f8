// The "skyfill" background light: its tables against the background, the densities of its
// samples, illumination and photons under backgrounds with known integrals.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/shading/surface.h"
#include "plugins/background_light/sky_fill.h"
#include "tests/plugins_sky/sky_test_util.h"

using namespace tavrosa;
using namespace tavrosa::skytest;

namespace {

constexpr double pi = 3.14159265358979323846;

color_t constantRadiance(const vector3d_t&)
{
	return color_t(2.f);
}

// Bright towards +x and overhead, dim below: every direction holds some light.
color_t patternRadiance(const vector3d_t& d)
{
	const vector3d_t w = vector3d_t(d).normalize();
	const float lobe = std::pow(std::max(0.f, w.x), 8.f);
	return color_t(0.2f + 6.f * lobe + (w.z > 0.f ? 1.f : 0.f), 0.5f, 0.1f + 3.f * lobe);
}

surfacePoint_t pointAt(const point3d_t& p)
{
	surfacePoint_t sp;
	sp.P = p;
	return sp;
}

// Centre of cell (row, column) as a direction, with the exact functions.
vector3d_t cellCentre(int row, int column, int columns)
{
	const double v = (row + 0.5) / 360.0, u = (column + 0.5) / columns;
	const double theta = pi * v, phi = -2.0 * pi * u;
	return vector3d_t(float(std::cos(phi) * std::sin(theta)), float(std::sin(phi) * std::sin(theta)),
	                  float(-std::cos(theta)));
}

// A stratified grid of sample pairs: cell centres of an n x n grid.
template <typename F>
void forGrid(int n, F f)
{
	for(int i = 0; i < n; ++i)
		for(int j = 0; j < n; ++j) f((i + 0.5f) / n, (j + 0.5f) / n);
}

// The light's tables, read through its header's layout. Its type information lives in the
// module only, so the sanitizer's dynamic-type check cannot run on this cast.
struct fillTables_t
{
	const pdf1D_t* const* rows;
	const pdf1D_t* marginal;
	point3d_t worldCenter;
	float worldRadius;
};

#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize("vptr")))
#endif
fillTables_t tablesOf(const light_t* light)
{
	const skyFill_t* f = static_cast<const skyFill_t*>(light);
	return {f->rows, f->marginal, f->worldCenter, f->worldRadius};
}

} // namespace

class SkyFillTest : public skyPluginTest
{
protected:
	light_t* makeFill(std::function<color_t(const vector3d_t&)> f, paraMap_t p = paraMap_t(),
	                    const std::string& name = "fill")
	{
		backgrounds.push_back(std::make_unique<functionBackground_t>(std::move(f)));
		p["type"] = std::string("skyfill");
		light_t* light = env->createLight(name, p);
		if(!light) return nullptr;
		light->setBackground(backgrounds.back().get());
		scene->setBound(point3d_t(-1.f, -2.f, 0.f), point3d_t(3.f, 2.f, 2.f));
		light->init(*scene);
		return light;
	}

	void TearDown() override
	{
		skyPluginTest::TearDown();
		backgrounds.clear();
	}

	std::vector<std::unique_ptr<functionBackground_t>> backgrounds;
};

TEST_F(SkyFillTest, TablesFollowTheBackgroundOverRowsOfGrowingLength)
{
	light_t* fill = makeFill(patternRadiance);
	ASSERT_NE(fill, nullptr);
	const fillTables_t tb = tablesOf(fill);
	ASSERT_NE(tb.marginal, nullptr);
	EXPECT_EQ(tb.marginal->count, 360);
	EXPECT_EQ(tb.rows[0]->count, 19);
	EXPECT_EQ(tb.rows[359]->count, 19);
	EXPECT_EQ(tb.rows[179]->count, 719);
	EXPECT_EQ(tb.rows[180]->count, 719);
	// Each row value is the mean channel times the sine of the row's angle; the row's integral
	// is the marginal's value. Float sums and the fast sine (1.1e-3) bound the agreement.
	for(int row : {3, 90, 200, 300})
	{
		const pdf1D_t* r = tb.rows[row];
		const double s = std::sin(pi * (row + 0.5) / 360.0);
		for(int col : {0, r->count / 3, r->count - 1})
		{
			const color_t c = patternRadiance(cellCentre(row, col, r->count));
			EXPECT_NEAR(r->values[col], (c.R + c.G + c.B) / 3.0 * s, 2e-3 * (c.R + c.G + c.B) + 2e-3)
			    << "row " << row << " column " << col;
		}
		EXPECT_FLOAT_EQ(tb.marginal->values[row], r->integral);
	}
	// Radius: half the diagonal of the 4 x 4 x 2 box.
	EXPECT_FLOAT_EQ(tb.worldRadius, 3.f);
	EXPECT_FLOAT_EQ(tb.worldCenter.x, 1.f);
	EXPECT_FLOAT_EQ(tb.worldCenter.z, 1.f);
}

// Under a constant background the density is uniform over the sphere: 1 / (4 pi) per
// steradian, and intersect gives its inverse. The rows' fast sines against the exact mean of
// the sine (2 / pi) leave a few parts in a thousand.
TEST_F(SkyFillTest, ConstantBackgroundHasTheUniformDensity)
{
	light_t* fill = makeFill(constantRadiance);
	ASSERT_NE(fill, nullptr);
	const fillTables_t tb = tablesOf(fill);
	const surfacePoint_t origin = pointAt(point3d_t(0.f, 0.f, 0.f));
	for(int row : {5, 60, 179, 250, 354})
	{
		const vector3d_t d = cellCentre(row, 7, tb.rows[row]->count);
		const float pdf = fill->illuminationPdf(origin, pointAt(point3d_t(d.x * 10.f, d.y * 10.f, d.z * 10.f)));
		EXPECT_NEAR(pdf, 1.0 / (4.0 * pi), 3e-3 / (4.0 * pi)) << "row " << row;
		float t = 5.f, ipdf = 0.f;
		color_t col(0.f);
		ASSERT_TRUE(fill->intersect(ray_t(point3d_t(0.f, 0.f, 0.f), d), t, col, ipdf));
		EXPECT_NEAR(ipdf, 4.0 * pi, 3e-3 * 4.0 * pi);
		EXPECT_FLOAT_EQ(col.G, 2.f);
		EXPECT_FLOAT_EQ(t, 5.f);  // a light at infinity leaves the distance
	}
	// Straight down the fast sine of the angle is 0, so both densities are the floor.
	const point3d_t below(0.f, 0.f, -1.f);
	EXPECT_FLOAT_EQ(fill->illuminationPdf(origin, pointAt(below)), 1e-6f);
	float t = 0.f, ipdf = 0.f;
	color_t col(0.f);
	ASSERT_TRUE(fill->intersect(ray_t(point3d_t(0.f, 0.f, 0.f), vector3d_t(0.f, 0.f, -1.f)), t, col, ipdf));
	EXPECT_FLOAT_EQ(ipdf, 1e-6f);
	EXPECT_EQ(fill->getNumSamples(), 16);
}

// The density reported for a direction is the product of its cells' table densities over the
// cell's solid angle measure 2 pi^2 sin(theta).
TEST_F(SkyFillTest, DensityOfADirectionComesFromItsCells)
{
	light_t* fill = makeFill(patternRadiance);
	ASSERT_NE(fill, nullptr);
	const fillTables_t tb = tablesOf(fill);
	const surfacePoint_t origin = pointAt(point3d_t(0.f, 0.f, 0.f));
	for(int row : {20, 100, 178, 181, 270, 340})
	{
		const pdf1D_t* r = tb.rows[row];
		for(int col : {0, r->count / 4, r->count / 2, r->count - 1})
		{
			const vector3d_t d = cellCentre(row, col, r->count);
			const double pu = r->values[col] * r->integralInv;
			const double pv = tb.marginal->values[row] * tb.marginal->integralInv;
			const double expected = pu * pv / (2.0 * pi * pi * std::sin(pi * (row + 0.5) / 360.0));
			const float pdf = fill->illuminationPdf(origin, pointAt(point3d_t(d.x, d.y, d.z)));
			// The light's own sine of the angle is the fast one (1.1e-3 absolute).
			const double tol = 1.2e-3 / std::sin(pi * (row + 0.5) / 360.0) * expected + 1e-7;
			EXPECT_NEAR(pdf, expected, tol) << "row " << row << " column " << col;
		}
	}
}

// Sampling and density agree: averaging 1 / pdf over samples gives the sphere's solid angle, and
// averaging radiance / pdf gives the integral of the radiance, computed here by a fine
// quadrature. The grid of 256 x 256 stratified samples and the fast sines of the direction
// mapping stay within 1 %.
TEST_F(SkyFillTest, SampledDirectionsFollowTheirDensity)
{
	light_t* fill = makeFill(patternRadiance);
	ASSERT_NE(fill, nullptr);
	const surfacePoint_t origin = pointAt(point3d_t(0.f, 0.f, 0.f));
	double solidAngle = 0.0, integral = 0.0;
	int n = 0;
	forGrid(256, [&](float s1, float s2) {
		lightSample_t s;
		s.s1 = s1;
		s.s2 = s2;
		ray_t wi;
		wi.tmax = 7.f;
		ASSERT_TRUE(fill->sampleIllumination(origin, s, wi));
		ASSERT_GT(s.pdf, 0.f);
		EXPECT_EQ(wi.tmax, -1.f);
		EXPECT_NEAR(wi.dir.length(), 1.f, 1e-5f);
		const color_t expected = patternRadiance(wi.dir);
		EXPECT_NEAR(s.col.R, expected.R, 1e-5f);
		solidAngle += 1.0 / s.pdf;
		integral += s.col.R / s.pdf;
		++n;
	});
	double reference = 0.0;
	const int nt = 720, np = 1440;
	for(int i = 0; i < nt; ++i)
	{
		const double theta = pi * (i + 0.5) / nt;
		for(int j = 0; j < np; ++j)
		{
			const double phi = 2.0 * pi * (j + 0.5) / np;
			const vector3d_t d(float(std::cos(phi) * std::sin(theta)), float(std::sin(phi) * std::sin(theta)),
			                   float(std::cos(theta)));
			reference += patternRadiance(d).R * std::sin(theta) * (pi / nt) * (2.0 * pi / np);
		}
	}
	EXPECT_NEAR(solidAngle / n, 4.0 * pi, 0.01 * 4.0 * pi);
	EXPECT_NEAR(integral / n, reference, 0.01 * reference);
}

// An upward diffuse surface of albedo rho under radiance L reflects rho L. Light samples give it
// directly; the densities intersect reports for cosine-distributed directions integrate to the
// upper half of the sphere's probability. A band of light with black rows on both sides gives
// rho L times the band's cosine-weighted share, 1/4 for 0 < z < 0.5.
TEST_F(SkyFillTest, DiffuseIlluminationMatchesTheClosedForm)
{
	const double rho = 0.7;
	struct illuminationCase_t
	{
		const char* what;
		std::function<color_t(const vector3d_t&)> radiance;
		double expected;        // outgoing radiance of the surface
		double upperProbability; // probability of the upper half
	} cases[] = {
	    {"constant", constantRadiance, rho * 2.0, 0.5},
	    {"band", [](const vector3d_t& d) {
		     const float z = vector3d_t(d).normalize().z;
		     return color_t(z > 0.f && z < 0.5f ? 2.f : 0.f);
	     }, rho * 2.0 * 0.25, 1.0},
	};
	int k = 0;
	for(const illuminationCase_t& c : cases)
	{
		SCOPED_TRACE(c.what);
		light_t* fill = makeFill(c.radiance, paraMap_t(), "fill" + std::to_string(k++));
		ASSERT_NE(fill, nullptr);
		const surfacePoint_t origin = pointAt(point3d_t(0.f, 0.f, 0.f));
		double lightEstimate = 0.0, upper = 0.0;
		int n = 0;
		forGrid(256, [&](float s1, float s2) {
			lightSample_t s;
			s.s1 = s1;
			s.s2 = s2;
			ray_t wi;
			ASSERT_TRUE(fill->sampleIllumination(origin, s, wi));
			ASSERT_FALSE(s.col.isNaN());
			const double cosine = std::max(0.f, wi.dir.z);
			lightEstimate += rho / pi * s.col.G * cosine / s.pdf;
			// Cosine-weighted direction (density cos / pi), as a diffuse material samples.
			const double r = std::sqrt(s1), phi = 2.0 * pi * s2;
			const vector3d_t d(float(r * std::cos(phi)), float(r * std::sin(phi)), float(std::sqrt(1.0 - s1)));
			float t = -1.f, ipdf = 0.f;
			color_t col(0.f);
			ASSERT_TRUE(fill->intersect(ray_t(point3d_t(0.f, 0.f, 0.f), d), t, col, ipdf));
			ASSERT_GT(ipdf, 0.f);
			upper += (1.0 / ipdf) / (d.z / pi);
			++n;
		});
		EXPECT_NEAR(lightEstimate / n, c.expected, 0.01 * c.expected);
		// Outside the band the density is 0 and intersect reports the floor, so only the constant
		// background has a finite half-sphere probability to compare.
		if(c.upperProbability < 1.0)
		{
			EXPECT_NEAR(upper / n, c.upperProbability, 0.01);
		}
	}
}

TEST_F(SkyFillTest, BlackBackgroundGivesNoLight)
{
	light_t* fill = makeFill([](const vector3d_t&) { return color_t(0.f); });
	ASSERT_NE(fill, nullptr);
	EXPECT_EQ(logLinesWith("skyFill: The background is black").size(), 1u);
	const surfacePoint_t origin = pointAt(point3d_t(0.f, 0.f, 0.f));
	lightSample_t s;
	s.s1 = 0.4f;
	s.s2 = 0.6f;
	ray_t wi;
	EXPECT_FALSE(fill->sampleIllumination(origin, s, wi));
	float t = 0.f, ipdf = 3.f;
	color_t col(5.f);
	EXPECT_FALSE(fill->intersect(ray_t(point3d_t(0.f, 0.f, 0.f), vector3d_t(0.f, 0.6f, 0.8f)), t, col, ipdf));
	EXPECT_TRUE(fill->getPower().isBlack());
	ray_t photon;
	const color_t pc = fill->shootPhoton(0.3f, 0.3f, 0.3f, 0.3f, photon, ipdf);
	EXPECT_TRUE(pc.isBlack());
	EXPECT_EQ(ipdf, 0.f);
	EXPECT_FALSE(std::isnan(photon.dir.x) || std::isnan(photon.from.x));
	EXPECT_EQ(fill->illuminationPdf(origin, pointAt(point3d_t(0.f, 0.f, 1.f))), 0.f);
}

TEST_F(SkyFillTest, WithoutBackgroundTheLightIsInert)
{
	paraMap_t p;
	p["type"] = std::string("skyfill");
	light_t* light = env->createLight("orphan", p);
	ASSERT_NE(light, nullptr);
	light->init(*scene);
	EXPECT_EQ(logLinesWith("skyFill: No background attached").size(), 1u);
	lightSample_t s;
	ray_t wi;
	EXPECT_FALSE(light->sampleIllumination(pointAt(point3d_t(0.f, 0.f, 0.f)), s, wi));
	EXPECT_TRUE(light->getPower().isBlack());
}

TEST_F(SkyFillTest, SettingsOfTheFactory)
{
	const color_t up(1.f, 1.f, 1.f), down(0.2f, 0.3f, 0.4f);
	auto twoTone = [=](const vector3d_t& d) { return d.z > 0.f ? up : down; };
	const ray_t upward(point3d_t(0.f, 0.f, 0.f), vector3d_t(0.1f, 0.f, 1.f));
	float t = 0.f, ipdf = 0.f;
	color_t col(0.f);

	light_t* plain = makeFill(twoTone, paraMap_t(), "plain");
	ASSERT_TRUE(plain->intersect(upward, t, col, ipdf));
	EXPECT_FLOAT_EQ(col.B, up.B);

	paraMap_t absolute;
	absolute["abs_intersect"] = true;
	light_t* reversed = makeFill(twoTone, absolute, "reversed");
	ASSERT_TRUE(reversed->intersect(upward, t, col, ipdf));
	EXPECT_FLOAT_EQ(col.B, down.B);

	paraMap_t photonOnly;
	photonOnly["photon_only"] = true;
	photonOnly["samples"] = 4;
	photonOnly["with_caustic"] = false;
	photonOnly["cast_shadows"] = false;
	light_t* photons = makeFill(twoTone, photonOnly, "photons");
	lightSample_t s;
	s.s1 = s.s2 = 0.5f;
	ray_t wi;
	EXPECT_FALSE(photons->sampleIllumination(pointAt(point3d_t(0.f, 0.f, 0.f)), s, wi));
	ray_t photon;
	EXPECT_FALSE(photons->shootPhoton(0.2f, 0.7f, 0.4f, 0.9f, photon, ipdf).isBlack());
	EXPECT_EQ(photons->getNumSamples(), 4);
	EXPECT_FALSE(photons->withCaustic);
	EXPECT_TRUE(photons->withDiffuse);
	EXPECT_FALSE(photons->castShadows);
	EXPECT_FALSE(photons->isDiracLight());
	EXPECT_TRUE(photons->isIntersectable());

	for(int bad : {0, -3})
	{
		tavLog.clearMemoryLog();
		paraMap_t p;
		p["samples"] = bad;
		light_t* fill = makeFill(constantRadiance, p, "bad" + std::to_string(bad));
		ASSERT_NE(fill, nullptr);
		EXPECT_EQ(fill->getNumSamples(), 16);
		EXPECT_EQ(logLinesWith("skyFill: 'samples'").size(), 1u);
	}
}

TEST_F(SkyFillTest, ReinitialisationUsesTheNewBackground)
{
	light_t* fill = makeFill(constantRadiance);
	ASSERT_NE(fill, nullptr);
	// Bright only overhead now: the samples move up.
	backgrounds.back()->radiance = [](const vector3d_t& d) { return color_t(vector3d_t(d).normalize().z > 0.9f ? 4.f : 0.f); };
	fill->init(*scene);
	forGrid(16, [&](float s1, float s2) {
		lightSample_t s;
		s.s1 = s1;
		s.s2 = s2;
		ray_t wi;
		ASSERT_TRUE(fill->sampleIllumination(pointAt(point3d_t(0.f, 0.f, 0.f)), s, wi));
		EXPECT_GT(wi.dir.z, 0.88f);
	});
}

// Sample numbers of exactly 0 or 1 are valid and produce a sample without an error line.
TEST_F(SkyFillTest, SampleNumbersAtTheEnds)
{
	light_t* fill = makeFill(patternRadiance);
	ASSERT_NE(fill, nullptr);
	tavLog.clearMemoryLog();
	for(float s1 : {0.f, 1.f})
		for(float s2 : {0.f, 1.f})
		{
			lightSample_t s;
			s.s1 = s1;
			s.s2 = s2;
			ray_t wi;
			ASSERT_TRUE(fill->sampleIllumination(pointAt(point3d_t(0.f, 0.f, 0.f)), s, wi));
			EXPECT_TRUE(std::isfinite(s.pdf) && s.pdf > 0.f);
			EXPECT_FALSE(std::isnan(wi.dir.x) || std::isnan(wi.dir.z));
		}
	EXPECT_TRUE(logLinesWith("out of bounds").empty());
}

// Photons start on the disk of the bounding sphere's radius that touches the sphere on the side
// they come from, head into the scene, and carry on average the light's power.
TEST_F(SkyFillTest, PhotonsEnterTheSceneWithTheLightsPower)
{
	light_t* fill = makeFill(constantRadiance);
	ASSERT_NE(fill, nullptr);
	const float R = tablesOf(fill).worldRadius;
	const point3d_t c = tablesOf(fill).worldCenter;
	double flux = 0.0;
	int n = 0;
	forGrid(64, [&](float a, float b) {
		ray_t ray;
		float ipdf = 0.f;
		const color_t col = fill->shootPhoton(a, b, b, a, ray, ipdf);
		ASSERT_FALSE(col.isNaN());
		ASSERT_GT(ipdf, 0.f);
		const vector3d_t off = ray.from - c;
		// The disk's plane lies R behind the centre along the flight direction...
		EXPECT_NEAR(off * ray.dir, -R, 1e-4f * R);
		// ...and the start lies within R of the line through the centre.
		const vector3d_t lateral = off + ray.dir * R;
		EXPECT_LE(lateral.length(), R * (1.f + 1e-5f));
		flux += col.G * ipdf;
		++n;
	});
	EXPECT_NEAR(flux / n, fill->getPower().G, 0.01 * fill->getPower().G);

	surfacePoint_t emitted;
	lightSample_t s;
	s.s1 = 0.3f;
	s.s2 = 0.6f;
	s.s3 = 0.2f;
	s.s4 = 0.7f;
	s.point = &emitted;
	vector3d_t wo;
	const color_t e = fill->sampleEmission(wo, s);
	EXPECT_FLOAT_EQ(e.G, 2.f);
	EXPECT_NEAR((emitted.P - c) * wo, -R, 1e-4f * R);
	EXPECT_FLOAT_EQ(emitted.N.z, wo.z);
	EXPECT_GT(s.directionPdf, 0.f);
}
