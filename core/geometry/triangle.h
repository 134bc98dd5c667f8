#ifndef TAVROSA_CORE_GEOMETRY_TRIANGLE_H
#define TAVROSA_CORE_GEOMETRY_TRIANGLE_H

// Triangle meshes of the triangle scene mode: the mesh with its vertex, normal and UV arrays, and
// its triangles, which the triangle kd-tree holds and tests against rays.
//
// A triangle keeps what its ray test needs (the two edges from corner a, the bias and the index of
// corner a) side by side, and mesh triangles have a non-virtual test, intersectMesh, so a tree can
// run its inner loop over them without a virtual call per triangle.

#include <cmath>
#include <vector>

#include "core/foundation/bound.h"
#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"
#include "core/geometry/intersect_data.h"
#include "core/geometry/object3d.h"

namespace tavrosa {

class material_t;
class triangleObject_t;
struct surfacePoint_t;

class triangle_t
{
	friend class triangleObject_t;

public:
	triangle_t();
	// Fills the edge cache from the mesh's points; corners that the mesh does not hold leave the
	// cache empty (such a triangle never hits and addTriangle refuses it).
	triangle_t(int ia, int ib, int ic, triangleObject_t* m);
	triangle_t(const triangle_t&) = default;
	triangle_t& operator=(const triangle_t&) = default;

	virtual ~triangle_t() = default;
	virtual bool intersect(const ray_t& ray, float* t, intersectData_t& data) const;
	virtual bound_t getBound() const;
	virtual bool intersectsBound(exBound_t& eb) const;
	virtual bool clippingSupport() const { return true; }
	// bound holds the node box (row 0 minimum, row 1 maximum). axis is -1 for a first clip, else
	// the split that made the node: bits 0-1 the axis, bit 2 set for the lower face of the box.
	// d_old is the parent's clipPolygon_t, d_new receives this node's.
	virtual bool clipToBound(double bound[2][3], int axis, bound_t& clipped, void* d_old, void* d_new) const;
	virtual const material_t* getMaterial() const { return material; }
	virtual void getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t& data) const;
	virtual float surfaceArea() const;
	// Uniform over the triangle for uniform s1, s2; n is the face normal.
	virtual void sample(float s1, float s2, point3d_t& p, vector3d_t& n) const;
	virtual vector3d_t getNormal() const { return normal; }
	virtual void recNormal();
	virtual const triangleObject_t* getMesh() const { return mesh; }
	virtual void updateIntersectionCachedValues();
	// The three corners in world space.
	virtual void getVertices(point3d_t& a, point3d_t& b, point3d_t& c) const;

	// Moller-Trumbore on a corner and the two cached edges, in single precision. A determinant
	// within (-eps, eps), or exactly zero, is a miss; so is a distance below eps. t is written
	// whenever the barycentric tests pass.
	static bool intersectEdges(const point3d_t& a, const vector3d_t& e1, const vector3d_t& e2, float eps,
	                           const ray_t& ray, float& t, float& u, float& v)
	{
		const vector3d_t pvec = ray.dir ^ e2;
		const float det = e1 * pvec;
		if (!(std::fabs(det) >= eps) || det == 0.f) return false;
		return intersectTail(a, e1, e2, pvec, det, eps, ray, t, u, v);
	}

	// The ray test of a mesh triangle, without a virtual call; only for triangles with a mesh.
	inline bool intersectMesh(const ray_t& ray, float* t, intersectData_t& data) const;
	// True for triangles stored in a mesh (instance triangles have none).
	bool isMeshTriangle() const { return mesh != nullptr; }

	const vector3d_t& getEdge1() const { return edge1; }
	const vector3d_t& getEdge2() const { return edge2; }
	float getIntersectionBias() const { return intersectionBias; }

	// Refreshes the cache; refused (false, nothing changed) for corners the mesh does not hold.
	bool setVertexIndices(int ia, int ib, int ic);
	void setNormals(int a, int b, int c)
	{
		na = a;
		nb = b;
		nc = c;
	}
	void setMaterial(const material_t* m) { material = m; }
	unsigned getIndex() const { return static_cast<unsigned>(selfIndex); }
	bool operator==(const triangle_t& o) const { return selfIndex == o.selfIndex; }

