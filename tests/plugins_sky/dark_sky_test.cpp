// The "darksky" background: colours against the Perez model computed here in double precision
// with the exact functions, the factory's lights and the parameters it repairs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/foundation/sample_utils.h"
#include "core/shading/surface.h"
#include "tests/plugins_sky/sky_test_util.h"

using namespace tavrosa;
using namespace tavrosa::skytest;

namespace {

constexpr double pi = 3.14159265358979323846;

struct vec3_t
{
	double x, y, z;
};

vec3_t unit(vec3_t v)
{
	const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
	return {v.x / l, v.y / l, v.z / l};
}

double safeAcos(double c)
{
	return c <= -1.0 ? pi : (c >= 1.0 ? 0.0 : std::acos(c));
}

struct perez_t
{
	double A, B, C, D, E;
	double F(double cosTheta, double gamma) const
	{
		const double cg = std::cos(gamma);
		return (1.0 + A * std::exp(B / cosTheta)) * (1.0 + C * std::exp(D * gamma) + E * cg * cg);
	}
};

// Preetham's sky for one setting, evaluated with the exact functions.
struct referenceSky_t
{
	vec3_t sun;
	double thetaS, T;
	double Yz, xz, yz;
	perez_t pY, px, py;
	double altitude, exposure, bright, power;
	bool night;
	const double* m;

	referenceSky_t(vec3_t from, double turbidity, double alt, double exp, double br, double pw, bool nightMode,
	               const double* matrix, double av = 1, double bv = 1, double cv = 1, double dv = 1, double ev = 1)
	    : T(turbidity), altitude(alt), exposure(exp), bright(br), power(pw), night(nightMode), m(matrix)
	{
		sun = unit({from.x, from.y, from.z + alt});
		thetaS = safeAcos(sun.z);
		const double t = thetaS, t2 = t * t, t3 = t2 * t, T2 = T * T;
		const double chi = (4.0 / 9.0 - T / 120.0) * (pi - 2.0 * t);
		Yz = ((4.0453 * T - 4.971) * std::tan(chi) - 0.2155 * T + 2.4192) * 1000.0;
		xz = (0.00165 * t3 - 0.00374 * t2 + 0.00209 * t) * T2 + (-0.02902 * t3 + 0.06377 * t2 - 0.03202 * t + 0.00394) * T +
		     (0.11693 * t3 - 0.21196 * t2 + 0.06052 * t + 0.25885);
		yz = (0.00275 * t3 - 0.0061 * t2 + 0.00316 * t) * T2 + (-0.04214 * t3 + 0.0897 * t2 - 0.04153 * t + 0.00515) * T +
		     (0.15346 * t3 - 0.26756 * t2 + 0.06669 * t + 0.26688);
		pY = {(0.17872 * T - 1.46303) * av, (-0.3554 * T + 0.42749) * bv, (-0.02266 * T + 5.32505) * cv,
		      (0.12064 * T - 2.57705) * dv, (-0.06696 * T + 0.37027) * ev};
		px = {-0.01925 * T - 0.25922, -0.06651 * T + 0.00081, -0.00041 * T + 0.21247, -0.06409 * T - 0.89887,
		      -0.00325 * T + 0.04517};
		py = {-0.01669 * T - 0.26078, -0.09495 * T + 0.00921, -0.00792 * T + 0.21023, -0.04405 * T - 1.65369,
		      -0.01092 * T + 0.05291};
	}

	double value(const perez_t& p, double zenith, double cosTheta, double gamma) const
	{
		return zenith * p.F(cosTheta, gamma) / p.F(1.0, thetaS);
	}

	double encode(double c) const { return c > 0.0 ? std::pow(c, 1.0 / 2.2) : 0.0; }

