/*
 * Intersects and shades a triangle whose corners move while the shutter is open. Corners are
 * recomputed from the mesh's control points on each call; the hit test records its time and the
 * surface lookup reads it back. The bounding box ignores time and covers the whole motion.
 */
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
	// The weights sum to (s + tau)^2 = 1; at tau = 0.5 they are 0.25, 0.5 and 0.25.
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
	// For tau in [0, 1] no weight is negative, so a corner cannot leave the box around its control
	// points.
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

// The triangle must be an element of its mesh's bsTriangles, because its index comes from pointer
// subtraction; a copy held elsewhere has none.
void bsTriangle_t::getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t& data) const
{
	// Its position among the moving triangles, so that consumers never read an unset index.
	const int k = static_cast<int>(this - mesh->bsTriangles.data());
	point3d_t a, b, c;
	getVertices(data.time, a, b, c);
	const vector3d_t ng = ((b - a) ^ (c - a)).normalize();
	// Texture derivatives follow the corners' positions at time 0.
	mesh->triangleSurface(sp, hit, data, k, pa, pb, pc, ng, material);
}

} // namespace tavrosa