	int getVertexIndexA() const { return pa; }
	int getVertexIndexB() const { return pb; }
	int getVertexIndexC() const { return pc; }
	int getNormalIndexA() const { return na; }
	int getNormalIndexB() const { return nb; }
	int getNormalIndexC() const { return nc; }

protected:
	// The part of the ray test after the determinant passed.
	static bool intersectTail(const point3d_t& a, const vector3d_t& e1, const vector3d_t& e2,
	                          const vector3d_t& pvec, float det, float eps, const ray_t& ray, float& t,
	                          float& u, float& v)
	{
		const vector3d_t svec = ray.from - a;
		u = (svec * pvec) / det;
		if (u < 0.f || u > 1.f) return false;
		const vector3d_t qvec = svec ^ e1;
		v = (ray.dir * qvec) / det;
		if (v < 0.f || u + v > 1.f) return false;
		t = (e2 * qvec) / det;
		return !(t < eps);
	}

	void clearCache();
	// The surface description shared by mesh triangles; instance triangles have their own.
	void fillSurface(surfacePoint_t& sp, const point3d_t& hit, const intersectData_t& data) const;

	// What the ray test reads, side by side.
	vector3d_t edge1;         // cached b - a
	vector3d_t edge2;         // cached c - a
	float intersectionBias;   // 5e-6 times the longer cached edge
	int pa;                   // corner indices into the mesh's points
	triangleObject_t* mesh;   // the owning mesh (null in an instance triangle)
	int pb, pc;
	int na, nb, nc;           // indices into the mesh's normals, -1 for none
	const material_t* material;
	vector3d_t normal;        // face normal, written by recNormal
	int selfIndex;            // position in the mesh's triangle list
};

class triangleObject_t : public object3d_t
{
	friend class triangle_t;

public:
	triangleObject_t();
	// triangleCount only sizes the storage; a negative or huge count is no error.
	triangleObject_t(int triangleCount, bool hasUV, bool hasOrco);
	// Copies point their triangles at the new mesh.
	triangleObject_t(const triangleObject_t& o);
	triangleObject_t& operator=(const triangleObject_t& o);

	int numPrimitives() const override { return static_cast<int>(triangles.size()); }
	using object3d_t::getPrimitives;
	~triangleObject_t() override = default;

	virtual int getPrimitives(const triangle_t** prims) const;
	// Recomputes the face normal of every triangle.
	virtual void finish();
	// No range check: surface descriptions ask only for indices that name a stored normal.
	virtual vector3d_t getVertexNormal(int index) const { return vector3d_t(normals[index]); }
	virtual point3d_t getVertex(int index) const { return points[index]; }

	// Appends a copy of t and returns the stored triangle, or null with an error line when a corner
	// (or, with orco, its orco point) is not among the points.
	triangle_t* addTriangle(const triangle_t& t);

	// True when every triangle's corners and, with UVs, its three UV indices lie within the arrays;
	// otherwise logs the first fault and returns false.
	bool checkIndices() const;

	bool hasUVs() const { return hasUV; }
	bool hasOrcos() const { return hasOrco; }
	bool smooth() const { return isSmooth; }
	bool exportedNormals() const { return normalsExported; }

	std::vector<triangle_t> triangles;
	std::vector<point3d_t> points;
	std::vector<normal_t> normals;
	std::vector<int> uvOffsets;
	std::vector<uvPair_t> uvValues;
	bool hasOrco;
	bool hasUV;
	bool isSmooth;
	bool normalsExported;

	// Whether corner indices (and their orco points) lie within the points.
	bool cornersValid(int a, int b, int c) const;
	// The UV pairs of triangle k, or false when the mesh has none for it.
	bool triangleUVs(int k, uvPair_t& a, uvPair_t& b, uvPair_t& c) const;
	// The vertex normal for normal index n, or ng when n names no stored normal.
	vector3d_t cornerNormal(int n, const vector3d_t& ng) const
	{
		return (n >= 0 && static_cast<size_t>(n) < normals.size()) ? getVertexNormal(n) : ng;
	}
};

inline bool triangle_t::intersectMesh(const ray_t& ray, float* t, intersectData_t& data) const
{
	// The determinant first: a triangle without a valid cache never touches the points.
	const vector3d_t pvec = ray.dir ^ edge2;
	const float det = edge1 * pvec;
	if (!(std::fabs(det) >= intersectionBias) || det == 0.f) return false;
	float u, v;
	if (!intersectTail(mesh->points[pa], edge1, edge2, pvec, det, intersectionBias, ray, *t, u, v)) return false;
	data.b0 = 1.f - u - v;
	data.b1 = u;
	data.b2 = v;
	data.edge1 = &edge1;
	data.edge2 = &edge2;
	return true;
}

} // namespace tavrosa

#endif
