#include "core/geometry/triangle.h"

#include <algorithm>
#include <cstddef>

#include "core/foundation/logger.h"
#include "core/geometry/tri_box_clip.h"
#include "core/shading/surface.h"

namespace tavrosa {

namespace {

// Reservations follow the announced triangle count only up to this many triangles: the count is
// the caller's, and a wrong one must not turn into a failed or enormous allocation.
constexpr std::size_t MAX_RESERVED_TRIANGLES = std::size_t(1) << 20;

inline void toDouble(const point3d_t& p, double out[3])
{
	out[0] = p.x;
	out[1] = p.y;
	out[2] = p.z;
}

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
	intersectionBias = static_cast<float>(static_cast<double>(5e-6f) * longest);
}

bool triangle_t::setVertexIndices(int ia, int ib, int ic)
{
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
	bound_t box(a, a);
	box.include(b);
	box.include(c);
	return box;
}

bool triangle_t::intersectsBound(exBound_t& eb) const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	double tPoints[3][3];
	toDouble(a, tPoints[0]);
	toDouble(b, tPoints[1]);
	toDouble(c, tPoints[2]);
	return triBoxOverlap(eb.center, eb.halfSize, tPoints) != 0;
}

bool triangle_t::clipToBound(double bound[2][3], int axis, bound_t& clipped, void* d_old, void* d_new) const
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

float triangle_t::surfaceArea() const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	return ((c - a) ^ (b - a)).length() * 0.5f;
}

void triangle_t::sample(float s1, float s2, point3d_t& p, vector3d_t& n) const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	const float su1 = std::sqrt(s1);
	const float u = 1.f - su1;
	const float v = s2 * su1;
	p = a * u + b * v + c * (1.f - u - v);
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
		vector3d_t n = m.cornerNormal(na, ng) * b0 + m.cornerNormal(nb, ng) * b1 + m.cornerNormal(nc, ng) * b2;
		sp.N = n.normalize();
	}
	else sp.N = ng;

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
		sp.orcoNg = ng;
		sp.hasOrco = false;
	}

	const point3d_t& a = m.points[pa];
	const point3d_t& b = m.points[pb];
	const point3d_t& c = m.points[pc];
	uvPair_t uva, uvb, uvc;
	if (m.triangleUVs(selfIndex, uva, uvb, uvc))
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
	sp.dPdUraw = sp.dPdU;
	sp.dPdVraw = sp.dPdV;
	sp.dPdU.normalize();
	sp.dPdV.normalize();

	sp.object = mesh;
	sp.primIndex = selfIndex;
	sp.material = material;
	sp.P = hit;

	const vector3d_t N = sp.N;
	buildTangentFrame(N, sp.NU, sp.NV);
	sp.dSdU = vector3d_t(sp.NU * sp.dPdU, sp.NV * sp.dPdU, N * sp.dPdU);
	sp.dSdV = vector3d_t(sp.NU * sp.dPdV, sp.NV * sp.dPdV, N * sp.dPdV);

	sp.light = m.getLight();
	sp.hasUV = m.hasUV;
}

// ---- triangleObject_t ----

triangleObject_t::triangleObject_t() : hasOrco(false), hasUV(false), isSmooth(false), normalsExported(false) {}

triangleObject_t::triangleObject_t(int triangleCount, bool hasUV_, bool hasOrco_)
    : hasOrco(hasOrco_), hasUV(hasUV_), isSmooth(false), normalsExported(false)
{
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
	auto ok = [limit](int i) { return i >= 0 && i < limit; };
	return ok(a) && ok(b) && ok(c);
}

bool triangleObject_t::triangleUVs(int k, uvPair_t& a, uvPair_t& b, uvPair_t& c) const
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
	stored.selfIndex = static_cast<int>(triangles.size()) - 1;
	if (stored.mesh != this)
	{
		stored.mesh = this;
		stored.updateIntersectionCachedValues();
	}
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