	// The colour seen along a direction (getRayColor).
	void color(vec3_t dir, double rgb[3]) const
	{
		const vec3_t w = unit({dir.x, dir.y, dir.z + altitude});
		const double cosTheta = w.z > 0.0 ? w.z : 1e-6;
		const double gamma = safeAcos(sun.x * w.x + sun.y * w.y + sun.z * w.z);
		const double x = value(px, xz, cosTheta, gamma);
		const double y = value(py, yz, cosTheta, gamma);
		double Y = value(pY, Yz, cosTheta, gamma) / 15000.0;
		if(exposure > 0.0) Y = std::exp(exposure * Y) - 1.0;
		const double X = Y / y * x, Z = (1.0 - x - y) * Y / y;
		const double tint[3] = {0.05, 0.05, 0.08};
		for(int i = 0; i < 3; ++i)
		{
			double c = encode(m[3 * i] * X + m[3 * i + 1] * Y + m[3 * i + 2] * Z);
			c = std::min(std::max(c, 0.0), 1.0);
			if(night) c *= tint[i];
			rgb[i] = c * bright;
		}
	}
};

const double cieE[9] = {2.3706744, -0.9000405, -0.4706338, -0.513885, 1.4253036,
                        0.0885814, 0.0052982, -0.0146949, 1.0093968};
const double srgbD65[9] = {3.2404542, -1.5371385, -0.4985314, -0.969266, 1.8760108,
                           0.041556, 0.0556434, -0.2040259, 1.0572252};

color_t rayColor(const background_t* bg, vec3_t d)
{
	const ray_t ray(point3d_t(0.f, 0.f, 0.f), vector3d_t(float(d.x), float(d.y), float(d.z)));
	return bg->getRadiance(ray, true);
}

struct skyCase_t
{
	const char* what;
	vec3_t from;
	float turbidity;
	float altitude;
	float exposure;
	const char* space;
	bool night;
	vec3_t view;
};

} // namespace

using DarkSkyTest = skyPluginTest;

// The plug-in's sky uses the fast cosine of the sun angle (absolute error 1.1e-3), which enters
// the Perez normaliser through E cos^2; with the fast exponential (relative 1e-6) and the fast
// power of the gamma curve (relative 2e-4) every channel agrees with the exact model to within
// 0.1 % (0.03 % seen), plus 2e-4 for channels near 0 where the gamma curve is steep.
TEST_F(DarkSkyTest, ColoursFollowThePerezModel)
{
	const skyCase_t cases[] = {
	    {"sun at 45 degrees, looking at the zenith", {1, 0, 1}, 4.f, 0.f, 1.f, "CIE (E)", false, {0, 0, 1}},
	    {"sun at 45 degrees, looking away from it", {1, 0, 1}, 4.f, 0.f, 1.f, "CIE (E)", false, {-1, 0, 0.3}},
	    {"low sun, clear air, looking away from it", {0, 1, 0.2}, 2.f, 0.f, 1.f, "CIE (E)", false, {0.3, -1, 0.5}},
	    {"hazy air", {1, 1, 1}, 8.f, 0.f, 1.f, "CIE (E)", false, {0.3, -0.8, 0.5}},
	    {"sRGB (D65) primaries", {1, 0, 1}, 4.f, 0.f, 1.f, "sRGB (D65)", false, {0, 1, 0.6}},
	    {"unmapped luminance (exposure 0)", {1, 0, 0.5}, 3.f, 0.f, 0.f, "CIE (E)", false, {-0.4, 0.2, 0.8}},
	    {"below the horizon", {1, 0, 1}, 4.f, 0.f, 1.f, "CIE (E)", false, {0, 1, -0.3}},
	    {"altitude raises sun and view", {1, 0, 0.3}, 4.f, 0.2f, 1.f, "CIE (E)", false, {0, 1, 0.1}},
	    {"night tint", {1, 0, 1}, 4.f, 0.f, 1.f, "CIE (E)", true, {-1, 0, 0.3}},
	};
	for(const skyCase_t& c : cases)
	{
		SCOPED_TRACE(c.what);
		paraMap_t p;
		p["from"] = point3d_t(float(c.from.x), float(c.from.y), float(c.from.z));
		p["turbidity"] = c.turbidity;
		p["altitude"] = c.altitude;
		p["exposure"] = c.exposure;
		p["color_space"] = std::string(c.space);
		p["night"] = c.night;
		p["bright"] = 0.8f;
		p["power"] = 2.f;
		const background_t* sky = makeSky(p, c.what);
		ASSERT_NE(sky, nullptr);
		// Night halves bright before the sky sees it.
		const double bright = c.night ? 0.4 : 0.8;
		const referenceSky_t ref(c.from, c.turbidity, c.altitude, c.exposure, bright, 2.0, c.night,
		                         std::string(c.space) == "sRGB (D65)" ? srgbD65 : cieE);
		double expected[3];
		ref.color(c.view, expected);
		const color_t got = rayColor(sky, c.view);
		const double scale = 2.0 * bright;  // radiance: power times bright on top of the colour
		const double have[3] = {got.R, got.G, got.B};
		for(int i = 0; i < 3; ++i)
		{
			const double want = expected[i] * scale;
			EXPECT_NEAR(have[i], want, 1e-3 * std::fabs(want) + 2e-4 * scale) << "channel " << i;
		}
		// The test must see the model, not the clamp: some channel lies inside (0, 1).
		EXPECT_TRUE((expected[0] > 0.01 * bright && expected[0] < 0.99 * bright) ||
		            (expected[2] > 0.01 * bright && expected[2] < 0.99 * bright));
	}
}

