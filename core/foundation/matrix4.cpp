/*
 * Builds, combines and inverts 4x4 transforms in place. Rotations and translation fill a temporary
 * matrix and pass it to premultiply, so of two such calls the later one acts on points after the
 * earlier one. Scaling multiplies columns instead, so it acts before whatever the matrix already
 * holds. The binary product uses premultiply too. Inversion raises invalidFlag, products pass it
 * on, and the other in-place operations leave it as it was.
 */
#include "core/foundation/matrix4.h"

#include "core/foundation/sample_utils.h"

#include <cmath>
#include <iostream>
#include <utility>

namespace tavrosa {

matrix4x4_t::matrix4x4_t(float init): invalidFlag(0)
{
	for(int i = 0; i < 4; ++i)
		for(int j = 0; j < 4; ++j)
			m[i][j] = (i == j) ? init : 0.f;
}

matrix4x4_t::matrix4x4_t(const float source[4][4]): invalidFlag(0)
{
	for(int i = 0; i < 4; ++i)
		for(int j = 0; j < 4; ++j)
			m[i][j] = source[i][j];
}

matrix4x4_t::matrix4x4_t(const double source[4][4]): invalidFlag(0)
{
	for(int i = 0; i < 4; ++i)
		for(int j = 0; j < 4; ++j)
			m[i][j] = static_cast<float>(source[i][j]);
}

void matrix4x4_t::identity()
{
	for(int i = 0; i < 4; ++i)
		for(int j = 0; j < 4; ++j)
			m[i][j] = (i == j) ? 1.f : 0.f;
}

matrix4x4_t &matrix4x4_t::inverse()
{
	// Starts as the identity and receives every row operation applied to m, so once m is reduced
	// to the identity, a holds the inverse.
	matrix4x4_t a(1.f);
	for(int i = 0; i < 4; ++i)
	{
		// First of the largest magnitudes wins; the candidate starts as row 0 with value 0.
		float max = 0.f;
		int ci = 0;
		// Rows above i already hold finished pivots, so the search starts at i. Dividing by the
		// largest magnitude limits rounding error.
		for(int k = i; k < 4; ++k)
		{
			if(std::fabs(m[k][i]) > max)
			{
				max = std::fabs(m[k][i]);
				ci = k;
			}
		}
		if(max == 0.f)
		{
			// The elimination goes on; callers test invalid().
			std::cout << "Error mu grave invirtiendo matriz\n";
			std::cout << i << "\n";
			invalidFlag = 1;
		}
		for(int j = 0; j < 4; ++j)
		{
			std::swap(m[i][j], m[ci][j]);
			std::swap(a.m[i][j], a.m[ci][j]);
		}
		// Copied first because m[i][i] itself becomes 1 in the loop, and the remaining columns
		// still need the old value.
		const float factor = m[i][i];
		for(int j = 0; j < 4; ++j)
		{
			m[i][j] /= factor;
			a.m[i][j] /= factor;
		}
		// Clears column i above the pivot as well as below it, so no back substitution follows.
		for(int k = 0; k < 4; ++k)
		{
			if(k == i) continue;
			// Held in a copy because the step j == i overwrites m[k][i].
			const float f = m[k][i];
			for(int j = 0; j < 4; ++j)
			{
				m[k][j] -= m[i][j] * f;
				a.m[k][j] -= a.m[i][j] * f;
			}
		}
	}
	for(int i = 0; i < 4; ++i)
		for(int j = 0; j < 4; ++j)
			m[i][j] = a.m[i][j];
	return *this;
}

matrix4x4_t &matrix4x4_t::transpose()
{
	// Visits only the pairs above the diagonal; going over all pairs would swap each one back.
	for(int i = 0; i < 3; ++i)
		for(int j = i + 1; j < 4; ++j)
			std::swap(m[i][j], m[j][i]);
	return *this;
}

namespace {

// Cosine and sine of an angle in degrees, reduced to [0, 360) first.
void degreesCosSin(float degrees, float &c, float &s)
{
	// fmod keeps the sign of its dividend: -450 gives -90, and the added turn makes it 270.
	float r = static_cast<float>(std::fmod(static_cast<double>(degrees), 360.0));
	if(r < 0.f) r += 360.f;
	const float a = static_cast<float>(r * 0.017453292519943295);
	// Uses cos(a) = sin(a + pi/2), so one sine routine serves both.
	c = fastSin(a + 1.5707964f);
	s = fastSin(a);
}

// m becomes r * m, accumulated from k = 0 in single precision.
void premultiply(float m[4][4], const float r[4][4])
{
	// A separate result is needed because every row of the product reads all rows of the old m.
	float out[4][4];
	for(int i = 0; i < 4; ++i)
		for(int j = 0; j < 4; ++j)
		{
			float sum = 0.f;
			for(int k = 0; k < 4; ++k) sum += r[i][k] * m[k][j];
			out[i][j] = sum;
		}
	for(int i = 0; i < 4; ++i)
		for(int j = 0; j < 4; ++j)
			m[i][j] = out[i][j];
}

void setIdentity(float r[4][4])
{
	for(int i = 0; i < 4; ++i)
		for(int j = 0; j < 4; ++j)
			r[i][j] = (i == j) ? 1.f : 0.f;
}

} // namespace

void matrix4x4_t::rotateX(float degrees)
{
	float c, s, r[4][4];
	degreesCosSin(degrees, c, s);
	setIdentity(r);
	r[1][1] = c; r[1][2] = -s;
	r[2][1] = s; r[2][2] = c;
	premultiply(m, r);
}

void matrix4x4_t::rotateY(float degrees)
{
	float c, s, r[4][4];
	degreesCosSin(degrees, c, s);
	setIdentity(r);
	r[0][0] = c; r[0][2] = s;
	r[2][0] = -s; r[2][2] = c;
	premultiply(m, r);
}

void matrix4x4_t::rotateZ(float degrees)
{
	float c, s, r[4][4];
	degreesCosSin(degrees, c, s);
	setIdentity(r);
	r[0][0] = c; r[0][1] = -s;
	r[1][0] = s; r[1][1] = c;
	premultiply(m, r);
}

void matrix4x4_t::translate(float dx, float dy, float dz)
{
	float t[4][4];
	setIdentity(t);
	t[0][3] = dx;
	t[1][3] = dy;
	t[2][3] = dz;
	premultiply(m, t);
}

void matrix4x4_t::scale(float sx, float sy, float sz)
{
	// Column 3 is skipped, so an existing translation keeps its length: with sx = 2, the row 1 0 0
	// 5 becomes 2 0 0 5.
	for(int i = 0; i < 3; ++i)
	{
		m[i][0] *= sx;
		m[i][1] *= sy;
		m[i][2] *= sz;
	}
}

matrix4x4_t operator*(const matrix4x4_t &a, const matrix4x4_t &b)
{
	// premultiply puts its second argument on the left, so the copy starts from b to give a * b.
	matrix4x4_t result(b);
	result.invalidFlag = (a.invalidFlag || b.invalidFlag) ? 1 : 0;
	premultiply(result.m, a.m);
	return result;
}

std::ostream &operator<<(std::ostream &out, const matrix4x4_t &x)
{
	out << "/ " << x[0][0] << " " << x[0][1] << " " << x[0][2] << " " << x[0][3] << " \\\n";
	out << "| " << x[1][0] << " " << x[1][1] << " " << x[1][2] << " " << x[1][3] << " |\n";
	out << "| " << x[2][0] << " " << x[2][1] << " " << x[2][2] << " " << x[2][3] << " |\n";
	out << "\\ " << x[3][0] << " " << x[3][1] << " " << x[3][2] << " " << x[3][3] << " /\n";
	return out;
}

} // namespace tavrosa
