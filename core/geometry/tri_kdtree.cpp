/*
 * Puts the triangle interface on the templated core tree: the constructor passes its arguments to
 * construct, and the queries forward to nearest, shadowed and shadowedTransparent. Each query
 * collects its hit in a local const pointer and casts the constness away only when it stores the
 * hit in the caller's pointer.
 */
#include "core/geometry/tri_kdtree.h"

#include "core/foundation/logger.h"

namespace tavrosa {

triKdTree_t::triKdTree_t(const triangle_t** prims, int count, int depth, int leafSize, float costRatio,
                         float emptyBonus, int threads)
{
	construct(prims, count, depth, leafSize, costRatio, emptyBonus, report_t::logger, threads);
}

triKdTree_t::~triKdTree_t()
{
	tavLog.out(VL_INFO) << "Kd-Tree: Freeing nodes..." << std::endl;
	kdAlignedFree(nodes);
	nodes = nullptr;
	tavLog.out(VL_VERBOSE) << "Kd-Tree: Done" << std::endl;
}

bool triKdTree_t::Intersect(const ray_t& ray, float dist, triangle_t** tr, float& Z, intersectData_t& data) const
{
	const triangle_t* hit = nullptr;
	if (!nearest<true>(ray, dist, &hit, Z, data)) return false;
	*tr = const_cast<triangle_t*>(hit);
	return true;
}

bool triKdTree_t::IntersectS(const ray_t& ray, float dist, triangle_t** tr, float /*shadowBias*/) const
{
	const triangle_t* hit = nullptr;
	if (!shadowed<true, false>(ray, dist, &hit)) return false;
	*tr = const_cast<triangle_t*>(hit);
	return true;
}

bool triKdTree_t::IntersectTS(renderState_t& state, const ray_t& ray, int maxDepth, float dist, triangle_t** tr,
                              color_t& filt, float /*shadowBias*/) const
{
	const triangle_t* last = nullptr;
	const bool r = shadowedTransparent<true>(state, ray, maxDepth, dist, &last, filt);
	// Tests last instead of r, so *tr can be set although the answer is false, and keeps the
	// caller's value when no hit was recorded.
	if (last) *tr = const_cast<triangle_t*>(last);
	return r;
}

} // namespace tavrosa