TEST_F(DarkSkyTest, RayColourIsTheRadianceWithoutPowerAndBright)
{
	paraMap_t p;
	p["power"] = 3.f;
	p["bright"] = 0.5f;
	background_t* sky = makeSky(p);
	ASSERT_NE(sky, nullptr);
	renderState_t state;
	const ray_t ray(point3d_t(0.f, 0.f, 0.f), vector3d_t(0.2f, 0.4f, 0.7f));
	const color_t seen = sky->getRayColor(ray, state, false);
	const color_t radiance = sky->getRadiance(ray, false);
	EXPECT_FLOAT_EQ(radiance.R, seen.R * 1.5f);
	EXPECT_FLOAT_EQ(radiance.B, seen.B * 1.5f);
	// With the clamp every colour channel stays at most bright.
	EXPECT_LE(seen.maximum(), 0.5f);
}

TEST_F(DarkSkyTest, SunInTheZenithHasDeclinationZero)
{
	paraMap_t p;
	p["from"] = point3d_t(0.f, 0.f, 1.f);
	ASSERT_NE(makeSky(p), nullptr);
	EXPECT_EQ(logLinesWith("DarkSky: Solar Declination in Degrees (0)").size(), 1u);
	EXPECT_EQ(logLinesWith("DarkSky: Night mode [ OFF ]").size(), 1u);
	EXPECT_EQ(logLinesWith("DarkSky: RGB Clamping active.").size(), 1u);
}

TEST_F(DarkSkyTest, SunLightReceivesTheSkySettings)
{
	struct sunCase_t
	{
		bool night;
		float expectedPower;
	} cases[] = {{false, 2.f}, {true, 1.f}};
	for(const sunCase_t& c : cases)
	{
		SCOPED_TRACE(c.night ? "night" : "day");
		env->clearAll();
		sunRecord() = sunRecord_t();
		paraMap_t p;
		p["from"] = point3d_t(0.f, 3.f, 4.f);
		p["add_sun"] = true;
		p["sun_power"] = 2.f;
		p["light_samples"] = 5;
		p["cast_shadows"] = true;
		p["cast_shadows_sun"] = false;
		p["with_caustic"] = false;
		p["with_diffuse"] = true;
		p["altitude"] = 0.3f;
		p["night"] = c.night;
		ASSERT_NE(makeSky(p, c.night ? "night" : "day"), nullptr);
		ASSERT_EQ(sunRecord().created, 1);
		const paraMap_t& s = sunRecord().params;
		std::string type;
		point3d_t dir(0.f, 0.f, 0.f);
		colorA_t col(0.f);
		float angle = 0.f, power = 0.f;
		int samples = 0;
		bool shadows = true, caustic = true, diffuse = false;
		EXPECT_TRUE(s.lookupValue("type", type));
		EXPECT_EQ(type, "sunlight");
		ASSERT_TRUE(s.lookupValue("direction", dir));
		// The unit "from", without the altitude.
		EXPECT_NEAR(dir.x, 0.f, 1e-6f);
		EXPECT_NEAR(dir.y, 0.6f, 1e-6f);
		EXPECT_NEAR(dir.z, 0.8f, 1e-6f);
		ASSERT_TRUE(s.lookupValue("color", col));
		EXPECT_FLOAT_EQ(col.A, 1.f);
		EXPECT_TRUE(std::isfinite(col.R) && col.R > 0.f && col.R <= 1.f);
		ASSERT_TRUE(s.lookupValue("angle", angle));
		EXPECT_NEAR(angle, 0.5f * (2.f - 0.8f), 1e-6f);
		ASSERT_TRUE(s.lookupValue("power", power));
		EXPECT_FLOAT_EQ(power, c.expectedPower);
		EXPECT_TRUE(s.lookupValue("samples", samples));
		EXPECT_EQ(samples, 5);
		EXPECT_TRUE(s.lookupValue("cast_shadows", shadows));
		EXPECT_FALSE(shadows);
		EXPECT_TRUE(s.lookupValue("with_caustic", caustic));
		EXPECT_FALSE(caustic);
		EXPECT_TRUE(s.lookupValue("with_diffuse", diffuse));
		EXPECT_TRUE(diffuse);
	}
	EXPECT_NE(env->findLight("DarkSky_RealSun"), nullptr);
	EXPECT_EQ(logLinesWith("DarkSky: Adding a \"Real Sun\"").size(), 2u);
}

