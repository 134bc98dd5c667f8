#include "core/geometry/mesh_object.h"

#include <algorithm>
#include <cstddef>

#include "core/foundation/logger.h"

namespace tavrosa {

namespace {

// The count is the caller's: a wrong one must not become a huge reservation.
constexpr std::size_t MAX_RESERVED_TRIANGLES = std::size_t(1) << 20;

bool indexIn(int i, long long limit) { return i >= 0 && i < limit; }

} // namespace

meshObject_t::meshObject_t(int triangleCount, bool hasUV_, bool hasOrco_)
    : hasOrco(hasOrco_), hasUV(hasUV_), meshLight(nullptr)
{
	if (hasUV && triangleCount > 0)
		uvOffsets.reserve(3 * std::min(static_cast<std::size_t>(triangleCount), MAX_RESERVED_TRIANGLES));
}

meshObject_t::meshObject_t(const meshObject_t& o)
    : object3d_t(o), vTriangles(o.vTriangles), bsTriangles(o.bsTriangles), points(o.points), uvOffsets(o.uvOffsets),
      uvValues(o.uvValues), hasOrco(o.hasOrco), hasUV(o.hasUV), meshLight(o.meshLight)
{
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

} // namespace tavrosa
