/*
 * Splits and bends light at a surface and turns wavelengths into colours. For dispersion,
 * CauchyCoefficients prepares A and B once, then getIORcolor maps a sample to a wavelength, takes
 * its colour through wl2rgb_fromCIE and wl2XYZ, and evaluates the index there. Nothing is kept
 * between calls; the only shared data is the constant colour-matching table.
 */
#include "core/foundation/optics.h"

#include <cmath>

namespace tavrosa {

void fresnel(const vector3d_t &I, const vector3d_t &n, float IOR, float &Kr, float &Kt)
{
	const vector3d_t N = ((I * n) < 0.f) ? -n : n;
	const float c = I * N;
	float g = IOR * IOR + c * c - 1.f;
	g = (g <= 0.f) ? 0.f : std::sqrt(g);
	// Grazing incidence on a medium no denser than the outside (c = g = 0) would give 0/0:
	// all light is reflected there.
	if(g + c == 0.f)
	{
		Kr = 1.f;
		Kt = 0.f;
		return;
	}
	const float h = (g + c) * c;
	const float gmc = g - c, gpc = g + c;
	Kr = (((h - 1.f) * (h - 1.f)) / ((h + 1.f) * (h + 1.f)) + 1.f) * ((gmc * gmc * 0.5f) / (gpc * gpc));
	Kt = (Kr < 1.f) ? 1.f - Kr : 0.f;
}

void fast_fresnel(const vector3d_t &I, const vector3d_t &n, float IORF, float &Kr, float &Kt)
{
	// At normal incidence t is 0 and Kr equals IORF. With IORF 0.04 and a cosine of 0.5, Kr is
	// 0.04 + 0.96 * 0.03125 = 0.07.
	const float t = 1.f - (I * n);
	const float t2 = t * t;
	Kr = IORF + (1.f - IORF) * (t2 * t2 * t);
	Kt = 1.f - Kr;
}

bool refract(const vector3d_t &n, const vector3d_t &wi, vector3d_t &wo, float IOR)
{
	vector3d_t N = n;
	float ratio;
	float c = n * wi;
	// A non-negative cosine means wi is outside, so light enters the medium; otherwise it leaves,
	// and both ratio and normal are reversed.
	if(c >= 0.f)
		ratio = 1.f / IOR;
	else
	{
		c = -c;
		ratio = IOR;
		N = -n;
	}
	// Squared cosine of the refracted angle, by Snell's law. Leaving IOR 1.5 at c = 0.5 gives 1 -
	// 0.75 * 2.25 = -0.6875, which is total reflection.
	const float k = 1.f - (1.f - c * c) * (ratio * ratio);
	if(k <= 0.f) return false;
	const float t = c * ratio - std::sqrt(k);
	wo = -wi * ratio + N * t;
	if(!wo.null()) wo.normalize();
	return true;
}

void CauchyCoefficients(float IOR, float dispersionPower, float &CauchyA, float &CauchyB)
{
	CauchyA = CauchyB = 0.f;
	if(dispersionPower > 0.f)
	{
		CauchyB = ((IOR - 1.f) / dispersionPower) * 194367.94f;
		// An IOR of 1 makes the quotient 0; skipping the division avoids 0/0 and leaves A = 1, B =
		// 0.
		if(CauchyB != 0.f)
			CauchyB = static_cast<float>(static_cast<double>(IOR - 1.f) * 101781757952.0 / CauchyB);
		CauchyA = IOR - CauchyB / 345226.75f;
	}
}

float getIORcolor(float w, float CauchyA, float CauchyB, color_t &col)
{
	const float wl = static_cast<float>(static_cast<double>(w) * 300.0 + 400.0);
	wl2rgb_fromCIE(wl, col);
	col *= 2.2140326f;
	return CauchyA + CauchyB / (wl * wl);
}

color_t wl2XYZ(float wavelength)
{
	// Tested before any conversion: below the table (also between 359 and 360, which would
	// truncate to row 0), past its last interval, and NaN are all black.
	if(!(wavelength >= 360.f) || !(wavelength < 830.f)) return color_t(0.f);
	const float d = wavelength - 360.f;
	const int i = static_cast<int>(d);
	const float f = d - std::floor(d);
	const float *c0 = cie1931ColorMatching[i];
	// The range test keeps i at 469 or less, so i + 1 stays within the 471 rows. A wavelength of
	// 400.25 blends row 40 by 0.75 with row 41 by 0.25.
	const float *c1 = cie1931ColorMatching[i + 1];
	const float g = 1.f - f;
	return color_t(c0[1] * g + c1[1] * f, c0[2] * g + c1[2] * f, c0[3] * g + c1[3] * f);
}

void wl2rgb_fromCIE(float wavelength, color_t &col)
{
	const color_t xyz = wl2XYZ(wavelength);
	const float X = xyz.R, Y = xyz.G, Z = xyz.B;
	float r = 2.2878385f * X - 0.8333677f * Y - 0.45447078f * Z;
	float g = -0.5116514f * X + 1.4227583f * Y + 0.088893004f * Z;
	float b = 0.00572041f * X - 0.015906848f * Y + 1.0101864f * Z;
	float m = r < g ? r : g;
	if(b < m) m = b;
	// Subtracting the negative minimum raises all channels equally, keeping their differences:
	// (-0.2, 0.5, 0.1) becomes (0, 0.7, 0.3).
	if(m < 0.f)
	{
		r -= m;
		g -= m;
		b -= m;
	}
	col = color_t(r, g, b);
}

} // namespace tavrosa
