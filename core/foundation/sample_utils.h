#ifndef TAVROSA_CORE_FOUNDATION_SAMPLE_UTILS_H
#define TAVROSA_CORE_FOUNDATION_SAMPLE_UTILS_H

// Fast sine, square-to-disk map, cone sampling and the engine's minimal-standard generator.

#include "core/foundation/vector3d.h"

#include <atomic>
#include <cmath>

namespace tavrosa {

// Parabolic sine approximation with one refinement step; the absolute error stays near 1.1e-3
// and the result never leaves [-1, 1] for any finite x. A cosine is fastSin(x + 1.5707964f).
inline float fastSin(float x)
{
	if(x > 6.283185307179586 || x < -6.283185307179586)
	{
		const float original = x;
		x -= 6.2831855f * std::trunc(x * 0.15915494f);
		// For huge arguments the float reduction loses whole periods and the parabola below
		// would overflow to a clamped value or NaN; reduce exactly instead.
		if(x > 6.283185307179586 || x < -6.283185307179586)
			x = static_cast<float>(std::fmod(static_cast<double>(original), 6.283185307179586));
	}
	if(x < -3.141592653589793)
		x += 6.2831855f;
	else if(x > 3.141592653589793)
		x -= 6.2831855f;
	float y = 1.2732395f * x - 0.40528473f * x * std::fabs(x);
	y = 0.225f * (y * std::fabs(y) - y) + y;
	if(y <= -1.f) return -1.f;
	if(y >= 1.f) return 1.f;
	return y;
}

// Concentric map of two numbers in [0, 1] to a point (u, v) of the unit disk.
void ShirleyDisk(float r1, float r2, float &u, float &v);

// A direction in the cone of half-angle acos(cosAngle) around D; U and V complete D to a frame.
vector3d_t randomVectorCone(const vector3d_t &D, const vector3d_t &U, const vector3d_t &V,
                            float cosAngle, float z1, float z2);
// The same with a frame built from D.
vector3d_t randomVectorCone(const vector3d_t &D, float cosAngle, float z1, float z2);

// The sample-th direction of a regular square x square pattern in the cone around D.
// A pattern without directions (square <= 0) gives D itself.
vector3d_t discreteVectorCone(const vector3d_t &D, float cosAngle, int sample, int square);

// State of the minimal-standard (Park-Miller) generator, 123212 at load. Render and photon
// threads draw from it at once, so it is atomic: read it with myseed.load(), set it with
// myseed.store(); minStdRandom advances it one indivisible step at a time.
extern std::atomic<int> myseed;

// Advances myseed by one step (x <- 16807 x mod 2^31 - 1) and returns x * 2^-31, below 1.
float minStdRandom();

} // namespace tavrosa

#endif
