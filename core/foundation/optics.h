#ifndef TAVROSA_CORE_FOUNDATION_OPTICS_H
#define TAVROSA_CORE_FOUNDATION_OPTICS_H

// Fresnel terms, refraction and dispersion: Cauchy's equation and the colour of a wavelength.

#include "core/foundation/color.h"
#include "core/foundation/vector3d.h"

namespace tavrosa {

// CIE 1931 2-degree standard observer, 360 to 830 nm in 1 nm steps: wavelength, x, y, z bar.
// Generated at build time from the data file.
extern const float cie1931ColorMatching[471][4];

// Reflected and transmitted fractions for incident direction I at a surface with normal n
// (either side).
void fresnel(const vector3d_t &I, const vector3d_t &n, float IOR, float &Kr, float &Kt);
// Schlick's approximation with the reflectance IORF at normal incidence; n is not flipped.
void fast_fresnel(const vector3d_t &I, const vector3d_t &n, float IORF, float &Kr, float &Kt);
// The refracted direction of wi (pointing away from the surface) into wo; false on total
// internal reflection, with wo untouched.
bool refract(const vector3d_t &n, const vector3d_t &wi, vector3d_t &wo, float IOR);

// The two coefficients of Cauchy's equation IOR(lambda) = A + B / lambda^2.
void CauchyCoefficients(float IOR, float dispersionPower, float &CauchyA, float &CauchyB);
// For a sample w in [0, 1]: the colour of the wavelength 400 + 300 w nm into col, and its
// index of refraction as the result.
float getIORcolor(float w, float CauchyA, float CauchyB, color_t &col);

// X, Y, Z (as the three colour components) interpolated from the colour-matching table;
// black outside [360, 830) nm.
color_t wl2XYZ(float wavelength);
// The colour of a wavelength in linear RGB, shifted so that no channel is negative.
void wl2rgb_fromCIE(float wavelength, color_t &col);

} // namespace tavrosa

#endif
