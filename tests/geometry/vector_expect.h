#ifndef TAVROSA_TESTS_GEOMETRY_VECTOR_EXPECT_H
#define TAVROSA_TESTS_GEOMETRY_VECTOR_EXPECT_H

// Component-wise comparison of vectors (and points, normals) within a tolerance.

#include <gtest/gtest.h>

#include "core/foundation/vector3d.h"

namespace tavrosa_test {

inline void expectVec(const tavrosa::vector3d_t& got, const tavrosa::vector3d_t& want, float tol, const char* what)
{
	EXPECT_NEAR(got.x, want.x, tol) << what;
	EXPECT_NEAR(got.y, want.y, tol) << what;
	EXPECT_NEAR(got.z, want.z, tol) << what;
}

} // namespace tavrosa_test

#endif
