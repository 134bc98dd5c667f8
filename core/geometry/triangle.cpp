/*
 * Implements mesh triangles and the meshes that own them. A triangle names its corners and normals
 * by index into the mesh's arrays and caches two edges and a bias for the ray test, so the cache
 * must be refreshed when corners or points change. Points go in first, then triangles through
 * addTriangle, which checks the corners and assigns the index; finish then computes the face
 * normals that surface descriptions read. Box, clip, area and sampling methods fetch corners
 * through the virtual getVertices and leave the arithmetic to shared helpers.
 */
#include "core/geometry/triangle.h"

#include <algorithm>
#include <cstddef>

#include "core/foundation/logger.h"
#include "core/geometry/triangle_common.h"
#include "core/shading/surface.h"

namespace tavrosa {

namespace {

// Reservations follow the announced triangle count only up to this many triangles: the count is
// the caller's, and a wrong one must not turn into a failed or enormous allocation.
constexpr std::size_t MAX_RESERVED_TRIANGLES = std::size_t(1) << 20;

} // namespace

// ---- triangle_t ----

triangle_t::triangle_t()
    : pa(-1), mesh(nullptr), pb(-1), pc(-1), na(-1), nb(-1), nc(-1), material(nullptr), normal(0.f),
      selfIndex(-1)
{
	clearCache();
}

triangle_t::triangle_t(int ia, int ib, int ic, triangleObject_t* m)
    : pa(ia), mesh(m), pb(ib), pc(ic), na(-1), nb(-1), nc(-1), material(nullptr), normal(0.f), selfIndex(-1)
{
	clearCache();
	updateIntersectionCachedValues();
}

// With both edges zero the determinant of the ray test is exactly 0 and its separate zero test
// rejects the triangle. The bias alone would not, since 0 >= 0 passes.
void triangle_t::clearCache()
{
	edge1 = vector3d_t(0.f);
	edge2 = vector3d_t(0.f);
	intersectionBias = 0.f;
}

void triangle_t::updateIntersectionCachedValues()
{
	if (!mesh || !mesh->cornersValid(pa, pb, pc))
	{
		clearCache();
		return;
	}
	const point3d_t& a = mesh->points[pa];
	edge1 = mesh->points[pb] - a;
	edge2 = mesh->points[pc] - a;
	const float longest = std::max(edge1.length(), edge2.length());
	// The threshold grows with the triangle: edges of length 2 and 3 give about 1.5e-5, which
	// serves both as the determinant limit and as the smallest accepted distance.
	intersectionBias = static_cast<float>(static_cast<double>(5e-6f) * longest);
}

bool triangle_t::setVertexIndices(int ia, int ib, int ic)
{
	// Without a mesh there is nothing to check against: the indices are taken and the cache stays
	// empty. The face normal is not touched here; recNormal renews it.
	if (mesh && !mesh->cornersValid(ia, ib, ic))
	{
		tavLog.out(VL_ERROR) << "Scene: Triangle vertex indices (" << ia << ", " << ib << ", " << ic
		                     << ") out of range, kept the old ones" << std::endl;
		return false;
	}
	pa = ia;
	pb = ib;
	pc = ic;
	updateIntersectionCachedValues();
	return true;
}

void triangle_t::getVertices(point3d_t& a, point3d_t& b, point3d_t& c) const
{
	a = mesh->points[pa];
	b = mesh->points[pb];
	c = mesh->points[pc];
}

bool triangle_t::intersect(const ray_t& ray, float* t, intersectData_t& data) const
{
	return intersectMesh(ray, t, data);
}

bound_t triangle_t::getBound() const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	return triangleBound(a, b, c);
}

bool triangle_t::intersectsBound(exBound_t& eb) const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	return triangleOverlapsBound(a, b, c, eb);
}

