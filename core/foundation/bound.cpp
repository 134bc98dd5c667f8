/*
 * Merges boxes, clips rays to them and derives a double-precision centre and half size. The
 * derived values are computed once, at construction, so later corner changes do not reach them.
 */
#include "core/foundation/bound.h"

namespace tavrosa {

bound_t::bound_t(const bound_t &r, const bound_t &l)
{
	minCorner.x = std::min(r.minCorner.x, l.minCorner.x);
	minCorner.y = std::min(r.minCorner.y, l.minCorner.y);
	minCorner.z = std::min(r.minCorner.z, l.minCorner.z);
	maxCorner.x = std::max(r.maxCorner.x, l.maxCorner.x);
	maxCorner.y = std::max(r.maxCorner.y, l.maxCorner.y);
	maxCorner.z = std::max(r.maxCorner.z, l.maxCorner.z);
}

bool bound_t::cross(const ray_t &ray, float &enter, float &leave, float dist) const
{
	float lmin = -1e38f, lmax = 1e38f;
	const point3d_t &a0 = minCorner;
	const point3d_t &a1 = maxCorner;
	const point3d_t &p = ray.from;

	for(int axis = 0; axis < 3; ++axis)
	{
		const float d = ray.dir[axis];
		if(d != 0.f)
		{
			const float inv = static_cast<float>(1.0 / static_cast<double>(d));
			const float rel = p[axis] - a0[axis];
			float t1 = -rel * inv;
			float t2 = ((a1[axis] - a0[axis]) - rel) * inv;
			// A negative direction meets the maximum plane first: for the slab 2 to 4, origin 5
			// and direction -1, t1 = 3 and t2 = 1 until swapped.
			if(inv <= 0.f) std::swap(t1, t2);
			if(t1 > lmin) lmin = t1;
			if(t2 < lmax) lmax = t2;
		}
		if(lmax < 0.f || lmin > dist) return false;
	}
	if(lmax < lmin || lmax < 0.f || dist < lmin) return false;
	enter = lmin;
	leave = lmax;
	return true;
}

exBound_t::exBound_t(const bound_t &b): bound_t(b)
{
	for(int i = 0; i < 3; ++i)
	{
		// Widened before adding, so the sum is not rounded to float.
		const double mn = minCorner[i], mx = maxCorner[i];
		center[i] = (mx + mn) * 0.5;
		halfSize[i] = (mx - mn) * 0.5;
	}
}

} // namespace tavrosa
