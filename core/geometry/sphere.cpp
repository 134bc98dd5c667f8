/*
 * Implements a sphere given by centre and radius, with ray hits solved from a quadratic equation
 * instead of a mesh. The factory checks the parameters, then links the sphere and its scene object
 * to each other. During rendering, intersect() yields a distance along the ray, and getSurface()
 * turns the resulting hit point into normals, mapping coordinates and tangents, reporting the
 * linked object as the one hit.
 */
#include "core/geometry/sphere.h"

#include <cmath>

#include "core/environment/environment.h"
#include "core/foundation/logger.h"
#include "core/foundation/params.h"
#include "core/shading/surface.h"

namespace tavrosa {

bound_t sphere_t::getBound() const
{
	// The box is 0.01 percent larger than the sphere, 1.0001 for radius 1, so rounding cannot
	// shave off points that touch its sides.
	const float r = static_cast<float>(static_cast<double>(radius) * 1.0001);
	const vector3d_t rv(r, r, r);
	return bound_t(center - rv, center + rv);
}

// Solves for the distance at which the ray is one radius from the centre; the direction need not
// have unit length. From (0,0,-3) along (0,0,1) at a unit sphere, ea=1, eb=-6, ec=8 and osc=4,
// giving roots 2 and 4. On a miss *t stays unwritten.
bool sphere_t::intersect(const ray_t& ray, float* t, intersectData_t&) const
{
	const vector3d_t vf = ray.from - center;
	const float ea = ray.dir * ray.dir;
	const float eb = 2.f * (vf * ray.dir);
	const float ec = vf * vf - radius * radius;
	const float osc = eb * eb - 4.f * ea * ec;
	// Also refuses a ray without direction (ea = 0), whose roots are not numbers.
	if (!(osc >= 0.f) || ea == 0.f) return false;
	const float s = std::sqrt(osc);
	float sol = (-eb - s) / (2.f * ea);
	if (sol < ray.tmin)
	{
		sol = (s - eb) / (2.f * ea);
		if (sol < ray.tmin) return false;
	}
	*t = sol;
	return true;
}

void sphere_t::getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t&) const
{
	vector3d_t normal = hit - center;
	// Taken before normalize(), so orcoP keeps the offset from the centre at full length.
	sp.orcoP = point3d_t(normal);
	normal.normalize();
	sp.N = normal;
	sp.Ng = normal;
	sp.orcoNg = normal;
	sp.P = hit;
	sp.hasOrco = true;
	sp.hasUV = false;
	sp.primIndex = 0;
	sp.material = material;
	sp.light = nullptr;
	sp.object = object;
	buildTangentFrame(normal, sp.NU, sp.NV);

	constexpr float pi = 3.14159265358979f;
	// U runs from 0 to 2 and V from 0 to 1: the normal (0,1,0) gives U=1.5 and V=0.5.
	sp.U = 1.f + std::atan2(normal.y, normal.x) / pi;
	float theta;
	// Rounding can leave normal.z slightly outside -1 to 1, where acos would return NaN.
	if (normal.z <= -1.f) theta = pi;
	else if (normal.z >= 1.f) theta = 0.f;
	else theta = std::acos(normal.z);
	sp.V = 1.f - theta / pi;

	// Derivatives of the position along the mapping U = 1 + phi / pi, V = 1 - theta / pi; at the
	// poles, where the mapping folds, the tangent frame stands in for them.
	const float scale = pi * radius;
	const float sinTheta = std::sqrt(normal.x * normal.x + normal.y * normal.y);
	if (sinTheta > 0.f)
	{
		sp.dPdUraw = vector3d_t(-normal.y, normal.x, 0.f) * scale;
		sp.dPdVraw = vector3d_t(-normal.z * normal.x / sinTheta, -normal.z * normal.y / sinTheta, sinTheta) * scale;
	}
	else
	{
		sp.dPdUraw = sp.NU * scale;
		sp.dPdVraw = sp.NV * scale;
	}
	sp.dPdU = sp.dPdUraw;
	sp.dPdU.normalize();
	sp.dPdV = sp.dPdVraw;
	sp.dPdV.normalize();
	sp.dSdU = vector3d_t(sp.NU * sp.dPdU, sp.NV * sp.dPdU, normal * sp.dPdU);
	sp.dSdV = vector3d_t(sp.NU * sp.dPdV, sp.NV * sp.dPdV, normal * sp.dPdV);
}

object3d_t* sphereFactory(paraMap_t& params, renderEnvironment_t& env)
{
	point3d_t center(0.f, 0.f, 0.f);
	double radius = 1.0;
	std::string matName;
	params.lookupValue("center", center);
	params.lookupValue("radius", radius);
	const bool haveMaterial = params.lookupValue("material", matName);
	if (!haveMaterial) return nullptr;
	const material_t* mat = env.getMaterial(matName);
	if (!mat) return nullptr;
	const float r = static_cast<float>(radius);
	// A box turned inside out (or of no size) would mislead the tree build.
	if (!(r > 0.f) || !std::isfinite(r))
	{
		tavLog.out(VL_ERROR) << "Sphere: radius " << radius << " is not a positive number, no sphere made" << std::endl;
		return nullptr;
	}
	sphere_t* sphere = new sphere_t(center, r, mat);
	primObject_t* object = new primObject_t(sphere);
	sphere->setObject(object);
	return object;
}

} // namespace tavrosa
