#ifndef TAVROSA_CORE_FOUNDATION_VECTOR3D_H
#define TAVROSA_CORE_FOUNDATION_VECTOR3D_H

// Directions, positions and surface normals: three contiguous floats each, plain copyable values.
// Default construction leaves the components unset; callers assign before they read.

#include <cmath>
#include <ostream>

namespace tavrosa {

class point3d_t;
class normal_t;

class vector3d_t
{
public:
	vector3d_t() = default;
	vector3d_t(float ix, float iy, float iz): x(ix), y(iy), z(iz) {}
	explicit vector3d_t(float f): x(f), y(f), z(f) {}
	// Implicit, so that points and normals pass where a direction is wanted.
	inline vector3d_t(const point3d_t &p);
	inline vector3d_t(const normal_t &n);

	void set(float ix, float iy, float iz) { x = ix; y = iy; z = iz; }

	vector3d_t &operator+=(const vector3d_t &v) { x += v.x; y += v.y; z += v.z; return *this; }
	vector3d_t &operator-=(const vector3d_t &v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
	vector3d_t &operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
	vector3d_t &operator/=(float f) { x /= f; y /= f; z /= f; return *this; }

	// Component i (0 = x, 1 = y, 2 = z), no range check.
	float operator[](int i) const { return (&x)[i]; }

	float lengthSqr() const { return x * x + y * y + z * z; }
	float length() const { return std::sqrt(lengthSqr()); }

	// A zero vector stays zero: there is no direction to keep.
	vector3d_t &normalize()
	{
		float l = lengthSqr();
		if(l != 0.f)
		{
			l = 1.f / std::sqrt(l);
			x *= l; y *= l; z *= l;
		}
		return *this;
	}
	// Normalises and returns the length the vector had (0 for a zero vector).
	float normLen()
	{
		float l = length();
		if(l != 0.f)
		{
			float inv = 1.f / l;
			x *= inv; y *= inv; z *= inv;
		}
		return l;
	}
	// Normalises and returns the squared length the vector had (0 for a zero vector).
	float normLenSqr()
	{
		float l2 = lengthSqr();
		if(l2 != 0.f)
		{
			float inv = 1.f / std::sqrt(l2);
			x *= inv; y *= inv; z *= inv;
		}
		return l2;
	}

	bool null() const { return x == 0.f && y == 0.f && z == 0.f; }
	vector3d_t &abs() { x = std::fabs(x); y = std::fabs(y); z = std::fabs(z); return *this; }

	// Mirror image about the unit axis n: 2 (v.n) n - v.
	vector3d_t &reflect(const vector3d_t &n)
	{
		const float vn = x * n.x + y * n.y + z * n.z;
		x = 2.f * vn * n.x - x;
		y = 2.f * vn * n.y - y;
		z = 2.f * vn * n.z - z;
		return *this;
	}

	// Angle in radians from the sine of the angle between v and w; never NaN, also for a zero vector.
	float sinFromVectors(const vector3d_t &w) const;

	float x, y, z;
};

class point3d_t
{
public:
	point3d_t() = default;
	point3d_t(float ix, float iy, float iz): x(ix), y(iy), z(iz) {}
	explicit point3d_t(const vector3d_t &v): x(v.x), y(v.y), z(v.z) {}

	void set(float ix, float iy, float iz) { x = ix; y = iy; z = iz; }

	point3d_t &operator+=(const point3d_t &p) { x += p.x; y += p.y; z += p.z; return *this; }
	point3d_t &operator-=(const point3d_t &p) { x -= p.x; y -= p.y; z -= p.z; return *this; }
	point3d_t &operator+=(float f) { x += f; y += f; z += f; return *this; }
	point3d_t &operator*=(float f) { x *= f; y *= f; z *= f; return *this; }

	// Component i (0 = x, 1 = y, 2 = z), no range check.
	float &operator[](int i) { return (&x)[i]; }
	float operator[](int i) const { return (&x)[i]; }

	float x, y, z;
};

// A surface normal; it is not normalised by itself.
class normal_t
{
public:
	normal_t() = default;
	normal_t(float ix, float iy, float iz): x(ix), y(iy), z(iz) {}
	explicit normal_t(const vector3d_t &v): x(v.x), y(v.y), z(v.z) {}

	normal_t &operator=(const vector3d_t &v) { x = v.x; y = v.y; z = v.z; return *this; }
	normal_t &operator+=(const vector3d_t &v) { x += v.x; y += v.y; z += v.z; return *this; }

	// A zero normal stays zero.
	normal_t &normalize()
	{
		float l = x * x + y * y + z * z;
		if(l != 0.f)
		{
			l = 1.f / std::sqrt(l);
			x *= l; y *= l; z *= l;
		}
		return *this;
	}

