#include "core/geometry/bs_triangle.h"

#include <cmath>

#include "core/geometry/mesh_object.h"
#include "core/shading/surface.h"

namespace tavrosa {

namespace {

inline point3d_t bezier(const point3d_t* p, float w0, float w1, float w2)
{
	return point3d_t(w0 * p[0].x + w1 * p[1].x + w2 * p[2].x, w0 * p[0].y + w1 * p[1].y + w2 * p[2].y,
	                 w0 * p[0].z + w1 * p[1].z + w2 * p[2].z);
}

} // namespace

void bsTriangle_t::getVertices(float tau, point3d_t& a, point3d_t& b, point3d_t& c) const
{
	const float s = 1.f - tau;
	const float w0 = s * s, w1 = 2.f * tau * s, w2 = tau * tau;
	const point3d_t* p = mesh->points.data();
	a = bezier(p + pa, w0, w1, w2);
	b = bezier(p + pb, w0, w1, w2);
	c = bezier(p + pc, w0, w1, w2);
}

bound_t bsTriangle_t::getBound() const
{
	const point3d_t* p = mesh->points.data();
	bound_t box(p[pa], p[pa]);
	for (int i = 0; i < 3; ++i)
	{
		box.include(p[pa + i]);
		box.include(p[pb + i]);
		box.include(p[pc + i]);
	}
	return box;
}

bool bsTriangle_t::intersect(const ray_t& ray, float* t, intersectData_t& data) const
{
	point3d_t a, b, c;
	getVertices(ray.time, a, b, c);
	float u, v;
	if (!vTriangle_t::intersectCorner(a, b - a, c - a, ray, *t, u, v)) return false;
	data.b0 = 1.f - u - v;
	data.b1 = u;
	data.b2 = v;
	data.time = ray.time;
	return true;
}

void bsTriangle_t::getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t& data) const
{
	const meshObject_t& m = *mesh;
	const float b0 = data.b0, b1 = data.b1, b2 = data.b2;
	const int k = static_cast<int>(this - m.bsTriangles.data());
	point3d_t a, b, c;
	getVertices(data.time, a, b, c);
	const vector3d_t ng = ((b - a) ^ (c - a)).normalize();
	sp.Ng = ng;
	sp.N = ng;

	const point3d_t* p = m.points.data();
	if (m.hasOrco)
	{
		const point3d_t& qa = p[pa + 1];
		const point3d_t& qb = p[pb + 1];
		const point3d_t& qc = p[pc + 1];
		sp.orcoP = qa * b0 + qb * b1 + qc * b2;
		sp.orcoNg = ((qb - qa) ^ (qc - qa)).normalize();
		sp.hasOrco = true;
	}
	else
	{
		sp.orcoP = hit;
		sp.orcoNg = ng;
		sp.hasOrco = false;
	}

	// Texture derivatives follow the corners' positions at time 0.
	const point3d_t& a0 = p[pa];
	const point3d_t& b0p = p[pb];
	const point3d_t& c0 = p[pc];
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
			sp.dPdU = ((a0 - c0) * dv2 - (b0p - c0) * dv1) / det;
			sp.dPdV = ((b0p - c0) * du1 - (a0 - c0) * du2) / det;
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
		sp.dPdU = b0p - a0;
		sp.dPdV = c0 - a0;
	}
	sp.dPdUraw = sp.dPdU;
	sp.dPdVraw = sp.dPdV;

	sp.object = mesh;
	// Its position among the moving triangles, so that consumers never read an unset index.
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
