#ifndef TAVROSA_CORE_GEOMETRY_BS_TRIANGLE_H
#define TAVROSA_CORE_GEOMETRY_BS_TRIANGLE_H

// The moving triangle of universal-scene meshes: each corner travels along a quadratic Bezier
// curve over the ray's shutter time, given by three consecutive control points in its mesh.

#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"
#include "core/geometry/primitive.h"

namespace tavrosa {

class meshObject_t;
class material_t;

class bsTriangle_t final : public primitive_t
{
	friend class meshObject_t;

public:
	bsTriangle_t() = default;
	// a, b, c: the index of each corner's first control point.
	bsTriangle_t(int ia, int ib, int ic, meshObject_t* m) : pa(ia), pb(ib), pc(ic), mesh(m) {}
	bsTriangle_t(const bsTriangle_t&) = default;
	bsTriangle_t& operator=(const bsTriangle_t&) = default;

	// Holds all nine control points, so the triangle at every time.
	bound_t getBound() const override;
	// Tested at the ray's time, which goes into data.time; t is written whatever its sign.
	bool intersect(const ray_t& ray, float* t, intersectData_t& data) const override;
	// Evaluated at data.time, so that a hit and its surface agree.
	void getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t& data) const override;
	const material_t* getMaterial() const override { return material; }
	~bsTriangle_t() override = default;

	void setNormals(int a, int b, int c)
	{
		na = a;
		nb = b;
		nc = c;
	}
	void setMaterial(const material_t* m) { material = m; }
	// The three corners at time tau in [0, 1].
	void getVertices(float tau, point3d_t& a, point3d_t& b, point3d_t& c) const;

protected:
	int pa = -1, pb = -1, pc = -1;  // first control point of each corner
	int na = -1, nb = -1, nc = -1;  // kept, not read
	const material_t* material = nullptr;
	meshObject_t* mesh = nullptr;
};

} // namespace tavrosa

#endif
