#ifndef TAVROSA_CORE_GEOMETRY_TRIANGLE_INSTANCE_H
#define TAVROSA_CORE_GEOMETRY_TRIANGLE_INSTANCE_H

// Mesh instances: a base triangle mesh shown through a 4x4 placement without copying its data.

#include <vector>

#include "core/foundation/matrix4.h"
#include "core/geometry/triangle.h"

namespace tavrosa {

class triangleObjectInstance_t;

// A triangle of an instance: corners and vertex normals come from the instance object (placed),
// everything else from the base triangle. Its own corner indices stay -1 and its mesh null.
class triangleInstance_t final : public triangle_t
{
public:
	triangleInstance_t(const triangle_t* base, triangleObjectInstance_t* instance);

	// The box, box tests, clipping, area and sampling are triangle_t's, on the corners and normal
	// that getVertices and getNormal give here.
	bool intersect(const ray_t& ray, float* t, intersectData_t& data) const override;
	const material_t* getMaterial() const override { return baseTriangle->getMaterial(); }
	void getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t& data) const override;
	// The base face normal through the placement's 3x3 part, renormalised.
	vector3d_t getNormal() const override;
	void recNormal() override {}
	void updateIntersectionCachedValues() override;
	void getVertices(point3d_t& a, point3d_t& b, point3d_t& c) const override;

	const triangle_t* getBaseTriangle() const { return baseTriangle; }

protected:
	const triangle_t* baseTriangle;
	triangleObjectInstance_t* instanceMesh;
};

class triangleObjectInstance_t : public triangleObject_t
{
public:
	// The base must be a finished mesh that no longer grows: instance triangles point into its
	// triangle list. A null base gives an empty instance.
	triangleObjectInstance_t(triangleObject_t* base, const matrix4x4_t& obj2World);
	// Copies would point their triangles at the original.
	triangleObjectInstance_t(const triangleObjectInstance_t&) = delete;
	triangleObjectInstance_t& operator=(const triangleObjectInstance_t&) = delete;

	int numPrimitives() const override { return static_cast<int>(instanceTriangles.size()); }
	~triangleObjectInstance_t() override = default;
	using triangleObject_t::getPrimitives;
	int getPrimitives(const triangle_t** prims) const override;
	void finish() override {}
	// The base's normal through the 3x3 part, neither inverse-transposed nor normalised.
	vector3d_t getVertexNormal(int index) const override;
	point3d_t getVertex(int index) const override;

	const triangleObject_t* getBaseMesh() const { return baseMesh; }
	const matrix4x4_t& getObjToWorld() const { return objToWorld; }

	std::vector<triangleInstance_t> instanceTriangles;

protected:
	matrix4x4_t objToWorld;
	triangleObject_t* baseMesh;

	friend class triangleInstance_t;
};

} // namespace tavrosa

#endif