bool triangle_t::clipToBound(double bound[2][3], int axis, bound_t& clipped, void* d_old, void* d_new) const
{
	// For example, axis 5 is y with bit 2 set: the parent's polygon is cut at bound[0][1] and the
	// part above is kept. Axis 1 cuts at bound[1][1] and keeps the part below.
	return triangleClipToBound(bound, axis, clipped, d_old, d_new,
	                           [this](point3d_t& a, point3d_t& b, point3d_t& c) { getVertices(a, b, c); });
}

float triangle_t::surfaceArea() const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	return triangleArea(a, b, c);
}

void triangle_t::sample(float s1, float s2, point3d_t& p, vector3d_t& n) const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	// The square root of s1 evens out the density over the area: s1 = 0.25 and s2 = 0.5 weight a,
	// b and c by 0.5, 0.25 and 0.25.
	p = triangleSample(a, b, c, s1, s2);
	n = getNormal();
}

void triangle_t::recNormal()
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	normal = ((b - a) ^ (c - a)).normalize();
}

void triangle_t::getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t& data) const
{
	fillSurface(sp, hit, data);
}

void triangle_t::fillSurface(surfacePoint_t& sp, const point3d_t& hit, const intersectData_t& data) const
{
	const triangleObject_t& m = *mesh;
	const float b0 = data.b0, b1 = data.b1, b2 = data.b2;
	const vector3d_t ng = normal;
	sp.Ng = ng;

	if (m.isSmooth || m.normalsExported)
	{
		// A corner without a stored normal contributes ng, so a triangle with all three indices at
		// -1 comes out flat.
		vector3d_t n = m.cornerNormal(na, ng) * b0 + m.cornerNormal(nb, ng) * b1 + m.cornerNormal(nc, ng) * b2;
		sp.N = n.normalize();
	}
	else sp.N = ng;

	triangleSurfaceOrco(sp, m.hasOrco, m.points.data(), pa, pb, pc, hit, ng, b0, b1, b2);

	const point3d_t& a = m.points[pa];
	const point3d_t& b = m.points[pb];
	const point3d_t& c = m.points[pc];
	uvPair_t uva, uvb, uvc;
	if (m.triangleUVs(selfIndex, uva, uvb, uvc))
	{
		if (!triangleSurfaceUV(sp, uva, uvb, uvc, a, b, c, b0, b1, b2))
		{
			// The UV map is degenerate and yields no derivatives, so two edges stand in; the
			// interpolated U and V are kept.
			sp.dPdU = b - a;
			sp.dPdV = c - b;
		}
	}
	else
	{
		sp.U = 0.f;
		sp.V = 0.f;
		sp.dPdU = b - a;
		sp.dPdV = c - b;
	}
	// The raw copies keep the lengths, so they are taken before the tangents are normalised.
	sp.dPdUraw = sp.dPdU;
	sp.dPdVraw = sp.dPdV;
	sp.dPdU.normalize();
	sp.dPdV.normalize();

	sp.object = mesh;
	sp.primIndex = selfIndex;
	sp.material = material;
	sp.P = hit;

	triangleShadingFrame(sp);

	sp.light = m.getLight();
	sp.hasUV = m.hasUV;
}

// ---- triangleObject_t ----

triangleObject_t::triangleObject_t() : hasOrco(false), hasUV(false), isSmooth(false), normalsExported(false) {}

triangleObject_t::triangleObject_t(int triangleCount, bool hasUV_, bool hasOrco_)
    : hasOrco(hasOrco_), hasUV(hasUV_), isSmooth(false), normalsExported(false)
{
	// The sign is tested before the cast because a negative count would become a huge size_t. A
	// count of 2000000 reserves for 1048576 triangles; beyond that the vectors grow as usual.
	const std::size_t count =
	    triangleCount > 0 ? std::min(static_cast<std::size_t>(triangleCount), MAX_RESERVED_TRIANGLES) : 0;
	triangles.reserve(count);
	if (hasUV) uvOffsets.reserve(count);
	points.reserve(count * (hasOrco ? 6 : 3));
}

