#include "core/geometry/vtriangle.h"

#include <cmath>

#include "core/geometry/mesh_object.h"
#include "core/geometry/tri_box_clip.h"
#include "core/shading/surface.h"

namespace tavrosa {

namespace {

inline void toDouble(const point3d_t& p, double out[3])
{
	out[0] = p.x;
	out[1] = p.y;
	out[2] = p.z;
}

} // namespace

void vTriangle_t::getVertices(point3d_t& a, point3d_t& b, point3d_t& c) const
{
	a = mesh->points[pa];
	b = mesh->points[pb];
	c = mesh->points[pc];
}

bound_t vTriangle_t::getBound() const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	bound_t box(a, a);
	box.include(b);
	box.include(c);
	return box;
}

bool vTriangle_t::intersectsBound(exBound_t& eb) const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	double tPoints[3][3];
	toDouble(a, tPoints[0]);
	toDouble(b, tPoints[1]);
	toDouble(c, tPoints[2]);
	return triBoxOverlap(eb.center, eb.halfSize, tPoints) != 0;
}

bool vTriangle_t::clipToBound(double bound[2][3], int axis, bound_t& clipped, void* d_old, void* d_new) const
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
	getVertices(a, b, c);
	double tPoints[3][3];
	toDouble(a, tPoints[0]);
	toDouble(b, tPoints[1]);
	toDouble(c, tPoints[2]);
	return triBoxClip(bound[0], bound[1], tPoints, clipped, static_cast<clipPolygon_t*>(d_new)) == TRICLIP_OK;
}

bool vTriangle_t::intersect(const ray_t& ray, float* t, intersectData_t& data) const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	float u, v;
	if (!intersectCorner(a, b - a, c - a, ray, *t, u, v)) return false;
	data.b0 = 1.f - u - v;
	data.b1 = u;
	data.b2 = v;
	return true;
}

void vTriangle_t::recNormal()
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	normal = ((b - a) ^ (c - a)).normalize();
}

float vTriangle_t::surfaceArea() const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	return ((b - a) ^ (c - a)).length() * 0.5f;
}

void vTriangle_t::sample(float s1, float s2, point3d_t& p, vector3d_t& n) const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	const float r = std::sqrt(s1);
	p = a * (1.f - r) + b * (r * s2) + c * (1.f - (1.f - r) - r * s2);
	n = normal;
}

void vTriangle_t::getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t& data) const
{
	const meshObject_t& m = *mesh;
	const float b0 = data.b0, b1 = data.b1, b2 = data.b2;
	const int k = static_cast<int>(this - m.vTriangles.data());
	sp.Ng = normal;
	sp.N = normal;

	if (m.hasOrco)
	{
		const point3d_t& oa = m.points[pa + 1];
		const point3d_t& ob = m.points[pb + 1];
		const point3d_t& oc = m.points[pc + 1];
		sp.orcoP = oa * b0 + ob * b1 + oc * b2;
		sp.orcoNg = ((ob - oa) ^ (oc - oa)).normalize();
		sp.hasOrco = true;
	}
	else
	{
		sp.orcoP = hit;
		sp.orcoNg = sp.Ng;
		sp.hasOrco = false;
	}

	point3d_t a, b, c;
	getVertices(a, b, c);
	uvPair_t uva, uvb, uvc;
	if (m.triangleUVs(k, uva, uvb, uvc))
	{
		sp.U = b0 * uva.u + b1 * uvb.u + b2 * uvc.u;
		sp.V = b0 * uva.v + b1 * uvb.v + b2 * uvc.v;
		const float du1 = uva.u - uvc.u, du2 = uvb.u - uvc.u;
		const float dv1 = uva.v - uvc.v, dv2 = uvb.v - uvc.v;
		const float det = du1 * dv2 - dv1 * du2;
		if (std::fabs(det) > 1e-30f)
		{
			sp.dPdU = ((a - c) * dv2 - (b - c) * dv1) / det;
			sp.dPdV = ((b - c) * du1 - (a - c) * du2) / det;
		}
		else
		{
			sp.dPdU = vector3d_t(0.f);
			sp.dPdV = vector3d_t(0.f);
		}
	}
	else
	{
		sp.U = b0;
		sp.V = b1;
		sp.dPdU = b - a;
		sp.dPdV = c - a;
	}
	sp.dPdUraw = sp.dPdU;
	sp.dPdVraw = sp.dPdV;

	sp.object = mesh;
	sp.primIndex = k;
	sp.material = material;
	sp.P = hit;

	const vector3d_t N = sp.N;
	buildTangentFrame(N, sp.NU, sp.NV);
	sp.dSdU = vector3d_t(sp.NU * sp.dPdU, sp.NV * sp.dPdU, N * sp.dPdU);
	sp.dSdV = vector3d_t(sp.NU * sp.dPdV, sp.NV * sp.dPdV, N * sp.dPdV);

	sp.light = m.meshLight;
	sp.hasUV = m.hasUV;
}

} // namespace tavrosa
