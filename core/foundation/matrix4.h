#ifndef TAVROSA_CORE_FOUNDATION_MATRIX4_H
#define TAVROSA_CORE_FOUNDATION_MATRIX4_H

#include "core/foundation/vector3d.h"

#include <ostream>

namespace tavrosa {

// 4x4 single-precision transform, row by row: m[r][c]. Points and directions are columns on
// the right, so the translation sits in column 3. A failed inversion sets invalidFlag for good;
// only assigning or copying another matrix replaces it.
class matrix4x4_t
{
public:
	matrix4x4_t() = default;
	// init on the diagonal, 0 elsewhere: 1 gives the identity.
	explicit matrix4x4_t(float init);
	matrix4x4_t(const float source[4][4]);
	matrix4x4_t(const double source[4][4]);

	// Keeps the flag.
	void identity();

	float *operator[](int row) { return m[row]; }
	const float *operator[](int row) const { return m[row]; }
	float getVal(int row, int col) const { return m[row][col]; }
	void setVal(int row, int col, float val) { m[row][col] = val; }
	int invalid() const { return invalidFlag; }

	// In place, Gauss-Jordan with partial pivoting; a singular matrix prints a line to standard
	// output and sets the flag, leaving meaningless elements.
	matrix4x4_t &inverse();
	matrix4x4_t &transpose();
	// M becomes R * M; angles in degrees.
	void rotateX(float degrees);
	void rotateY(float degrees);
	void rotateZ(float degrees);
	// M becomes T * M.
	void translate(float dx, float dy, float dz);
	// Scales columns 0 to 2 of rows 0 to 2 (M * S for a matrix whose last row is 0 0 0 1).
	void scale(float sx, float sy, float sz);

	float m[4][4];
	int invalidFlag;
};

// Products used by transforms (instances, cameras): the matrix product, a direction (column 3
// ignored) and a point (as (x, y, z, 1), without division by the fourth row).
matrix4x4_t operator*(const matrix4x4_t &a, const matrix4x4_t &b);

inline vector3d_t operator*(const matrix4x4_t &a, const vector3d_t &b)
{
	return vector3d_t(a.m[0][0] * b.x + a.m[0][1] * b.y + a.m[0][2] * b.z,
	                  a.m[1][0] * b.x + a.m[1][1] * b.y + a.m[1][2] * b.z,
	                  a.m[2][0] * b.x + a.m[2][1] * b.y + a.m[2][2] * b.z);
}

inline point3d_t operator*(const matrix4x4_t &a, const point3d_t &b)
{
	return point3d_t(a.m[0][0] * b.x + a.m[0][1] * b.y + a.m[0][2] * b.z + a.m[0][3],
	                 a.m[1][0] * b.x + a.m[1][1] * b.y + a.m[1][2] * b.z + a.m[1][3],
	                 a.m[2][0] * b.x + a.m[2][1] * b.y + a.m[2][2] * b.z + a.m[2][3]);
}

// Four lines drawing the matrix between brackets made of "/ \ | |".
std::ostream &operator<<(std::ostream &out, const matrix4x4_t &x);

} // namespace tavrosa

#endif
