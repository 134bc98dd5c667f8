#ifndef TAVROSA_CORE_SHADING_RAY_DIFFERENTIALS_H
#define TAVROSA_CORE_SHADING_RAY_DIFFERENTIALS_H

// Ray differentials at a surface point: how far the hit moves on its tangent plane when the camera
// ray steps one pixel right or down, the matching change of the texture coordinates, and the
// differentials of the mirror-reflected and refracted rays that leave the hit, so that secondary
// hits keep a pixel footprint.

#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"
#include "core/shading/surface.h"

namespace tavrosa {

class spDifferentials_t
{
public:
	// Without differentials on the ray, or where a neighbour ray runs parallel to the tangent
	// plane (it never meets it), that position differential is zero.
	spDifferentials_t(const surfacePoint_t& spoint, const diffRay_t& ray);
	spDifferentials_t(const spDifferentials_t&) = default;
	spDifferentials_t& operator=(const spDifferentials_t&) = delete;  // sp is a reference

	// The caller sets out's origin and direction first; these fill its differentials.
	void reflectedRay(const diffRay_t& in, diffRay_t& out) const;
	void refractedRay(const diffRay_t& in, diffRay_t& out, float ior) const;
	// Length of dPdx x dPdy.
	float projectedPixelArea();
	// Texture-coordinate steps per pixel; outputs keep the caller's values where the surface's
	// derivatives give no solution, so callers set them to 0 first.
	void getUVdifferentials(float& dUdx, float& dVdx, float& dUdy, float& dVdy) const;

	vector3d_t dPdx;
	vector3d_t dPdy;
	const surfacePoint_t& sp;  // must outlive the record

protected:
	// Solves dP = du dPdU + dv dPdV in the coordinate plane where the two derivatives span the
	// largest area; leaves du and dv untouched when no plane is strictly the largest.
	void dU_dV_from_dP_dPdU_dPdV(float& du, float& dv, const point3d_t& dP, const vector3d_t& dPdU,
	                             const vector3d_t& dPdV) const;
};

// A copy of a whose shading frame (N, NU, NV, dPdU, dPdV, dSdU, dSdV) is the blend
// alpha a + (1 - alpha) b, component by component and not renormalised.
surfacePoint_t blend_surface_points(const surfacePoint_t& a, const surfacePoint_t& b, float alpha);

} // namespace tavrosa

#endif
