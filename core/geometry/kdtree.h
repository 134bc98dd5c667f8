#ifndef TAVROSA_CORE_GEOMETRY_KDTREE_H
#define TAVROSA_CORE_GEOMETRY_KDTREE_H

// The kd-tree of universal scenes, over generic primitives (triangles of mesh objects, moving
// triangles, spheres). Built like the triangle tree, except that primitives without clipping
// support keep their whole box and the build reports on the standard output; its queries ignore
// material visibility. Instantiated for primitive_t and triangle_t.

#include "core/foundation/color.h"
#include "core/foundation/ray.h"
#include "core/geometry/intersect_data.h"
#include "core/geometry/kd_tree_core.h"

namespace tavrosa {

struct renderState_t;

template <class T>
class kdTree_t : public kdTreeCore_t<T>
{
public:
	// As triKdTree_t's constructor; the scene passes -1, 1, 0.8, 0.33 and its render threads.
	kdTree_t(const T** prims, int count, int depth, int leafSize, float costRatio, float emptyBonus, int threads = 1);
	~kdTree_t() = default;

	// Nearest hit with ray.tmin <= t < dist.
	bool Intersect(const ray_t& ray, float dist, T** tr, float& Z, intersectData_t& data) const;
	// Any hit with ray.tmin < t < dist.
	bool IntersectS(const ray_t& ray, float dist, T** tr, float shadowBias) const;
	// As triKdTree_t::IntersectTS, for every primitive whatever its material's visibility.
	bool IntersectTS(renderState_t& state, const ray_t& ray, int maxDepth, float dist, T** tr, color_t& filt,
	                 float shadowBias) const;
};

extern template class kdTree_t<primitive_t>;
extern template class kdTree_t<triangle_t>;

} // namespace tavrosa

#endif