TEST_F(DarkSkyTest, SunIsAddedOnlyWithin100DegreesOfTheZenith)
{
	struct admission_t
	{
		point3d_t from;
		bool added;
	} cases[] = {
	    {{1.f, 1.f, 1.f}, true},          // 54.7 degrees
	    {{0.f, 0.9798f, -0.2f}, false},   // unit length, 101.5 degrees
	    {{10.f, 0.f, -1.5f}, true},       // 98.5 degrees, although its z is below -1
	    {{0.1f, 0.f, -0.1f}, false},      // 135 degrees, although arccos of its z is 95.7
	    {{1.f, 0.f, -0.1f}, true},        // 95.7 degrees: under the horizon, still added
	};
	int n = 0;
	for(const admission_t& c : cases)
	{
		SCOPED_TRACE(n);
		sunRecord() = sunRecord_t();
		paraMap_t p;
		p["from"] = c.from;
		p["add_sun"] = true;
		ASSERT_NE(makeSky(p, "sky" + std::to_string(n++)), nullptr);
		EXPECT_EQ(sunRecord().created, c.added ? 1 : 0);
		env->clearAll();
	}
}

// The air-mass formula turns over below the horizon; a sun there keeps the colour of a sun on
// the horizon instead of turning white.
TEST_F(DarkSkyTest, SunBelowTheHorizonIsNoBrighterThanOnIt)
{
	auto sunColour = [&](double degrees) {
		sunRecord() = sunRecord_t();
		paraMap_t p;
		const double t = degrees * pi / 180.0;
		p["from"] = point3d_t(float(std::sin(t)), 0.f, float(std::cos(t)));
		p["add_sun"] = true;
		p["turbidity"] = 3.f;
		EXPECT_NE(makeSky(p, "sky" + std::to_string(degrees)), nullptr);
		colorA_t col(-1.f);
		EXPECT_EQ(sunRecord().created, 1);
		sunRecord().params.lookupValue("color", col);
		env->clearAll();
		return col;
	};
	const colorA_t zenith = sunColour(0.0);
	const colorA_t high = sunColour(40.0);
	const colorA_t low = sunColour(60.0);
	const colorA_t horizon = sunColour(90.0);
	for(const colorA_t& c : {zenith, high, low, horizon})
	{
		EXPECT_TRUE(std::isfinite(c.R) && std::isfinite(c.G) && std::isfinite(c.B));
		EXPECT_GE(c.minimum(), 0.f);
		EXPECT_LE(c.maximum(), 1.f);
	}
	// A lower sun is redder, losing blue first.
	EXPECT_LT(low.B, high.B);
	EXPECT_GT(low.R, low.B);
	EXPECT_LE(horizon.B, low.B);
	EXPECT_LE(horizon.R, low.R);
	// Just below the horizon the literal air mass drops towards 0 (a white sun at 93.8 degrees).
	for(double degrees : {91.0, 93.0, 93.8, 95.0, 99.0})
	{
		SCOPED_TRACE(degrees);
		const colorA_t below = sunColour(degrees);
		EXPECT_FLOAT_EQ(below.R, horizon.R);
		EXPECT_FLOAT_EQ(below.G, horizon.G);
		EXPECT_FLOAT_EQ(below.B, horizon.B);
	}
}

// Far below the fitted turbidities the zenith luminance turns negative; such a sky is black,
// not the mirror image that a gamma curve ignoring the sign would make of it.
TEST_F(DarkSkyTest, NegativeLuminanceGivesBlack)
{
	paraMap_t p;
	p["turbidity"] = 1.f;
	p["from"] = point3d_t(0.f, 0.f, 1.f);
	const background_t* sky = makeSky(p);
	ASSERT_NE(sky, nullptr);
	for(const vec3_t& v : {vec3_t{0, 0, 1}, vec3_t{-1, 0, 0.3}, vec3_t{0, 1, 0.5}})
	{
		const color_t c = rayColor(sky, v);
		EXPECT_TRUE(c.isBlack()) << c.R << " " << c.G << " " << c.B;
	}
}