	float x, y, z;
};

// Every coordinate a finite number (points read from a scene may not be).
inline bool isFinite(const point3d_t &p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

inline vector3d_t::vector3d_t(const point3d_t &p): x(p.x), y(p.y), z(p.z) {}
inline vector3d_t::vector3d_t(const normal_t &n): x(n.x), y(n.y), z(n.z) {}

// ---- vectors ----
inline vector3d_t operator+(const vector3d_t &a, const vector3d_t &b) { return vector3d_t(a.x + b.x, a.y + b.y, a.z + b.z); }
inline vector3d_t operator-(const vector3d_t &a, const vector3d_t &b) { return vector3d_t(a.x - b.x, a.y - b.y, a.z - b.z); }
inline vector3d_t operator-(const vector3d_t &a) { return vector3d_t(-a.x, -a.y, -a.z); }
inline vector3d_t operator*(const vector3d_t &a, float f) { return vector3d_t(a.x * f, a.y * f, a.z * f); }
inline vector3d_t operator*(float f, const vector3d_t &a) { return vector3d_t(a.x * f, a.y * f, a.z * f); }
inline vector3d_t operator/(const vector3d_t &a, float f) { return vector3d_t(a.x / f, a.y / f, a.z / f); }
// Dot product.
inline float operator*(const vector3d_t &a, const vector3d_t &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Cross product.
inline vector3d_t operator^(const vector3d_t &a, const vector3d_t &b)
{
	return vector3d_t(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float dot(const vector3d_t &a, const vector3d_t &b) { return a * b; }
inline vector3d_t cross(const vector3d_t &a, const vector3d_t &b) { return a ^ b; }

// Exact component-wise comparison.
bool operator==(const vector3d_t &a, const vector3d_t &b);
bool operator!=(const vector3d_t &a, const vector3d_t &b);

// ---- points ----
inline vector3d_t operator-(const point3d_t &a, const point3d_t &b) { return vector3d_t(a.x - b.x, a.y - b.y, a.z - b.z); }
inline point3d_t operator+(const point3d_t &a, const vector3d_t &v) { return point3d_t(a.x + v.x, a.y + v.y, a.z + v.z); }
inline point3d_t operator-(const point3d_t &a, const vector3d_t &v) { return point3d_t(a.x - v.x, a.y - v.y, a.z - v.z); }
inline point3d_t operator+(const point3d_t &a, const point3d_t &b) { return point3d_t(a.x + b.x, a.y + b.y, a.z + b.z); }
inline point3d_t operator*(const point3d_t &a, float f) { return point3d_t(a.x * f, a.y * f, a.z * f); }
inline point3d_t operator*(float f, const point3d_t &a) { return point3d_t(a.x * f, a.y * f, a.z * f); }

// ---- normals ----
inline normal_t operator+(const normal_t &a, const normal_t &b) { return normal_t(a.x + b.x, a.y + b.y, a.z + b.z); }
inline normal_t operator-(const normal_t &a, const normal_t &b) { return normal_t(a.x - b.x, a.y - b.y, a.z - b.z); }
inline normal_t operator-(const normal_t &a) { return normal_t(-a.x, -a.y, -a.z); }
inline normal_t operator*(const normal_t &a, float f) { return normal_t(a.x * f, a.y * f, a.z * f); }
inline normal_t operator*(float f, const normal_t &a) { return normal_t(a.x * f, a.y * f, a.z * f); }
inline normal_t operator/(const normal_t &a, float f) { return normal_t(a.x / f, a.y / f, a.z / f); }
// Dot products of normals with normals and vectors.
inline float operator*(const normal_t &a, const normal_t &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float operator*(const normal_t &a, const vector3d_t &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float operator*(const vector3d_t &a, const normal_t &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Cross product.
inline normal_t operator^(const normal_t &a, const normal_t &b)
{
	return normal_t(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Two unit tangents NU, NV that with the unit normal N form a right-handed frame (N x NU = NV).
inline void buildTangentFrame(const vector3d_t &N, vector3d_t &NU, vector3d_t &NV)
{
	if (N.x != 0.f || N.y != 0.f)
	{
		const float l = 1.f / std::sqrt(N.x * N.x + N.y * N.y);
		NU.set(N.y * l, -N.x * l, 0.f);
		NV = N ^ NU;
	}
	else
	{
		NU.set(N.z < 0.f ? -1.f : 1.f, 0.f, 0.f);
		NV.set(0.f, 1.f, 0.f);
	}
}

// Text form "(x,y,z)" in the stream's current number format.
std::ostream &operator<<(std::ostream &out, const vector3d_t &v);
std::ostream &operator<<(std::ostream &out, const point3d_t &p);

} // namespace tavrosa

#endif
