#ifndef TAVROSA_CORE_GEOMETRY_VTRIANGLE_H
#define TAVROSA_CORE_GEOMETRY_VTRIANGLE_H

// The static triangle of universal-scene meshes: a primitive whose corners are indices into its
// mesh object's points, tested without cached values and without a bias.

#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"
#include "core/geometry/primitive.h"

namespace tavrosa {

class meshObject_t;
class material_t;

class vTriangle_t final : public primitive_t
{
	friend class meshObject_t;

public:
	vTriangle_t() = default;
	vTriangle_t(int ia, int ib, int ic, meshObject_t* m) : pa(ia), pb(ib), pc(ic), mesh(m) {}
	vTriangle_t(const vTriangle_t&) = default;
	vTriangle_t& operator=(const vTriangle_t&) = default;

	bound_t getBound() const override;
	bool intersectsBound(exBound_t& eb) const override;
	bool clippingSupport() const override { return true; }
	// As triangle_t::clipToBound, with the corners taken from the mesh's points.
	bool clipToBound(double bound[2][3], int axis, bound_t& clipped, void* d_old, void* d_new) const override;
	// Writes t whatever its sign; the tree decides which distances count.
	bool intersect(const ray_t& ray, float* t, intersectData_t& data) const override;
	void getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t& data) const override;
	const material_t* getMaterial() const override { return material; }
	~vTriangle_t() override = default;

	vector3d_t getNormal() const { return normal; }
	void recNormal();
	void sample(float s1, float s2, point3d_t& p, vector3d_t& n) const;
	float surfaceArea() const;
	void setNormals(int a, int b, int c)
	{
		na = a;
		nb = b;
		nc = c;
	}
	void setMaterial(const material_t* m) { material = m; }
	const meshObject_t* getMesh() const { return mesh; }
	void getVertices(point3d_t& a, point3d_t& b, point3d_t& c) const;

	// The ray test on corner a and the edges b - a and c - a: single precision, a determinant of
	// exactly zero is a miss, t is written whatever its sign.
	static bool intersectCorner(const point3d_t& a, const vector3d_t& e1, const vector3d_t& e2, const ray_t& ray,
	                            float& t, float& u, float& v)
	{
		const vector3d_t pvec = ray.dir ^ e2;
		const float det = e1 * pvec;
		if (det == 0.f) return false;
		const vector3d_t svec = ray.from - a;
		u = (svec * pvec) / det;
		if (u < 0.f || u > 1.f) return false;
		const vector3d_t qvec = svec ^ e1;
		v = (ray.dir * qvec) / det;
		if (v < 0.f || u + v > 1.f) return false;
		t = (e2 * qvec) / det;
		return true;
	}

protected:
	int pa = -1, pb = -1, pc = -1;  // indices into the mesh's points
	int na = -1, nb = -1, nc = -1;  // vertex normal indices; kept, not read
	vector3d_t normal{0.f, 0.f, 0.f};
	const material_t* material = nullptr;
	meshObject_t* mesh = nullptr;
};

} // namespace tavrosa

#endif