TEST_F(DarkSkyTest, BackgroundLightIsAttachedAndAnswersHasIBL)
{
	for(bool bgLight : {false, true})
	{
		SCOPED_TRACE(bgLight);
		env->clearAll();
		paraMap_t p;
		p["background_light"] = bgLight;
		p["light_samples"] = 3;
		p["cast_shadows"] = false;
		p["with_caustic"] = false;
		background_t* sky = makeSky(p);
		ASSERT_NE(sky, nullptr);
		EXPECT_EQ(sky->hasIBL(), bgLight);
		EXPECT_FALSE(sky->shootsCaustic());
		light_t* fill = env->findLight("DarkSky_skyFill");
		EXPECT_EQ(fill != nullptr, bgLight);
		if(fill)
		{
			EXPECT_EQ(fill->background, sky);
			EXPECT_EQ(fill->getNumSamples(), 3);
			EXPECT_FALSE(fill->castShadows);
			EXPECT_FALSE(fill->withCaustic);
			// The light samples the sky it was attached to.
			fill->init(*scene);
			lightSample_t s;
			s.s1 = 0.3f;
			s.s2 = 0.8f;
			surfacePoint_t sp;
			sp.P = point3d_t(0.f, 0.f, 0.f);
			ray_t wi;
			ASSERT_TRUE(fill->sampleIllumination(sp, s, wi));
			const color_t expected = sky->getRadiance(wi, true);
			EXPECT_FLOAT_EQ(s.col.R, expected.R);
			EXPECT_FLOAT_EQ(s.col.B, expected.B);
		}
	}
}

TEST_F(DarkSkyTest, MissingSunlightTypeLeavesTheSkyWithoutSun)
{
	skyEnvironment_t bare;
	bare.loadPlugins(TAV_TEST_PLUGIN_DIR);
	boundedScene_t bareScene(&bare);
	bare.setScene(&bareScene);
	// Another test plug-in may bring a sun; this environment must have none.
	bare.forgetLightType("sunlight");
	paraMap_t p;
	p["type"] = std::string("darksky");
	p["add_sun"] = true;
	p["background_light"] = true;
	tavLog.clearMemoryLog();
	background_t* sky = bare.createBackground("sky", p);
	ASSERT_NE(sky, nullptr);
	EXPECT_EQ(bare.findLight("DarkSky_RealSun"), nullptr);
	EXPECT_NE(bare.findLight("DarkSky_skyFill"), nullptr);
	EXPECT_FALSE(logLinesWith("sunlight").empty());
	bare.setScene(nullptr);
}

TEST_F(DarkSkyTest, LightsWithoutASceneAreCreatedButNotAdded)
{
	env->setScene(nullptr);
	paraMap_t p;
	p["add_sun"] = true;
	p["background_light"] = true;
	ASSERT_NE(makeSky(p), nullptr);
	EXPECT_NE(env->findLight("DarkSky_RealSun"), nullptr);
	EXPECT_NE(env->findLight("DarkSky_skyFill"), nullptr);
	EXPECT_EQ(logLinesWith("DarkSky: No scene started").size(), 1u);
}

TEST_F(DarkSkyTest, MalformedParametersFallBackWithALogLine)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	paraMap_t good;
	good["from"] = point3d_t(1.f, 0.5f, 0.7f);
	const background_t* reference = makeSky(good, "reference");
	ASSERT_NE(reference, nullptr);
	const vec3_t views[] = {{0, 0, 1}, {1, 0.5, 0.7}, {-1, 0, 0.2}, {0, 1, -0.5}};

	struct malformed_t
	{
		const char* key;
		parameter_t value;
		const char* logText;
	} cases[] = {
	    {"turbidity", parameter_t(0.f), "Turbidity"},
	    {"turbidity", parameter_t(-3.f), "Turbidity"},
	    {"turbidity", parameter_t(nan), "turbidity"},
	    {"bright", parameter_t(inf), "bright"},
	    {"exposure", parameter_t(nan), "exposure"},
	    {"a_var", parameter_t(nan), "a_var"},
	};
	int n = 0;
	for(const malformed_t& c : cases)
	{
		SCOPED_TRACE(c.key);
		tavLog.clearMemoryLog();
		paraMap_t p = good;
		p[c.key] = c.value;
		const background_t* sky = makeSky(p, "bad" + std::to_string(n++));
		ASSERT_NE(sky, nullptr);
		EXPECT_FALSE(logLinesWith(c.logText).empty());
		// The fallback is the default, so the sky equals the one without the key.
		for(const vec3_t& v : views)
		{
			const color_t a = rayColor(sky, v), b = rayColor(reference, v);
			EXPECT_FLOAT_EQ(a.R, b.R);
			EXPECT_FLOAT_EQ(a.G, b.G);
			EXPECT_FLOAT_EQ(a.B, b.B);
		}
	}

	// A "from" that names no direction falls back to (1, 1, 1).
	paraMap_t zeroFrom;
	zeroFrom["from"] = point3d_t(0.f, 0.f, 0.f);
	zeroFrom["add_sun"] = true;
	tavLog.clearMemoryLog();
	ASSERT_NE(makeSky(zeroFrom, "zero"), nullptr);
	EXPECT_EQ(logLinesWith("DarkSky: 'from'").size(), 1u);
	point3d_t dir(0.f, 0.f, 0.f);
	EXPECT_TRUE(sunRecord().params.lookupValue("direction", dir));
	EXPECT_NEAR(dir.z, 0.57735f, 1e-5f);

	// No samples: both lights get the default count.
	paraMap_t noSamples;
	noSamples["add_sun"] = true;
	noSamples["background_light"] = true;
	noSamples["light_samples"] = 0;
	tavLog.clearMemoryLog();
	env->clearAll();
	ASSERT_NE(makeSky(noSamples, "nosamples"), nullptr);
	EXPECT_EQ(logLinesWith("light_samples").size(), 1u);
	int samples = 0;
	EXPECT_TRUE(sunRecord().params.lookupValue("samples", samples));
	EXPECT_EQ(samples, 8);
	ASSERT_NE(env->findLight("DarkSky_skyFill"), nullptr);
	EXPECT_EQ(env->findLight("DarkSky_skyFill")->getNumSamples(), 8);
}

