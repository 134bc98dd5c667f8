#ifndef TAVROSA_CORE_FOUNDATION_RAY_H
#define TAVROSA_CORE_FOUNDATION_RAY_H

#include "core/foundation/vector3d.h"

namespace tavrosa {

// A ray from `from` along `dir`. Hits nearer than tmin are ignored; tmax < 0 means unbounded.
// tmax is mutable: the scene's intersection query stores the hit distance through a const ray.
class ray_t
{
public:
	ray_t(): tmin(0.f), tmax(-1.f), time(0.f) {}
	ray_t(const point3d_t &f, const vector3d_t &d, float start = 0.f, float end = -1.f, float ftime = 0.f):
		from(f), dir(d), tmin(start), tmax(end), time(ftime) {}

	point3d_t from;
	vector3d_t dir;
	float tmin;
	mutable float tmax;
	float time; // shutter time in [0, 1]
};

// A ray with the origins and directions of the rays through the neighbouring pixels in x and y.
class diffRay_t: public ray_t
{
public:
	diffRay_t(): ray_t(), hasDifferentials(false) {}
	diffRay_t(const ray_t &r): ray_t(r), hasDifferentials(false) {}
	diffRay_t(const point3d_t &f, const vector3d_t &d, float start = 0.f, float end = -1.f, float ftime = 0.f):
		ray_t(f, d, start, end, ftime), hasDifferentials(false) {}

	bool hasDifferentials;
	point3d_t xFrom, yFrom;
	vector3d_t xDir, yDir;
};

} // namespace tavrosa

#endif
