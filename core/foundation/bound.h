#ifndef TAVROSA_CORE_FOUNDATION_BOUND_H
#define TAVROSA_CORE_FOUNDATION_BOUND_H

#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"

#include <algorithm>

namespace tavrosa {

// Axis-aligned box; a valid box has minCorner <= maxCorner on every axis.
class bound_t
{
public:
	bound_t() = default;
	// Stored as given, without reordering.
	bound_t(const point3d_t &a, const point3d_t &g): minCorner(a), maxCorner(g) {}
	// The union of two boxes.
	bound_t(const bound_t &r, const bound_t &l);

	void set(const point3d_t &a, const point3d_t &g) { minCorner = a; maxCorner = g; }
	void get(point3d_t &a, point3d_t &g) const { a = minCorner; g = maxCorner; }

	void setMinX(float f) { minCorner.x = f; }
	void setMinY(float f) { minCorner.y = f; }
	void setMinZ(float f) { minCorner.z = f; }
	void setMaxX(float f) { maxCorner.x = f; }
	void setMaxY(float f) { maxCorner.y = f; }
	void setMaxZ(float f) { maxCorner.z = f; }

	// Grows the box so that it holds p.
	void include(const point3d_t &p)
	{
		minCorner.x = std::min(minCorner.x, p.x);
		minCorner.y = std::min(minCorner.y, p.y);
		minCorner.z = std::min(minCorner.z, p.z);
		maxCorner.x = std::max(maxCorner.x, p.x);
		maxCorner.y = std::max(maxCorner.y, p.y);
		maxCorner.z = std::max(maxCorner.z, p.z);
	}
	// Inside or on the boundary.
	bool includes(const point3d_t &p) const
	{
		return p.x >= minCorner.x && p.x <= maxCorner.x &&
		       p.y >= minCorner.y && p.y <= maxCorner.y &&
		       p.z >= minCorner.z && p.z <= maxCorner.z;
	}
	void grow(float d)
	{
		minCorner.x -= d; minCorner.y -= d; minCorner.z -= d;
		maxCorner.x += d; maxCorner.y += d; maxCorner.z += d;
	}

	point3d_t center() const { return point3d_t(centerX(), centerY(), centerZ()); }
	float centerX() const { return (maxCorner.x + minCorner.x) * 0.5f; }
	float centerY() const { return (maxCorner.y + minCorner.y) * 0.5f; }
	float centerZ() const { return (maxCorner.z + minCorner.z) * 0.5f; }
	float longX() const { return maxCorner.x - minCorner.x; }
	float longY() const { return maxCorner.y - minCorner.y; }
	float longZ() const { return maxCorner.z - minCorner.z; }
	float vol() const { return longX() * longY() * longZ(); }

	// 0, 1 or 2 for the axis of the largest extent; on a tie the later axis wins.
	int largestAxis() const
	{
		const float lx = longX(), ly = longY(), lz = longZ();
		if(lx > ly) return lx > lz ? 0 : 2;
		return ly > lz ? 1 : 2;
	}

	// Slab test: true when the ray meets the box within [-inf, dist]; enter and leave are the
	// distances along the ray (enter negative when the origin is inside), written only on success.
	// An axis whose direction component is exactly 0 does not restrict the interval.
	bool cross(const ray_t &ray, float &enter, float &leave, float dist) const;

	point3d_t minCorner, maxCorner;
};

// A box with its centre and half size in double, for the box-overlap tests.
class exBound_t: public bound_t
{
public:
	exBound_t() = default;
	exBound_t(const bound_t &b);

	double center[3];
	double halfSize[3];
};

} // namespace tavrosa

#endif
