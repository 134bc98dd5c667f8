#include "core/shading/ray_differentials.h"

#include <cmath>

namespace tavrosa {

namespace {

// Where the neighbour ray meets the tangent plane through P with normal N, relative to P. A ray
// parallel to the plane never meets it, and a nearly parallel one meets it so far away that the
// step is not finite; both give no differential rather than an infinite or NaN one, which would
// spread into texture filtering and every later bounce.
vector3d_t planeStep(const vector3d_t& N, const point3d_t& P, const point3d_t& from, const vector3d_t& dir)
{
	const float denom = N * dir;
	if(denom == 0.f) return vector3d_t(0.f, 0.f, 0.f);
	const float t = (N * vector3d_t(P) - N * vector3d_t(from)) / denom;
	const vector3d_t step = (from + t * dir) - P;
	if(!std::isfinite(step.x) || !std::isfinite(step.y) || !std::isfinite(step.z)) return vector3d_t(0.f, 0.f, 0.f);
	return step;
}

} // namespace

spDifferentials_t::spDifferentials_t(const surfacePoint_t& spoint, const diffRay_t& ray) : sp(spoint)
{
	if(ray.hasDifferentials)
	{
		const vector3d_t N(sp.N);
		dPdx = planeStep(N, sp.P, ray.xFrom, ray.xDir);
		dPdy = planeStep(N, sp.P, ray.yFrom, ray.yDir);
	}
	else
	{
		dPdx = vector3d_t(0.f, 0.f, 0.f);
		dPdy = vector3d_t(0.f, 0.f, 0.f);
	}
}

void spDifferentials_t::reflectedRay(const diffRay_t& in, diffRay_t& out) const
{
	if(!in.hasDifferentials)
	{
		out.hasDifferentials = false;
		return;
	}
	out.hasDifferentials = true;
	out.xFrom = sp.P + dPdx;
	out.yFrom = sp.P + dPdy;
	const vector3d_t N(sp.N);
	const vector3d_t dx = in.dir - in.xDir;
	const vector3d_t dy = in.dir - in.yDir;
	out.xDir = out.dir - dx + 2.f * (dx * N) * N;
	out.yDir = out.dir - dy + 2.f * (dy * N) * N;
}

void spDifferentials_t::refractedRay(const diffRay_t& in, diffRay_t& out, float ior) const
{
	if(!in.hasDifferentials)
	{
		out.hasDifferentials = false;
		return;
	}
	const vector3d_t N(sp.N);
	const float tn = out.dir * N;
	const float mu = ior - ior * ior * (in.dir * N) / tn;
	// A refracted ray along the surface (T.N = 0) has no defined spread: it leaves without
	// differentials instead of infinite ones.
	if(tn == 0.f || !std::isfinite(mu))
	{
		out.hasDifferentials = false;
		return;
	}
	out.hasDifferentials = true;
	out.xFrom = sp.P + dPdx;
	out.yFrom = sp.P + dPdy;
	const vector3d_t dx = in.dir - in.xDir;
	const vector3d_t dy = in.dir - in.yDir;
	// The first-order change of the refracted direction is ior dD - mu (dD.N) N; the neighbour
	// ray's direction is D - dx, so it refracts to T - ior dx + mu (dx.N) N (with the opposite
	// sign, as reflectedRay has it, the differential would point to the neighbour on the other
	// side of the ray).
	out.xDir = out.dir - ior * dx + mu * (dx * N) * N;
	out.yDir = out.dir - ior * dy + mu * (dy * N) * N;
}

float spDifferentials_t::projectedPixelArea()
{
	return (dPdx ^ dPdy).length();
}

void spDifferentials_t::dU_dV_from_dP_dPdU_dPdV(float& du, float& dv, const point3d_t& dP, const vector3d_t& dPdU,
                                                const vector3d_t& dPdV) const
{
	const vector3d_t& a = dPdU;
	const vector3d_t& b = dPdV;
	const float detXY = a.x * b.y - b.x * a.y;
	const float detXZ = b.z * a.x - a.z * b.x;
	const float detYZ = b.z * a.y - a.z * b.y;
	const float absXY = std::fabs(detXY), absXZ = std::fabs(detXZ), absYZ = std::fabs(detYZ);

	if(absXY > 0.f && absXY > absXZ && absXY > absYZ)
	{
		du = (dP.x * b.y - dP.y * b.x) / detXY;
		dv = (dP.y * a.x - a.y * dP.x) / detXY;
	}
	else if(absXZ > 0.f && absXZ > absXY && absXZ > absYZ)
	{
		du = (dP.x * b.z - dP.z * b.x) / detXZ;
		dv = (dP.z * a.x - dP.x * a.z) / detXZ;
	}
	else if(absYZ > 0.f && absYZ > absXY && absYZ > absXZ)
	{
		du = (dP.y * b.z - dP.z * b.y) / detYZ;
		dv = (dP.z * a.y - dP.y * a.z) / detYZ;
	}
}

void spDifferentials_t::getUVdifferentials(float& dUdx, float& dVdx, float& dUdy, float& dVdy) const
{
	dU_dV_from_dP_dPdU_dPdV(dUdx, dVdx, point3d_t(dPdx.x, dPdx.y, dPdx.z), sp.dPdUraw, sp.dPdVraw);
	dU_dV_from_dP_dPdU_dPdV(dUdy, dVdy, point3d_t(dPdy.x, dPdy.y, dPdy.z), sp.dPdUraw, sp.dPdVraw);
}

surfacePoint_t blend_surface_points(const surfacePoint_t& a, const surfacePoint_t& b, float alpha)
{
	const float beta = 1.f - alpha;
	surfacePoint_t result(a);
	result.N = normal_t(alpha * a.N.x + beta * b.N.x, alpha * a.N.y + beta * b.N.y, alpha * a.N.z + beta * b.N.z);
	result.NU = alpha * a.NU + beta * b.NU;
	result.NV = alpha * a.NV + beta * b.NV;
	result.dPdU = alpha * a.dPdU + beta * b.dPdU;
	result.dPdV = alpha * a.dPdV + beta * b.dPdV;
	result.dSdU = alpha * a.dSdU + beta * b.dSdU;
	result.dSdV = alpha * a.dSdV + beta * b.dSdV;
	return result;
}

} // namespace tavrosa
