#ifndef TAVROSA_CORE_GEOMETRY_TRIANGLE_COMMON_H
#define TAVROSA_CORE_GEOMETRY_TRIANGLE_COMMON_H

// What every triangle kind computes the same way once it has its three corners: the box, the
// tests and clips against kd-tree boxes, area, sampling, and the pieces of the surface
// description (orco, UV derivatives, shading frame). The kinds differ only in where the corners
// come from: a mesh's points, a placed base mesh, or Bezier control points at a time.

#include <cmath>
#include <cstddef>
#include <vector>

#include "core/foundation/bound.h"
#include "core/foundation/vector3d.h"
#include "core/geometry/intersect_data.h"
#include "core/geometry/primitive.h"
#include "core/geometry/tri_box_clip.h"
#include "core/shading/surface.h"

namespace tavrosa {

// The corners as the box routines take them.
inline void triangleCornersToDouble(const point3d_t& a, const point3d_t& b, const point3d_t& c, double out[3][3])
{
	const point3d_t* p[3] = {&a, &b, &c};
	for (int i = 0; i < 3; ++i)
	{
		out[i][0] = p[i]->x;
		out[i][1] = p[i]->y;
		out[i][2] = p[i]->z;
	}
}

inline bound_t triangleBound(const point3d_t& a, const point3d_t& b, const point3d_t& c)
{
	bound_t box(a, a);
	box.include(b);
	box.include(c);
	return box;
}

inline bool triangleOverlapsBound(const point3d_t& a, const point3d_t& b, const point3d_t& c, exBound_t& eb)
{
	double tPoints[3][3];
	triangleCornersToDouble(a, b, c, tPoints);
	return triBoxOverlap(eb.center, eb.halfSize, tPoints) != 0;
}

// The clipToBound of a triangle (see triangle_t::clipToBound). getCorners(a, b, c) writes the
// corners; it is called only when the parent's polygon cannot simply be cut at the split plane.
template <class GetCorners>
inline bool triangleClipToBound(double bound[2][3], int axis, bound_t& clipped, void* d_old, void* d_new,
                                GetCorners&& getCorners)
{
	if (axis >= 0 && d_old)
	{
		const int ax = axis & 3;
		const bool lowerFace = (axis & 4) != 0;
		const double pos = lowerFace ? bound[0][ax] : bound[1][ax];
		const int res = triPlaneClip(pos, ax, lowerFace, clipped, static_cast<const clipPolygon_t*>(d_old),
		                             static_cast<clipPolygon_t*>(d_new));
		if (res == TRICLIP_OK) return true;
		if (res == TRICLIP_EMPTY) return false;
		// Overflow or degeneration: clip the triangle itself against the whole box.
	}
	point3d_t a, b, c;
	getCorners(a, b, c);
	double tPoints[3][3];
	triangleCornersToDouble(a, b, c, tPoints);
	return triBoxClip(bound[0], bound[1], tPoints, clipped, static_cast<clipPolygon_t*>(d_new)) == TRICLIP_OK;
}

inline float triangleArea(const point3d_t& a, const point3d_t& b, const point3d_t& c)
{
	return ((c - a) ^ (b - a)).length() * 0.5f;
}

// Uniform over the triangle for uniform s1, s2.
inline point3d_t triangleSample(const point3d_t& a, const point3d_t& b, const point3d_t& c, float s1, float s2)
{
	const float su1 = std::sqrt(s1);
	const float u = 1.f - su1;
	const float v = s2 * su1;
	return a * u + b * v + c * (1.f - u - v);
}

// The UV pairs of triangle k from a mesh's per-corner UV indices, or false when the mesh has none
// for it or an index lies outside the values.
inline bool triangleUVPairs(bool hasUV, const std::vector<int>& uvOffsets, const std::vector<uvPair_t>& uvValues,
                            int k, uvPair_t& a, uvPair_t& b, uvPair_t& c)
{
	if (!hasUV || k < 0) return false;
	const std::size_t first = static_cast<std::size_t>(k) * 3;
	if (first + 2 >= uvOffsets.size()) return false;
	const std::size_t n = uvValues.size();
	const int ia = uvOffsets[first], ib = uvOffsets[first + 1], ic = uvOffsets[first + 2];
	if (ia < 0 || ib < 0 || ic < 0 || static_cast<std::size_t>(ia) >= n || static_cast<std::size_t>(ib) >= n ||
	    static_cast<std::size_t>(ic) >= n)
		return false;
	a = uvValues[ia];
	b = uvValues[ib];
	c = uvValues[ic];
	return true;
}

// sp.orcoP, sp.orcoNg and sp.hasOrco of a hit at barycentrics b0, b1, b2. With orco, each corner's
// orco point follows its position in `points`; without, the hit and ng stand in.
inline void triangleSurfaceOrco(surfacePoint_t& sp, bool hasOrco, const point3d_t* points, int pa, int pb, int pc,
                                const point3d_t& hit, const vector3d_t& ng, float b0, float b1, float b2)
{
	if (hasOrco)
	{
		const point3d_t& oa = points[pa + 1];
		const point3d_t& ob = points[pb + 1];
		const point3d_t& oc = points[pc + 1];
		sp.orcoP = oa * b0 + ob * b1 + oc * b2;
		sp.orcoNg = ((ob - oa) ^ (oc - oa)).normalize();
		sp.hasOrco = true;
	}
	else
	{
		sp.orcoP = hit;
		sp.orcoNg = ng;
		sp.hasOrco = false;
	}
}

// sp.U, sp.V interpolated from the corners' UV pairs, and sp.dPdU, sp.dPdV (not normalised) from
// the UV map over corners a, b, c. A degenerate UV map leaves the derivatives alone and returns
// false: each kind has its own stand-in.
inline bool triangleSurfaceUV(surfacePoint_t& sp, const uvPair_t& uva, const uvPair_t& uvb, const uvPair_t& uvc,
                              const point3d_t& a, const point3d_t& b, const point3d_t& c, float b0, float b1, float b2)
{
	sp.U = b0 * uva.u + b1 * uvb.u + b2 * uvc.u;
	sp.V = b0 * uva.v + b1 * uvb.v + b2 * uvc.v;
	const float du1 = uva.u - uvc.u, du2 = uvb.u - uvc.u;
	const float dv1 = uva.v - uvc.v, dv2 = uvb.v - uvc.v;
	const float det = du1 * dv2 - dv1 * du2;
	if (!(std::fabs(det) > 1e-30f)) return false;
	sp.dPdU = ((a - c) * dv2 - (b - c) * dv1) / det;
	sp.dPdV = ((b - c) * du1 - (a - c) * du2) / det;
	return true;
}

// The tangents NU, NV around sp.N, and dSdU, dSdV: sp.dPdU and sp.dPdV in that frame.
inline void triangleShadingFrame(surfacePoint_t& sp)
{
	const vector3d_t N = sp.N;
	buildTangentFrame(N, sp.NU, sp.NV);
	sp.dSdU = vector3d_t(sp.NU * sp.dPdU, sp.NV * sp.dPdU, N * sp.dPdU);
	sp.dSdV = vector3d_t(sp.NU * sp.dPdV, sp.NV * sp.dPdV, N * sp.dPdV);
}

} // namespace tavrosa

#endif
