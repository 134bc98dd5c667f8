#ifndef TAVROSA_CORE_GEOMETRY_MESH_OBJECT_H
#define TAVROSA_CORE_GEOMETRY_MESH_OBJECT_H

// The mesh of universal scenes: static triangles (vTriangle_t) and triangles whose corners move
// along quadratic Bezier curves over the shutter time (bsTriangle_t), as primitives of the
// primitive kd-tree. Filled by the scene, finished once, read-only afterwards.

#include <vector>

#include "core/foundation/vector3d.h"
#include "core/geometry/bs_triangle.h"
#include "core/geometry/intersect_data.h"
#include "core/geometry/object3d.h"
#include "core/geometry/vtriangle.h"

namespace tavrosa {

class light_t;
class material_t;
struct surfacePoint_t;

class meshObject_t : public object3d_t
{
public:
	// triangleCount only sizes the UV index storage (when hasUV); a wrong count is no error.
	meshObject_t(int triangleCount, bool hasUV, bool hasOrco);
	// Copies point their triangles at the new mesh.
	meshObject_t(const meshObject_t& o);
	meshObject_t& operator=(const meshObject_t& o);
	~meshObject_t() override = default;

	int numPrimitives() const override { return static_cast<int>(vTriangles.size() + bsTriangles.size()); }
	// Every static triangle, then every moving one.
	int getPrimitives(const primitive_t** prims) const override;
	void setLight(const light_t* l) override { meshLight = l; }

	// Append a copy and return the stored one; null, with an error line, when a corner (with its
	// orco point, or for a moving triangle its three control points) is not among the points.
	primitive_t* addTriangle(const vTriangle_t& t);
	primitive_t* addBsTriangle(const bsTriangle_t& t);
	// Recomputes the face normal of every static triangle.
	void finish();

	// The UV pairs of triangle k, or false when the mesh has none for it.
	bool triangleUVs(int k, uvPair_t& a, uvPair_t& b, uvPair_t& c) const;
	// The surface description of a hit on a static or moving triangle: k is its position among the
	// triangles of its kind, pa, pb, pc the indices of its corners' (first) points, ng its face
	// normal, which is also the shading normal. UV derivatives follow the corners' stored points.
	void triangleSurface(surfacePoint_t& sp, const point3d_t& hit, const intersectData_t& data, int k, int pa,
	                     int pb, int pc, const vector3d_t& ng, const material_t* material) const;

	std::vector<vTriangle_t> vTriangles;
	std::vector<bsTriangle_t> bsTriangles;
	// One position per vertex followed by its orco point when hasOrco (static triangles), or three
	// Bezier control points per vertex (moving triangles).
	std::vector<point3d_t> points;
	std::vector<int> uvOffsets;
	std::vector<uvPair_t> uvValues;
	bool hasOrco;
	bool hasUV;
	const light_t* meshLight;

private:
	void relink();
};

} // namespace tavrosa

#endif
