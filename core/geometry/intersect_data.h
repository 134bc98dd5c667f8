#ifndef TAVROSA_CORE_GEOMETRY_INTERSECT_DATA_H
#define TAVROSA_CORE_GEOMETRY_INTERSECT_DATA_H

#include "core/foundation/vector3d.h"

namespace tavrosa {

// What one primitive hit test found, handed back to the primitive's surface description.
struct intersectData_t
{
	float b0 = 0.f;                      // barycentric weight of corner a (1 - b1 - b2)
	float b1 = 0.f;                      // weight of corner b
	float b2 = 0.f;                      // weight of corner c
	float time = 0.f;                    // ray time of the hit (moving primitives)
	const vector3d_t* edge1 = nullptr;   // the hit triangle's cached b - a, or null
	const vector3d_t* edge2 = nullptr;   // the hit triangle's cached c - a, or null
};

// Two texture coordinates.
struct uvPair_t
{
	float u, v;
	uvPair_t() : u(0.f), v(0.f) {}
	uvPair_t(float uu, float vv) : u(uu), v(vv) {}
};

} // namespace tavrosa

#endif