triangleObject_t::triangleObject_t(const triangleObject_t& o)
    : object3d_t(o), triangles(o.triangles), points(o.points), normals(o.normals), uvOffsets(o.uvOffsets),
      uvValues(o.uvValues), hasOrco(o.hasOrco), hasUV(o.hasUV), isSmooth(o.isSmooth),
      normalsExported(o.normalsExported)
{
	// The copied triangles still point at o and would go on reading its points. The cached edges
	// need no refresh, as the points are equal.
	for (triangle_t& t : triangles) t.mesh = this;
}

triangleObject_t& triangleObject_t::operator=(const triangleObject_t& o)
{
	if (this == &o) return *this;
	object3d_t::operator=(o);
	triangles = o.triangles;
	points = o.points;
	normals = o.normals;
	uvOffsets = o.uvOffsets;
	uvValues = o.uvValues;
	hasOrco = o.hasOrco;
	hasUV = o.hasUV;
	isSmooth = o.isSmooth;
	normalsExported = o.normalsExported;
	for (triangle_t& t : triangles) t.mesh = this;
	return *this;
}

int triangleObject_t::getPrimitives(const triangle_t** prims) const
{
	const int n = static_cast<int>(triangles.size());
	for (int i = 0; i < n; ++i) prims[i] = &triangles[i];
	return n;
}

void triangleObject_t::finish()
{
	for (triangle_t& t : triangles) t.recNormal();
}

bool triangleObject_t::cornersValid(int a, int b, int c) const
{
	// With orco every position is followed by its orco point, which must exist as well.
	const long long limit = static_cast<long long>(points.size()) - (hasOrco ? 1 : 0);
	// The limit is signed, so an empty mesh with orco gets -1 and refuses every index. With orco
	// and 6 points, indices 0 to 4 pass.
	auto ok = [limit](int i) { return i >= 0 && i < limit; };
	return ok(a) && ok(b) && ok(c);
}

bool triangleObject_t::triangleUVs(int k, uvPair_t& a, uvPair_t& b, uvPair_t& c) const
{
	return triangleUVPairs(hasUV, uvOffsets, uvValues, k, a, b, c);
}

triangle_t* triangleObject_t::addTriangle(const triangle_t& t)
{
	if (!cornersValid(t.pa, t.pb, t.pc))
	{
		tavLog.out(VL_ERROR) << "Scene: Triangle refused, its point indices (" << t.pa << ", " << t.pb << ", "
		                     << t.pc << ") are not among the mesh's " << points.size() << " points" << std::endl;
		return nullptr;
	}
	triangles.push_back(t);
	triangle_t& stored = triangles.back();
	// The index also selects the UVs: triangle 2 reads uvOffsets 6, 7 and 8, so the offsets must
	// follow the order in which triangles are added.
	stored.selfIndex = static_cast<int>(triangles.size()) - 1;
	if (stored.mesh != this)
	{
		stored.mesh = this;
		stored.updateIntersectionCachedValues();
	}
	// The pointer holds only until the vector next reallocates.
	return &stored;
}

bool triangleObject_t::checkIndices() const
{
	for (const triangle_t& t : triangles)
	{
		if (!cornersValid(t.pa, t.pb, t.pc))
		{
			tavLog.out(VL_ERROR) << "Scene: Triangle " << t.selfIndex << " has point indices out of range" << std::endl;
			return false;
		}
	}
	if (!hasUV) return true;
	if (uvOffsets.size() < triangles.size() * 3)
	{
		tavLog.out(VL_ERROR) << "Scene: " << uvOffsets.size() << " UV indices for " << triangles.size()
		                     << " triangles" << std::endl;
		return false;
	}
	for (std::size_t i = 0; i < uvOffsets.size(); ++i)
	{
		const int uv = uvOffsets[i];
		if (uv < 0 || static_cast<std::size_t>(uv) >= uvValues.size())
		{
			tavLog.out(VL_ERROR) << "Scene: UV index " << uv << " of triangle " << i / 3 << " out of range (" << uvValues.size()
			                     << " UV pairs)" << std::endl;
			return false;
		}
	}
	return true;
}

} // namespace tavrosa
