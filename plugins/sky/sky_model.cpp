/*
 * Computes the colour of the sky in a given direction, and the colour of the sun, from values a
 * darkSkyBackground_t worked out when it was built. skyColor turns a direction into two angles,
 * has perezValue give x, y and Y for them, and converts the result to RGB. sunColor instead sums a
 * solar spectrum, dimmed by the atmosphere, against the observer's curves and uses the same
 * converter. Both only read the sky, so its coefficients and the normalisers from perezNormaliser
 * must be in place first.
 */
#include "plugins/sky/sky_model.h"

#include <cmath>
#include <cstring>

#include "core/foundation/optics.h"
#include "core/foundation/sample_utils.h"
#include "plugins/sky/dark_sky_background.h"
#include "plugins/sky/wavelength_curve.h"

namespace tavrosa {

namespace {

constexpr double pi = 3.14159265358979323846;

// XYZ to RGB, row-major, by colour-space index.
const float colorMatrices[4][9] = {
    // CIE (E)
    {2.3706744f, -0.9000405f, -0.4706338f, -0.513885f, 1.4253036f, 0.0885814f, 0.0052982f, -0.0146949f, 1.0093968f},
    // CIE (D50)
    {2.3638082f, -0.867603f, -0.4988161f, -0.500594f, 1.3962369f, 0.1047562f, 0.0141712f, -0.03064f, 1.2323842f},
    // sRGB (D50)
    {3.133856f, -1.6168667f, -0.4906146f, -0.9787684f, 1.9161415f, 0.033454f, 0.0719453f, -0.2289914f, 1.4052427f},
    // sRGB (D65)
    {3.2404542f, -1.5371385f, -0.4985314f, -0.969266f, 1.8760108f, 0.041556f, 0.0556434f, -0.2040259f, 1.0572252f},
};

// Ozone absorption.
const float koWavelengths[64] = {300, 305, 310, 315, 320, 325, 330, 335, 340, 345, 350, 355, 445, 450, 455, 460,
                                 465, 470, 475, 480, 485, 490, 495, 500, 505, 510, 515, 520, 525, 530, 535, 540,
                                 545, 550, 555, 560, 565, 570, 575, 580, 585, 590, 595, 600, 605, 610, 620, 630,
                                 640, 650, 660, 670, 680, 690, 700, 710, 720, 730, 740, 750, 760, 770, 780, 790};
const float koValues[64] = {10.f,   4.8f,   2.7f,   1.35f,  0.8f,   0.38f,  0.16f,  0.075f, 0.04f,  0.019f,  0.007f,
                            0.f,    0.003f, 0.003f, 0.004f, 0.006f, 0.008f, 0.009f, 0.012f, 0.014f, 0.017f,  0.021f,
                            0.025f, 0.03f,  0.035f, 0.04f,  0.045f, 0.048f, 0.057f, 0.063f, 0.07f,  0.075f,  0.08f,
                            0.085f, 0.095f, 0.103f, 0.11f,  0.12f,  0.122f, 0.12f,  0.118f, 0.115f, 0.12f,   0.125f,
                            0.13f,  0.12f,  0.105f, 0.09f,  0.079f, 0.067f, 0.057f, 0.048f, 0.036f, 0.028f,  0.023f,
                            0.018f, 0.014f, 0.011f, 0.01f,  0.009f, 0.007f, 0.004f, 0.f,    0.f};

// Mixed-gas absorption.
const float kgWavelengths[4] = {759, 760, 770, 771};
const float kgValues[4] = {0.f, 3.f, 0.21f, 0.f};

// Water-vapour absorption.
const float kwaWavelengths[13] = {689, 690, 700, 710, 720, 730, 740, 750, 760, 770, 780, 790, 800};
const float kwaValues[13] = {0.f,   0.016f,    0.024f,    0.0125f,  1.f,     0.87f,  0.061f,
                             0.001f, 0.00001f, 0.00001f, 0.0006f, 0.0175f, 0.036f};

// Solar spectrum from 380 to 750 nm.
const float solValues[38] = {165.59f,  162.337f, 211.275f, 258.882f, 258.291f, 242.323f, 267.605f, 296.583f,
                             305.454f, 300.575f, 306.637f, 288.304f, 287.121f, 278.25f,  271.006f, 272.336f,
                             263.613f, 255.038f, 250.602f, 253.116f, 253.559f, 251.342f, 246.315f, 241.732f,
                             236.853f, 232.121f, 228.277f, 223.398f, 219.702f, 215.267f, 210.979f, 207.283f,
                             202.404f, 198.708f, 194.272f, 190.724f, 186.289f, 182.592f};

inline float fexp(double x)
{
	return fastExp(static_cast<float>(x));
}

} // namespace

int skyColorSpaceIndex(const char* name)
{
	// The order must match the rows of colorMatrices, which the returned index selects.
	static const char* const names[4] = {"CIE (E)", "CIE (D50)", "sRGB (D50)", "sRGB (D65)"};
	for(int i = 0; i < 4; ++i)
		if(std::strcmp(name, names[i]) == 0) return i;
	return 0;
}

const float* skyColorMatrix(int index)
{
	return colorMatrices[(index >= 0 && index < 4) ? index : 0];
}

void skyColorConverter_t::setColorSpace(int index)
{
	colorSpace = (index >= 0 && index < 4) ? index : 0;
	matrix = skyColorMatrix(colorSpace);
}

float skyColorConverter_t::encode(float channel) const
{
	// The fast power ignores the sign of its base, which would turn a negative channel into a
	// visible positive one.
	return (channel > 0.f) ? fastPow(channel, gamma) : 0.f;
}

color_t skyColorConverter_t::xyzToRgb(const color_t& c, bool forceGamma) const
{
	// A converter on which setColorSpace was never called falls back to CIE (E). There XYZ (1, 1,
	// 1) gives RGB (1, 1, 1), as each row sums to 1.
	const float* m = matrix ? matrix : colorMatrices[0];
	color_t rgb(m[0] * c.R + m[1] * c.G + m[2] * c.B, m[3] * c.R + m[4] * c.G + m[5] * c.B,
	            m[6] * c.R + m[7] * c.G + m[8] * c.B);
	if(gammaEncode || forceGamma) rgb.set(encode(rgb.R), encode(rgb.G), encode(rgb.B));
	if(clampRGB) rgb.clampRGB01();
	return rgb;
}

// The first factor is the glow around the sun plus back scatter, the second the gradient from
// zenith to horizon. gamma is the angle to the sun in radians, not the converter's exponent.
// cosTheta must not be 0, since B is divided by it.
double perezValue(const perezCoefficients_t& p, double cosTheta, double gamma, double cosGamma2, double zenithValue)
{
	return (1.0 + p.C * fexp(p.D * gamma) + p.E * cosGamma2) * (1.0 + p.A * fexp(p.B / cosTheta)) * zenithValue *
	       p.normaliser;
}

double perezNormaliser(const perezCoefficients_t& p, double sunTheta, double cosSunTheta2)
{
	// The two Perez factors at the zenith, where cosTheta is 1 and the angle to the sun is
	// sunTheta. A zero product yields normaliser 0 instead of a division by zero.
	const double d = (1.0 + p.A * fexp(p.B)) * (1.0 + p.C * fexp(p.D * sunTheta) + p.E * cosSunTheta2);
	return (d == 0.0) ? 0.0 : 1.0 / d;
}

color_t skyColor(const darkSkyBackground_t& sky, const vector3d_t& direction)
{
	vector3d_t w(direction.x, direction.y, direction.z + sky.altitude);
	w.normalize();
	double cosTheta = w.z;
	// Directions at or below the horizon take the gradient just above it, which avoids a division
	// by 0 in perezValue; the negated test catches not-a-number too. The angle to the sun still
	// uses the real direction.
	if(!(cosTheta > 0.0)) cosTheta = 1e-6;
	const float cosGamma = sky.sunDirection * w;
	const double cosGamma2 = static_cast<double>(cosGamma) * cosGamma;
	// Rounding can push the product of two unit vectors past 1 in size, where acos has no result.
	const double gamma = (cosGamma <= -1.f) ? pi : ((cosGamma >= 1.f) ? 0.0 : std::acos(cosGamma));

	const float x = static_cast<float>(perezValue(sky.perezX, cosTheta, gamma, cosGamma2, sky.zenithX));
	const float y = static_cast<float>(perezValue(sky.perezY, cosTheta, gamma, cosGamma2, sky.zenithY));
	// The factor is 1 / 15000: an overhead sun at turbidity 4 has a zenith luminance near 40650,
	// so Y there is about 2.71.
	float Y = static_cast<float>(perezValue(sky.perezLuminance, cosTheta, gamma, cosGamma2, sky.zenithLuminance) *
	                             6.66666667e-05);
	// An exposure of 0 or less keeps Y linear. At exposure 1, a Y of 0.5 becomes exp(0.5) - 1,
	// about 0.65.
	if(sky.converter.exposure > 0.f) Y = fastExp(sky.converter.exposure * Y) - 1.f;

	color_t xyz(0.f);
	// From x, y, Y to XYZ: with x = y = 0.3 and Y = 0.6 the ratio is 2, so X is 0.6 and Z is 0.4 *
	// 2 = 0.8. A y of 0 has no ratio and stays black.
	if(y != 0.f)
	{
		const float ratio = Y / y;
		xyz.set(ratio * x, Y, static_cast<float>((1.0 - x - y) * ratio));
	}
	color_t rgb = sky.converter.xyzToRgb(xyz, false);
	if(sky.night) rgb *= color_t(0.05f, 0.05f, 0.08f);
	// This follows the clamp, so a bright above 1 can lift channels past 1.
	rgb *= sky.bright;
	// A model pushed outside its range must not hand non-numbers to the film.
	if(rgb.isNaN() || rgb.isInf()) rgb.black();
	return rgb;
}

color_t cieColorMatch(float wavelength)
{
	if(!(wavelength >= 360.f && wavelength <= 830.f)) return color_t(0.f);
	// The 1 nm table holds the 5 nm observer at every fifth row.
	const int row = static_cast<int>((wavelength - 360.f) / 5.f);
	// 383 nm falls in row 4, table index 20, and takes the entry for 380 nm; 830 nm reaches index
	// 470, the highest used.
	const float* entry = cie1931ColorMatching[row * 5];
	return color_t(entry[1], entry[2], entry[3]);
}

color_t sunColor(const darkSkyBackground_t& sky)
{
	const IrregularCurve ko(koValues, koWavelengths, 64);
	const IrregularCurve kg(kgValues, kgWavelengths, 4);
	const IrregularCurve kwa(kwaValues, kwaWavelengths, 13);
	const RegularCurve sol(solValues, 380.f, 750.f, 38);

	const double T = sky.turbidity;
	const double beta = 0.0460836582205 * T - 0.04586025928522;
	// The air-mass formula holds up to the horizon; below it, it falls again (and past 93.885
	// degrees its power base turns negative), which would give a bright white sun under the
	// horizon. A sun below the horizon keeps the horizon's air mass.
	double thetaDeg = sky.sunTheta * 180.0 / pi;
	double cosTheta = sky.cosSunTheta;
	if(thetaDeg > 90.0)
	{
		thetaDeg = 90.0;
		cosTheta = 0.0;
	}
	// Relative air mass: about 1 with the sun overhead, about 36.5 at the horizon.
	const double m =
	    1.0 / (cosTheta + 0.15 * fastPow(static_cast<float>(static_cast<double>(93.885f) - thetaDeg), -1.253f));

	color_t xyz(0.f);
	// This takes 74 samples, 380 to 745 nm, and the factor 0.0135135138 below is 1 / 74, so the
	// sum is an average. A new step or range needs a new factor.
	for(int lambda = 380; lambda < 750; lambda += 5)
	{
		const float wl = static_cast<float>(lambda);
		const float u = wl / 1000.f;
		// u is in micrometres and below 1, so the negative exponent dims short waves more: at air
		// mass 1 about 0.69 passes at 400 nm and 0.96 at 700 nm.
		const float tauR = fexp(-0.008735 * fastPow(u, static_cast<float>(-4.08 * m)));
		const float tauA = fexp(-beta * fastPow(u, static_cast<float>(-1.3 * m)));
		const float tauO = fexp(-0.35 * m * ko.valueAt(wl));
		const double g = kg.valueAt(wl) * m;
		const float tauG = fexp(-1.41 * g / fastPow(static_cast<float>(1.0 + 118.93 * g), 0.45f));
		const double w = kwa.valueAt(wl) * 2.0 * m;
		const float tauWA = fexp(-0.2385 * w / fastPow(static_cast<float>(1.0 + 20.07 * w), 0.45f));
		const float s = static_cast<float>(static_cast<double>(sol.valueAt(wl)) * tauR * tauA * tauO * tauG * tauWA);
		xyz += cieColorMatch(wl) * s * 0.0135135138f;
	}
	// The sun's colour is always gamma encoded, whatever the sky's own setting.
	color_t rgb = sky.converter.xyzToRgb(xyz, true);
	if(rgb.isNaN() || rgb.isInf()) rgb.black();
	return rgb;
}

color_t sunColorFromSun(const darkSkyBackground_t& sky)
{
	color_t c = sunColor(sky);
	// Lowering red and green alone turns white into (0.8, 0.8, 1), a bluish light. Neither bright
	// nor power is in this colour.
	if(sky.night)
	{
		c.R *= 0.8f;
		c.G *= 0.8f;
	}
	return c;
}

} // namespace tavrosa
