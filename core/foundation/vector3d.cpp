#include "core/foundation/vector3d.h"

#include <algorithm>

namespace tavrosa {

float vector3d_t::sinFromVectors(const vector3d_t &w) const
{
	// The small offset keeps the divisor positive for a zero vector; the scale keeps s below 1
	// for perpendicular unit vectors so that asin stays away from its singular end.
	const float div = (length() * w.length()) * 0.99999f + 0.00001f;
	const float s = ((*this) ^ w).length() / div * 0.99999f;
	return std::asin(std::min(1.f, s));
}

bool operator==(const vector3d_t &a, const vector3d_t &b)
{
	return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool operator!=(const vector3d_t &a, const vector3d_t &b)
{
	return !(a == b);
}

std::ostream &operator<<(std::ostream &out, const vector3d_t &v)
{
	out << "(" << v.x << "," << v.y << "," << v.z << ")";
	return out;
}

std::ostream &operator<<(std::ostream &out, const point3d_t &p)
{
	out << "(" << p.x << "," << p.y << "," << p.z << ")";
	return out;
}

} // namespace tavrosa
