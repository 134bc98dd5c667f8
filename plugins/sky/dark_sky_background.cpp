// The "darksky" background and the factory that also puts its sun and background lights into the
// scene.

#include "plugins/sky/dark_sky_background.h"

#include <cmath>
#include <string>

#include "core/environment/environment.h"
#include "core/foundation/logger.h"
#include "core/foundation/sample_utils.h"
#include "core/geometry/scene.h"
#include "core/shading/light.h"
#include "plugins/plugin_export.h"

namespace tavrosa {

namespace {

constexpr double pi = 3.14159265358979323846;

// Turbidities above this make the zenith term (pi - 2 theta)(4/9 - T/120) change sign, and
// far above it the coefficients overflow; the model is fitted well below it.
constexpr float maxTurbidity = 50.f;

// The largest radiance the sky hands out, far enough below the float range that sums over many
// samples stay finite.
constexpr double maxRadiance = 1e30;

// Angle in radians between the z axis and a unit vector with this z. Rounding can leave the z of a
// normalised vector slightly beyond 1 or -1, where acos gives not-a-number, so both ends are
// pinned first.
double angleFromZ(double z)
{
	if(z <= -1.0) return pi;
	if(z >= 1.0) return 0.0;
	return std::acos(z);
}

// A float parameter that is not a number (or infinite) would spread through every colour of the
// sky: it keeps its default instead.
float readFloat(const paraMap_t& params, const char* key, float def)
{
	float v = def;
	params.lookupValue(key, v);
	if(!std::isfinite(v))
	{
		tavLog.out(VL_WARNING) << "DarkSky: '" << key << "' is not a finite number, using " << def << std::endl;
		return def;
	}
	return v;
}

} // namespace

// The steps build on each other: the sun's angle feeds the zenith polynomials, the turbidity feeds
// the Perez coefficients, and the normalisers need both. turb is used unchecked, so the caller
// must bound it as the factory does.
darkSkyBackground_t::darkSkyBackground_t(const point3d_t& from, float turb, float power, float brightness, bool clamp,
                                         float av, float bv, float cv, float dv, float ev, float altitudeOffset,
                                         bool nightMode, float exposure, bool gammaEnc, int colorSpaceIndex,
                                         bool bgLight, bool caustic)
    : radianceScale(power * brightness), bright(brightness), altitude(altitudeOffset), night(nightMode),
      backgroundLight(bgLight), withCaustic(caustic)
{
	converter.gamma = 1.f / 2.2f;
	converter.clampRGB = clamp;
	converter.exposure = exposure;
	// setColorSpace also points the converter at its matrix; assigning colorSpace directly would
	// leave the old matrix in use.
	converter.setColorSpace(colorSpaceIndex);
	converter.gammaEncode = gammaEnc;

	// The altitude is added before normalising, so its effect shrinks as from gets longer: with
	// altitude 1, (1, 0, 0) puts the sun 45 degrees from the zenith, (10, 0, 0) about 84. skyColor
	// shifts view directions in the same way.
	sunDirection = vector3d_t(from.x, from.y, from.z + altitude);
	sunDirection.normalize();
	sunTheta = angleFromZ(sunDirection.z);

	tavLog.out(VL_VERBOSE) << "DarkSky: Night mode [ " << (night ? "ON" : "OFF") << " ]" << std::endl;
	tavLog.out(VL_VERBOSE) << "DarkSky: Solar Declination in Degrees (" << sunTheta * 180.0 / pi << ")" << std::endl;
	tavLog.out(VL_VERBOSE) << "DarkSky: RGB Clamping " << (clamp ? "active." : "inactive.") << std::endl;
	tavLog.out(VL_VERBOSE) << "DarkSky: Altitude " << altitude << std::endl;

	cosSunTheta = fastSin(static_cast<float>(sunTheta) + 1.5707964f);
	cosSunTheta2 = cosSunTheta * cosSunTheta;
	sunTheta2 = sunTheta * sunTheta;
	sunTheta3 = sunTheta2 * sunTheta;
	turbidity = turb;
	turbidity2 = turb * turb;

	const double T = turbidity, T2 = turbidity2;
	const double t1 = sunTheta, t2 = sunTheta2, t3 = sunTheta3;

	// With turbidity above 0 and an angle from 0 to pi, chi stays within 80 degrees of 0, clear of
	// the tangent's pole. An overhead sun at turbidity 4 gives chi 74 degrees and a luminance of
	// about 40650; the factor 1000 turns kilocandela into candela per square metre.
	const double chi = (pi - 2.0 * t1) * (0.44444444 - T / 120.0);
	zenithLuminance = (std::tan(chi) * (4.0453 * T - 4.971) - 0.2155 * T + 2.4192) * 1000.0;
	// Each chromaticity sums cubics in the sun's angle, one for each power of T. Overhead the
	// angle terms vanish: at turbidity 4, x is 0.00394 * 4 + 0.25885 = 0.2746 and y is 0.2875.
	zenithX = (0.06377 * t2 - 0.02902 * t3 - 0.03202 * t1 + 0.00394) * T +
	          (0.00165 * t3 - 0.00374 * t2 + 0.00209 * t1) * T2 +
	          (0.11693 * t3 - 0.21196 * t2 + 0.06052 * t1 + 0.25885);
	zenithY = (0.0897 * t2 - 0.04214 * t3 - 0.04153 * t1 + 0.00515) * T +
	          (0.00275 * t3 - 0.0061 * t2 + 0.00316 * t1) * T2 +
	          (0.15346 * t3 - 0.26756 * t2 + 0.06669 * t1 + 0.26688);

	// A and B shape the gradient from zenith to horizon, C and D the glow around the sun, E the
	// light scattered back. The caller's five factors scale this set alone, so they leave the
	// chromaticities x and y as fitted.
	perezLuminance.A = (0.17872 * T - 1.46303) * av;
	perezLuminance.B = (0.42749 - 0.3554 * T) * bv;
	perezLuminance.C = (5.32505 - 0.02266 * T) * cv;
	perezLuminance.D = (0.12064 * T - 2.57705) * dv;
	perezLuminance.E = (0.37027 - 0.06696 * T) * ev;

	perezX.A = -0.01925 * T - 0.25922;
	perezX.B = 0.00081 - 0.06651 * T;
	perezX.C = 0.21247 - 0.00041 * T;
	perezX.D = -0.06409 * T - 0.89887;
	perezX.E = 0.04517 - 0.00325 * T;

	perezY.A = -0.01669 * T - 0.26078;
	perezY.B = 0.00921 - 0.09495 * T;
	perezY.C = 0.21023 - 0.00792 * T;
	perezY.D = -0.04405 * T - 1.65369;
	perezY.E = 0.05291 - 0.01092 * T;

	// These come last because each normaliser reads finished coefficients along with the sun's
	// angle and squared cosine.
	perezLuminance.normaliser = perezNormaliser(perezLuminance, sunTheta, cosSunTheta2);
	perezX.normaliser = perezNormaliser(perezX, sunTheta, cosSunTheta2);
	perezY.normaliser = perezNormaliser(perezY, sunTheta, cosSunTheta2);
}

color_t darkSkyBackground_t::getRayColor(const ray_t& ray, renderState_t&, bool) const
{
	return skyColor(*this, ray.dir);
}

// With power 2 and bright 3, a channel clamped to 1 by day leaves skyColor as 3 and this method as
// 3 * 6 = 18. getRayColor stops at the 3, so power has no effect there.
color_t darkSkyBackground_t::getRadiance(const ray_t& ray, bool) const
{
	return skyColor(*this, ray.dir) * radianceScale;
}

// Reads and bounds the parameters, builds the sky, then makes the lights. That order is needed:
// the sun's colour is computed from the finished sky, and the fill light is handed a pointer to
// it.
background_t* darkSkyFactory(paraMap_t& params, renderEnvironment_t& env)
{
	tavLog.out(VL_VERBOSE) << "DarkSky: Begin" << std::endl;

	point3d_t from(1.f, 1.f, 1.f);
	params.lookupValue("from", from);
	if(!isFinite(from) || (from.x == 0.f && from.y == 0.f && from.z == 0.f))
	{
		// No direction to put the sun in.
		tavLog.out(VL_WARNING) << "DarkSky: 'from' is no direction, using (1, 1, 1)" << std::endl;
		from = point3d_t(1.f, 1.f, 1.f);
	}
	float turb = readFloat(params, "turbidity", 4.f);
	if(!(turb > 0.f))
	{
		tavLog.out(VL_WARNING) << "DarkSky: Turbidity must be above 0, using 4 instead of " << turb << std::endl;
		turb = 4.f;
	}
	else if(turb > maxTurbidity)
	{
		tavLog.out(VL_WARNING) << "DarkSky: Turbidity " << turb << " is beyond the sky model, using " << maxTurbidity
		                       << std::endl;
		turb = maxTurbidity;
	}
	const float altitude = readFloat(params, "altitude", 0.f);
	float power = readFloat(params, "power", 1.f);
	float bright = readFloat(params, "bright", 1.f);
	// The radiance reaches power times bright squared (bright is in the sky colour and in the
	// scale). Past the float range, or near enough that the film's sums get there, it would hand
	// infinities, and not-a-number for a black channel, to the film: power is held to the bound.
	const double peakRadiance = std::fabs(static_cast<double>(power)) * bright * bright;
	// The product is formed in double, where three floats cannot overflow. Power 1e20 with bright
	// 1e10 peaks at 1e40, so power is held to 1e30 * (1e20 / 1e40) = 1e10; copysign keeps its
	// sign. The bound relies on channels of at most 1, hence on the clamp passed to the sky below.
	if(peakRadiance > maxRadiance)
	{
		const float held = static_cast<float>(std::copysign(maxRadiance * (std::fabs(power) / peakRadiance), power));
		tavLog.out(VL_WARNING) << "DarkSky: 'power' " << power << " with 'bright' " << bright
		                       << " gives a radiance beyond " << maxRadiance << ", using power " << held << std::endl;
		power = held;
	}
	const float exposure = readFloat(params, "exposure", 1.f);
	std::string colorSpaceName = "CIE (E)";
	params.lookupValue("color_space", colorSpaceName);
	const int colorSpace = skyColorSpaceIndex(colorSpaceName.c_str());
	const float av = readFloat(params, "a_var", 1.f);
	const float bv = readFloat(params, "b_var", 1.f);
	const float cv = readFloat(params, "c_var", 1.f);
	const float dv = readFloat(params, "d_var", 1.f);
	const float ev = readFloat(params, "e_var", 1.f);
	bool addSun = false;
	params.lookupValue("add_sun", addSun);
	float sunPower = readFloat(params, "sun_power", 1.f);
	bool bgLight = false;
	params.lookupValue("background_light", bgLight);
	bool caustic = true;
	params.lookupValue("with_caustic", caustic);
	bool diffuse = true;
	params.lookupValue("with_diffuse", diffuse);
	int lightSamples = 8;
	params.lookupValue("light_samples", lightSamples);
	if(lightSamples < 1)
	{
		tavLog.out(VL_WARNING) << "DarkSky: 'light_samples' must be at least 1, using 8 instead of " << lightSamples
		                       << std::endl;
		lightSamples = 8;
	}
	bool castShadows = true;
	params.lookupValue("cast_shadows", castShadows);
	bool castShadowsSun = true;
	params.lookupValue("cast_shadows_sun", castShadowsSun);
	bool night = false;
	params.lookupValue("night", night);

	if(night)
	{
		// Halving bright before the sky is built halves the sky colour and quarters getRadiance,
		// where it counts twice. skyColor applies its night tint on top.
		bright = static_cast<float>(bright * 0.5);
		sunPower = static_cast<float>(sunPower * 0.5);
	}

	darkSkyBackground_t* sky = new darkSkyBackground_t(from, turb, power, bright, true, av, bv, cv, dv, ev, altitude,
	                                                   night, exposure, true, colorSpace, bgLight, caustic);

	scene_t* scene = env.getScene();
	if((addSun || bgLight) && !scene)
		tavLog.out(VL_WARNING) << "DarkSky: No scene started, the sky's lights stay out of the scene" << std::endl;

	// The admission angle is that of the direction, whatever the length of "from".
	vector3d_t sunDir(from.x, from.y, from.z);
	// This direction leaves out the altitude, unlike the sky's sunDirection: the light's direction
	// and admission depend on from alone, while its colour uses the shifted angle.
	sunDir.normalize();
	const double sunAngle = angleFromZ(sunDir.z) * 180.0 / pi;
	// A sun less than 10 degrees below the horizon still gets its light: (1, 0, -0.1) lies at 95.7
	// degrees and is admitted, (1, 0, -0.2) at 101.3 is not.
	if(addSun && sunAngle < 100.0)
	{
		const color_t sunCol = sunColorFromSun(*sky);
		tavLog.out(VL_VERBOSE) << "DarkSky: SunColor = " << sunCol << std::endl;
		// Runs from 0.5 with the sun overhead to 1 at the horizon, and to about 1.09 near the
		// 100-degree limit.
		const double angle = 0.5 * (2.0 - static_cast<double>(sunDir.z));

		paraMap_t p;
		p["type"] = std::string("sunlight");
		p["direction"] = point3d_t(sunDir.x, sunDir.y, sunDir.z);
		p["color"] = colorA_t(sunCol, 1.f);
		p["angle"] = parameter_t(static_cast<float>(angle));
		p["power"] = parameter_t(sunPower);
		p["samples"] = lightSamples;
		p["cast_shadows"] = castShadowsSun;
		p["with_caustic"] = caustic;
		p["with_diffuse"] = diffuse;

		tavLog.out(VL_VERBOSE) << "DarkSky: Adding a \"Real Sun\"" << std::endl;
		light_t* sun = env.createLight("DarkSky_RealSun", p);
		if(sun && scene) scene->addLight(sun);
	}

	if(bgLight)
	{
		paraMap_t p;
		p["type"] = std::string("skyfill");
		p["samples"] = lightSamples;
		p["with_caustic"] = caustic;
		p["with_diffuse"] = diffuse;
		p["cast_shadows"] = castShadows;

		tavLog.out(VL_VERBOSE) << "DarkSky: Adding background light" << std::endl;
		light_t* fill = env.createLight("DarkSky_skyFill", p);
		if(fill)
		{
			// The sky is set before the light joins the scene, so the scene does not receive a
			// fill light that lacks its background.
			fill->setBackground(sky);
			if(scene) scene->addLight(fill);
		}
	}

	tavLog.out(VL_VERBOSE) << "DarkSky: End" << std::endl;
	return sky;
}

} // namespace tavrosa

extern "C" TAV_PLUGIN_EXPORT void registerPlugin(tavrosa::renderEnvironment_t& render)
{
	render.registerFactory("darksky", tavrosa::darkSkyFactory);
}
