#ifndef TAVROSA_CORE_GEOMETRY_SPHERE_H
#define TAVROSA_CORE_GEOMETRY_SPHERE_H

// The analytic sphere, the built-in object type "sphere".

#include "core/geometry/object3d.h"
#include "core/geometry/primitive.h"

namespace tavrosa {

class triangleObject_t;
class paraMap_t;
class renderEnvironment_t;

class sphere_t : public primitive_t
{
public:
	sphere_t(const point3d_t& centr, float rad, const material_t* m) : center(centr), radius(rad), material(m) {}
	sphere_t(const sphere_t&) = default;
	sphere_t(sphere_t&&) = default;
	sphere_t& operator=(const sphere_t&) = default;
	sphere_t& operator=(sphere_t&&) = default;

	bound_t getBound() const override;
	bool intersectsBound(exBound_t&) const override { return true; }
	// Writes the near root, or the far one when the near one lies before ray.tmin; the ray's
	// maximum distance is the caller's to test.
	bool intersect(const ray_t& ray, float* t, intersectData_t& data) const override;
	void getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t& data) const override;
	const material_t* getMaterial() const override { return material; }
	~sphere_t() override = default;
	virtual const triangleObject_t* getMesh() const { return nullptr; }

	// The object that shows this sphere; hits report it as theirs.
	void setObject(const object3d_t* obj) { object = obj; }
	const object3d_t* getObject() const { return object; }

protected:
	point3d_t center;
	float radius;
	const material_t* material;
	const object3d_t* object = nullptr;
};

// Reads "center" (point, default origin), "radius" (floating point, default 1) and "material"
// (string, required); null without a known material or with a radius that is not positive.
object3d_t* sphereFactory(paraMap_t& params, renderEnvironment_t& env);

} // namespace tavrosa

#endif
