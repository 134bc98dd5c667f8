#ifndef TAVROSA_CORE_GEOMETRY_PRIMITIVE_H
#define TAVROSA_CORE_GEOMETRY_PRIMITIVE_H

// One ray-intersectable element of the universal scene's kd-tree, and the tangent frame that every
// surface description builds its shading frame with.

#include <cmath>

#include "core/foundation/bound.h"
#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"
#include "core/geometry/intersect_data.h"

namespace tavrosa {

class material_t;
struct surfacePoint_t;

class primitive_t
{
public:
	virtual bound_t getBound() const = 0;
	// A primitive without an overlap test counts as overlapping every box.
	virtual bool intersectsBound(exBound_t& b) const;
	virtual bool clippingSupport() const;
	// The box of the part of the primitive inside `bound`; see triangle_t::clipToBound.
	virtual bool clipToBound(double bound[2][3], int axis, bound_t& clipped, void* d_old, void* d_new) const;
	// On a hit writes the distance along the ray to *t and what the primitive knows of `data`.
	virtual bool intersect(const ray_t& ray, float* t, intersectData_t& data) const = 0;
	virtual void getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t& data) const = 0;
	virtual const material_t* getMaterial() const = 0;
	virtual ~primitive_t() = default;
};

} // namespace tavrosa

#endif