// The radiance reaches power times bright squared; finite settings whose product leaves the
// float range must still give finite radiance, for every channel (inf times a black one is NaN).
TEST_F(DarkSkyTest, HugePowerAndBrightGiveFiniteRadiance)
{
	const struct
	{
		float power, bright;
	} cases[] = {{3e38f, 1.f}, {-3e38f, 2.f}, {1.f, 1e20f}};
	int n = 0;
	for(const auto& c : cases)
	{
		SCOPED_TRACE(::testing::Message() << "power " << c.power << " bright " << c.bright);
		tavLog.clearMemoryLog();
		paraMap_t p;
		p["power"] = c.power;
		p["bright"] = c.bright;
		const background_t* sky = makeSky(p, "huge" + std::to_string(n++));
		ASSERT_NE(sky, nullptr);
		EXPECT_EQ(logLinesWith("'power'").size(), 1u);
		for(const vec3_t& v : {vec3_t{0, 0, 1}, vec3_t{1, 1, 1}, vec3_t{-1, 0, 0.2}, vec3_t{0, 1, -0.5}})
		{
			const color_t r = rayColor(sky, v);
			EXPECT_FALSE(r.isNaN() || r.isInf()) << r.R << " " << r.G << " " << r.B;
		}
	}
}

// Far outside the fitted range the model's terms overflow; colours must stay numbers in range.
TEST_F(DarkSkyTest, ExtremeSettingsGiveFiniteColours)
{
	const float turbidities[] = {0.01f, 1.f, 1.9f, 10.f, 30.f, 50.f, 1e6f, 3e38f};
	const float exposures[] = {0.f, 1.f, 40.f};
	const point3d_t froms[] = {{0.f, 0.f, 1.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, -0.5f}, {0.f, 0.f, -1.f}};
	int n = 0;
	for(float t : turbidities)
		for(float e : exposures)
			for(const point3d_t& f : froms)
			{
				paraMap_t p;
				p["turbidity"] = t;
				p["exposure"] = e;
				p["from"] = f;
				p["altitude"] = (n % 2) ? 0.f : -0.3f;
				p["add_sun"] = true;
				const background_t* sky = makeSky(p, "extreme" + std::to_string(n++));
				ASSERT_NE(sky, nullptr);
				for(int k = 0; k < 64; ++k)
				{
					const double a = k * 0.7, b = (k % 9) * 0.4 - 1.6;
					const color_t c = rayColor(sky, {std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)});
					ASSERT_FALSE(c.isNaN() || c.isInf()) << "turbidity " << t << " exposure " << e;
					ASSERT_GE(c.minimum(), 0.f);
					ASSERT_LE(c.maximum(), 1.f);
				}
				colorA_t sun(0.f);
				if(sunRecord().params.lookupValue("color", sun))
				{
					ASSERT_FALSE(sun.isNaN() || sun.isInf()) << "turbidity " << t;
				}
				env->clearAll();
			}
}
