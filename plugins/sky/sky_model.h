#ifndef TAVROSA_PLUGINS_SKY_SKY_MODEL_H
#define TAVROSA_PLUGINS_SKY_SKY_MODEL_H

// Preetham's analytic daylight: the Perez distribution gives luminance Y and chromaticities x, y
// of every sky direction from zenith values and coefficients fitted to the turbidity; the sun's
// colour comes from a solar spectrum attenuated by the atmosphere along the sun's air mass.

#include "core/foundation/color.h"
#include "core/foundation/vector3d.h"

namespace tavrosa {

class darkSkyBackground_t;

// Perez coefficients A to E and the normaliser that makes the zenith take the zenith value.
struct perezCoefficients_t
{
	double A = 0.0, B = 0.0, C = 0.0, D = 0.0, E = 0.0;
	double normaliser = 0.0;
};

// XYZ to RGB in one of four colour spaces, then gamma and clamping.
struct skyColorConverter_t
{
	float gamma = 1.f / 2.2f;
	bool clampRGB = true;
	float exposure = 1.f;
	int colorSpace = 0;
	const float* matrix = nullptr;  // nine floats, row-major
	bool gammaEncode = true;

	void setColorSpace(int index);
	// Matrix, then the gamma curve when gammaEncode or forceGamma, then the clamp to [0, 1].
	color_t xyzToRgb(const color_t& xyz, bool forceGamma) const;
	// The gamma curve of one channel; a negative (out-of-gamut) channel counts as 0.
	float encode(float channel) const;
};

// "CIE (E)" 0, "CIE (D50)" 1, "sRGB (D50)" 2, "sRGB (D65)" 3; any other name 0.
int skyColorSpaceIndex(const char* name);
const float* skyColorMatrix(int index);

double perezValue(const perezCoefficients_t& set, double cosTheta, double gamma, double cosGamma2,
                  double zenithValue);
double perezNormaliser(const perezCoefficients_t& set, double sunTheta, double cosSunTheta2);

color_t skyColor(const darkSkyBackground_t& sky, const vector3d_t& direction);
color_t sunColor(const darkSkyBackground_t& sky);
// The sun colour with the night tint, for the sun light.
color_t sunColorFromSun(const darkSkyBackground_t& sky);

// X, Y, Z of the CIE 1931 2-degree observer at 5 nm steps, no interpolation; black outside
// 360 to 830 nm.
color_t cieColorMatch(float wavelength);

} // namespace tavrosa

#endif
