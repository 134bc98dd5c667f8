/*
 * Fetches the three corners from the mesh through getVertices on each geometric query, so a moved
 * point counts at once. The face normal is the exception: recNormal stores it, and must run again
 * after points change, before sample or getSurface hands it out. A default-built triangle has no
 * mesh and cannot answer these queries.
 */
#include "core/geometry/vtriangle.h"

#include <cmath>

#include "core/geometry/mesh_object.h"
#include "core/geometry/triangle_common.h"
#include "core/shading/surface.h"

namespace tavrosa {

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
	return triangleBound(a, b, c);
}

bool vTriangle_t::intersectsBound(exBound_t& eb) const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	return triangleOverlapsBound(a, b, c, eb);
}

bool vTriangle_t::clipToBound(double bound[2][3], int axis, bound_t& clipped, void* d_old, void* d_new) const
{
	return triangleClipToBound(bound, axis, clipped, d_old, d_new,
	                           [this](point3d_t& a, point3d_t& b, point3d_t& c) { getVertices(a, b, c); });
}

bool vTriangle_t::intersect(const ray_t& ray, float* t, intersectData_t& data) const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	float u, v;
	if (!intersectCorner(a, b - a, c - a, ray, *t, u, v)) return false;
	// The weights of corners a, b and c sum to 1; u = 0.2, v = 0.3 leaves 0.5 for a.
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
	return triangleArea(a, b, c);
}

void vTriangle_t::sample(float s1, float s2, point3d_t& p, vector3d_t& n) const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	p = triangleSample(a, b, c, s1, s2);
	n = normal;
}

void vTriangle_t::getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t& data) const
{
	// The index is this triangle's offset in the mesh's vTriangles, so a copy held elsewhere must
	// not call this.
	const int k = static_cast<int>(this - mesh->vTriangles.data());
	mesh->triangleSurface(sp, hit, data, k, pa, pb, pc, normal, material);
}

} // namespace tavrosa
