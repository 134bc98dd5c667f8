#include "core/foundation/sample_utils.h"

#include <algorithm>

namespace tavrosa {

std::atomic<int> myseed(123212);

void ShirleyDisk(float r1, float r2, float &u, float &v)
{
	const double quarterPi = 0.7853981633974483;
	const float a = 2.f * r1 - 1.f;
	const float b = 2.f * r2 - 1.f;
	float r, phi;
	// Each branch divides only by a component that its conditions keep away from zero.
	if(a > -b)
	{
		if(a > b)
		{
			r = a;
			phi = static_cast<float>((b / a) * quarterPi);
		}
		else
		{
			r = b;
			phi = static_cast<float>((2.f - a / b) * quarterPi);
		}
	}
	else
	{
		if(a < b)
		{
			r = -a;
			phi = static_cast<float>((b / a + 4.f) * quarterPi);
		}
		else
		{
			r = -b;
			phi = (b != 0.f) ? static_cast<float>((6.f - a / b) * quarterPi) : 0.f;
		}
	}
	u = r * fastSin(phi + 1.5707964f);
	v = r * fastSin(phi);
}

vector3d_t randomVectorCone(const vector3d_t &D, const vector3d_t &U, const vector3d_t &V,
                            float cosAngle, float z1, float z2)
{
	const float cosT = 1.f - (1.f - cosAngle) * z2;
	// Clamped so that numbers slightly outside their ranges cannot make a NaN.
	const float sinT = std::sqrt(std::max(0.f, 1.f - cosT * cosT));
	const float phi = 6.2831855f * z1;
	return (U * fastSin(phi + 1.5707964f) + V * fastSin(phi)) * sinT + D * cosT;
}

vector3d_t randomVectorCone(const vector3d_t &D, float cosAngle, float z1, float z2)
{
	vector3d_t U, V;
	buildTangentFrame(D, U, V);
	return randomVectorCone(D, U, V, cosAngle, z1, z2);
}

vector3d_t discreteVectorCone(const vector3d_t &D, float cosAngle, int sample, int square)
{
	// An empty pattern would divide by zero below; its only sensible direction is the axis.
	if(square <= 0) return D;

	const int q = sample / square;
	const int k = sample % square;
	const float fsquare = static_cast<float>(square);
	const float c = 1.f - (static_cast<float>(k) / fsquare) * (1.f - cosAngle);
	float theta;
	if(c <= -1.f) theta = 3.14159265f;
	else if(c >= 1.f) theta = 0.f;
	else theta = std::acos(c);
	const float phi = (static_cast<float>(q) / fsquare) * 6.2831855f;

	vector3d_t dir = D, U, V;
	if(D.y != 0.f || D.z != 0.f)
	{
		U.set(0.f, -D.z, D.y);
		U.normalize();
		V = D ^ U;
		V.normalize();
	}
	else
	{
		dir.set(D.x < 0.f ? -1.f : 1.f, 0.f, 0.f);
		U.set(0.f, 1.f, 0.f);
		V.set(0.f, 0.f, 1.f);
	}
	const float cosT = fastSin(theta + 1.5707964f), sinT = fastSin(theta);
	const float cosP = fastSin(phi + 1.5707964f), sinP = fastSin(phi);
	return dir * cosT + U * (cosP * sinT) + V * (sinP * sinT);
}

namespace {

// One Park-Miller step, 16807 x mod (2^31 - 1), in Schrage's form: no intermediate leaves the
// int range, and the result equals the wrap-around product form for every int state.
inline int minStdStep(int x)
{
	const int hi = x / 127773;
	const int lo = x % 127773;
	int s = 16807 * lo - 2836 * hi;
	if(s < 0) s += 2147483647;
	return s;
}

} // namespace

float minStdRandom()
{
	// One indivisible step on the shared state: a thread whose read went stale retries with the
	// current value, so no step is lost or drawn twice. Only the state word itself is shared,
	// hence relaxed ordering.
	int cur = myseed.load(std::memory_order_relaxed);
	int next = minStdStep(cur);
	while(!myseed.compare_exchange_weak(cur, next, std::memory_order_relaxed))
		next = minStdStep(cur);
	// The top states round to exactly 1 in float; keep the result below 1 as callers expect.
	return std::min(static_cast<float>(next) * 4.656613e-10f, 0x1.fffffep-1f);
}

} // namespace tavrosa
