#ifndef TAVROSA_CORE_GEOMETRY_TRI_KDTREE_H
#define TAVROSA_CORE_GEOMETRY_TRI_KDTREE_H

// The kd-tree of triangle scenes: built once over the scene's visible triangles, then queried by
// the render threads for nearest hits, shadows and shadows through transparent surfaces. Which
// hits count depends on the visibility code of the triangle's material.

#include "core/foundation/color.h"
#include "core/foundation/ray.h"
#include "core/geometry/intersect_data.h"
#include "core/geometry/kd_tree_core.h"
#include "core/geometry/triangle.h"

namespace tavrosa {

struct renderState_t;

class triKdTree_t : public kdTreeCore_t<triangle_t>
{
public:
	// count >= 1; depth <= 0 and leafSize <= 0 ask for automatic values. The triangles must
	// outlive the tree; the array itself may go once the constructor returns. The build runs on
	// up to `threads` threads, the caller's included, and makes the same tree for any number.
	triKdTree_t(const triangle_t** prims, int count, int depth, int leafSize, float costRatio, float emptyBonus,
	            int threads = 1);
	~triKdTree_t();

	// Nearest hit before dist with ray.tmin <= t, among triangles seen by camera rays. Z is set to
	// dist on entry; on a hit it holds the distance, *tr the triangle and data its hit record.
	bool Intersect(const ray_t& ray, float dist, triangle_t** tr, float& Z, intersectData_t& data) const;
	// Any shadow-casting hit with 0 <= t < dist; *tr is that triangle. shadowBias is not used.
	bool IntersectS(const ray_t& ray, float dist, triangle_t** tr, float shadowBias) const;
	// True when an opaque shadow-casting surface, or more than maxDepth transparent ones, lie
	// before dist; filt is multiplied by the filter colour of every distinct transparent surface
	// passed. *tr is the last hit that counted.
	bool IntersectTS(renderState_t& state, const ray_t& ray, int maxDepth, float dist, triangle_t** tr, color_t& filt,
	                 float shadowBias) const;
};

} // namespace tavrosa

#endif
