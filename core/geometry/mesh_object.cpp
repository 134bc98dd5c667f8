/*
 * Stores static and moving triangles by value, lends them out as primitive pointers and describes
 * the surface at a hit. Points must go in before triangles, because both add methods check corner
 * indices against them; finish then works out the static normals. Pointers from getPrimitives or
 * the add methods last only until the vector behind them reallocates or is assigned, so a tree
 * holding them has to be rebuilt after such a change.
 */
#include "core/geometry/mesh_object.h"

#include <algorithm>
#include <cstddef>

#include "core/foundation/logger.h"
#include "core/geometry/triangle_common.h"

namespace tavrosa {

namespace {

// The count is the caller's: a wrong one must not become a huge reservation.
constexpr std::size_t MAX_RESERVED_TRIANGLES = std::size_t(1) << 20;

// A limit of zero or below, as an empty mesh gives, refuses every index.
bool indexIn(int i, long long limit) { return i >= 0 && i < limit; }

} // namespace

meshObject_t::meshObject_t(int triangleCount, bool hasUV_, bool hasOrco_)
    : hasOrco(hasOrco_), hasUV(hasUV_), meshLight(nullptr)
{
	// A count of 2,000,000 reserves 3 * 1,048,576 entries and the vector grows from there; the
	// test for a positive count keeps a negative one from becoming huge in the cast.
	if (hasUV && triangleCount > 0)
		uvOffsets.reserve(3 * std::min(static_cast<std::size_t>(triangleCount), MAX_RESERVED_TRIANGLES));
}

meshObject_t::meshObject_t(const meshObject_t& o)
    : object3d_t(o), vTriangles(o.vTriangles), bsTriangles(o.bsTriangles), points(o.points), uvOffsets(o.uvOffsets),
      uvValues(o.uvValues), hasOrco(o.hasOrco), hasUV(o.hasUV), meshLight(o.meshLight)
{
	// Until this runs, the copied triangles still name the source mesh and would dangle once it is
	// destroyed.
	relink();
}

meshObject_t& meshObject_t::operator=(const meshObject_t& o)
{
	if (this == &o) return *this;
	object3d_t::operator=(o);
	vTriangles = o.vTriangles;
	bsTriangles = o.bsTriangles;
	points = o.points;
	uvOffsets = o.uvOffsets;
	uvValues = o.uvValues;
	hasOrco = o.hasOrco;
	hasUV = o.hasUV;
	meshLight = o.meshLight;
	relink();
	return *this;
}

void meshObject_t::relink()
{
	for (vTriangle_t& t : vTriangles) t.mesh = this;
	for (bsTriangle_t& t : bsTriangles) t.mesh = this;
}

int meshObject_t::getPrimitives(const primitive_t** prims) const
{
	int n = 0;
	for (const vTriangle_t& t : vTriangles) prims[n++] = &t;
	for (const bsTriangle_t& t : bsTriangles) prims[n++] = &t;
	return n;
}

primitive_t* meshObject_t::addTriangle(const vTriangle_t& t)
{
	// With orco, corner i also uses point i + 1, so 8 points allow indices 0 to 6.
	const long long limit = static_cast<long long>(points.size()) - (hasOrco ? 1 : 0);
	if (!indexIn(t.pa, limit) || !indexIn(t.pb, limit) || !indexIn(t.pc, limit))
	{
		tavLog.out(VL_ERROR) << "Scene: Triangle refused, its point indices (" << t.pa << ", " << t.pb << ", " << t.pc
		                     << ") are not among the mesh's " << points.size() << " points" << std::endl;
		return nullptr;
	}
	vTriangles.push_back(t);
	vTriangles.back().mesh = this;
	return &vTriangles.back();
}

primitive_t* meshObject_t::addBsTriangle(const bsTriangle_t& t)
{
	// Each corner needs its three control points.
	const long long limit = static_cast<long long>(points.size()) - 2;
	// Corner i uses points i to i + 2, so 9 points give a limit of 7 and a last valid start of 6.
	if (!indexIn(t.pa, limit) || !indexIn(t.pb, limit) || !indexIn(t.pc, limit))
	{
		tavLog.out(VL_ERROR) << "Scene: Moving triangle refused, its control point indices (" << t.pa << ", " << t.pb
		                     << ", " << t.pc << ") need three points each among the mesh's " << points.size()
		                     << " points" << std::endl;
		return nullptr;
	}
	bsTriangles.push_back(t);
	bsTriangles.back().mesh = this;
	return &bsTriangles.back();
}

void meshObject_t::finish()
{
	for (vTriangle_t& t : vTriangles) t.recNormal();
}

bool meshObject_t::triangleUVs(int k, uvPair_t& a, uvPair_t& b, uvPair_t& c) const
{
	return triangleUVPairs(hasUV, uvOffsets, uvValues, k, a, b, c);
}

void meshObject_t::triangleSurface(surfacePoint_t& sp, const point3d_t& hit, const intersectData_t& data, int k,
                                   int pa, int pb, int pc, const vector3d_t& ng, const material_t* material) const
{
	const float b0 = data.b0, b1 = data.b1, b2 = data.b2;
	sp.Ng = ng;
	sp.N = ng;

	const point3d_t* p = points.data();
	triangleSurfaceOrco(sp, hasOrco, p, pa, pb, pc, hit, ng, b0, b1, b2);

	const point3d_t& a = p[pa];
	const point3d_t& b = p[pb];
	const point3d_t& c = p[pc];
	uvPair_t uva, uvb, uvc;
	if (triangleUVs(k, uva, uvb, uvc))
	{
		if (!triangleSurfaceUV(sp, uva, uvb, uvc, a, b, c, b0, b1, b2))
		{
			// Zero vectors mark the lack of usable UV derivatives.
			sp.dPdU = vector3d_t(0.f);
			sp.dPdV = vector3d_t(0.f);
		}
	}
	else
	{
		sp.U = b0;
		sp.V = b1;
		// Two edges from a stand in for UV derivatives and are nonzero whenever the triangle has
		// area.
		sp.dPdU = b - a;
		sp.dPdV = c - a;
	}
	// Taken before triangleShadingFrame runs, so the raw pair holds the derivatives exactly as
	// found above.
	sp.dPdUraw = sp.dPdU;
	sp.dPdVraw = sp.dPdV;

	sp.object = this;
	sp.primIndex = k;
	sp.material = material;
	sp.P = hit;

	triangleShadingFrame(sp);

	sp.light = meshLight;
	sp.hasUV = hasUV;
}

} // namespace tavrosa
