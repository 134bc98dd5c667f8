/*
 * Places a base mesh in the world through a matrix without copying its points, normals or UVs.
 * Each instance triangle refers to one base triangle for indices and material, and asks the
 * instance for corners, which are transformed on every call. Only the world-space edges and the
 * bias are stored per triangle. The mesh pointer inherited from triangle_t stays null, so these
 * triangles need their own intersect and getSurface in place of the versions that read through it.
 */
#include "core/geometry/triangle_instance.h"

#include <algorithm>

#include "core/geometry/triangle_common.h"
#include "core/shading/surface.h"

namespace tavrosa {

// ---- triangleInstance_t ----

triangleInstance_t::triangleInstance_t(const triangle_t* base, triangleObjectInstance_t* instance)
    : triangle_t(), baseTriangle(base), instanceMesh(instance)
{
	// During construction this call reaches the version of this class, which already asks the
	// instance for corners, so the instance's matrix and base must be set by then.
	updateIntersectionCachedValues();
}

void triangleInstance_t::getVertices(point3d_t& a, point3d_t& b, point3d_t& c) const
{
	a = instanceMesh->getVertex(baseTriangle->getVertexIndexA());
	b = instanceMesh->getVertex(baseTriangle->getVertexIndexB());
	c = instanceMesh->getVertex(baseTriangle->getVertexIndexC());
}

void triangleInstance_t::updateIntersectionCachedValues()
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	edge1 = b - a;
	edge2 = c - a;
	const float longest = std::max(edge1.length(), edge2.length());
	intersectionBias = static_cast<float>(static_cast<double>(5e-6f) * longest);
}

bool triangleInstance_t::intersect(const ray_t& ray, float* t, intersectData_t& data) const
{
	float u, v;
	// Corner a is transformed afresh while the edges come from the cache. If the matrix or the
	// base points change, updateIntersectionCachedValues must run again, or the corner and edges
	// no longer belong together.
	const point3d_t a = instanceMesh->getVertex(baseTriangle->getVertexIndexA());
	if (!intersectEdges(a, edge1, edge2, intersectionBias, ray, *t, u, v)) return false;
	data.b0 = 1.f - u - v;
	data.b1 = u;
	data.b2 = v;
	// These point into this triangle, so the hit record is usable only while the triangle stays in
	// place.
	data.edge1 = &edge1;
	data.edge2 = &edge2;
	return true;
}

vector3d_t triangleInstance_t::getNormal() const
{
	vector3d_t n = instanceMesh->objToWorld * baseTriangle->getNormal();
	return n.normalize();
}

void triangleInstance_t::getSurface(surfacePoint_t& sp, const point3d_t& hit, intersectData_t& data) const
{
	const triangleObjectInstance_t& inst = *instanceMesh;
	const triangleObject_t& base = *inst.baseMesh;
	const float b0 = data.b0, b1 = data.b1, b2 = data.b2;
	const vector3d_t ng = getNormal();
	sp.Ng = ng;

	if (inst.isSmooth || inst.normalsExported)
	{
		// The normals live in the base; the instance places them.
		auto cornerNormal = [&](int n) {
			return (n >= 0 && static_cast<size_t>(n) < base.normals.size()) ? inst.getVertexNormal(n) : ng;
		};
		vector3d_t n = cornerNormal(baseTriangle->getNormalIndexA()) * b0 +
		               cornerNormal(baseTriangle->getNormalIndexB()) * b1 +
		               cornerNormal(baseTriangle->getNormalIndexC()) * b2;
		sp.N = n.normalize();
	}
	else sp.N = ng;

	const int ia = baseTriangle->getVertexIndexA();
	const int ib = baseTriangle->getVertexIndexB();
	const int ic = baseTriangle->getVertexIndexC();
	// Orco points stay in the base's undeformed coordinates.
	triangleSurfaceOrco(sp, inst.hasOrco, base.points.data(), ia, ib, ic, hit, ng, b0, b1, b2);

	point3d_t a, b, c;
	getVertices(a, b, c);
	uvPair_t uva, uvb, uvc;
	if (inst.hasUV && base.triangleUVs(static_cast<int>(baseTriangle->getIndex()), uva, uvb, uvc))
	{
		if (!triangleSurfaceUV(sp, uva, uvb, uvc, a, b, c, b0, b1, b2))
		{
			vector3d_t fn = ((b - c) ^ (a - c)).normalize();
			buildTangentFrame(fn, sp.dPdU, sp.dPdV);
		}
	}
	else
	{
		// Corners a, b, c at (0, 0), (1, 0), (1, 1).
		sp.U = b1 + b2;
		// Barycentrics 0.2, 0.3 and 0.5 give U = 0.8 and V = 0.5. The derivatives below match this
		// layout: U runs along a to b, V along b to c.
		sp.V = b2;
		sp.dPdU = b - a;
		sp.dPdV = c - b;
	}
	sp.dPdUraw = sp.dPdU;
	sp.dPdVraw = sp.dPdV;
	sp.dPdU.normalize();
	sp.dPdV.normalize();

	sp.object = instanceMesh;
	sp.primIndex = static_cast<int>(baseTriangle->getIndex());
	sp.material = baseTriangle->getMaterial();
	sp.P = hit;

	const vector3d_t N = sp.N;
	buildTangentFrame(N, sp.NU, sp.NV);
	// The texture derivatives are measured against the geometric frame.
	vector3d_t nug, nvg;
	buildTangentFrame(ng, nug, nvg);
	sp.dSdU = vector3d_t(nug * sp.dPdU, nvg * sp.dPdU, ng * sp.dPdU).normalize();
	sp.dSdV = vector3d_t(nug * sp.dPdV, nvg * sp.dPdV, ng * sp.dPdV).normalize();

	sp.light = base.getLight();
	sp.hasUV = inst.hasUV;
}

// ---- triangleObjectInstance_t ----

triangleObjectInstance_t::triangleObjectInstance_t(triangleObject_t* base, const matrix4x4_t& obj2World)
    : triangleObject_t(), objToWorld(obj2World), baseMesh(base)
{
	// Without a base there is nothing to show: the instance stays empty.
	if (!base) return;
	hasOrco = base->hasOrco;
	hasUV = base->hasUV;
	isSmooth = base->isSmooth;
	normalsExported = base->normalsExported;
	instanceTriangles.reserve(base->triangles.size());
	// Each new triangle keeps a pointer into the base's list, so the base must outlive the
	// instance and its list must not reallocate meanwhile.
	for (const triangle_t& t : base->triangles) instanceTriangles.emplace_back(&t, this);
}

int triangleObjectInstance_t::getPrimitives(const triangle_t** prims) const
{
	const int n = static_cast<int>(instanceTriangles.size());
	for (int i = 0; i < n; ++i) prims[i] = &instanceTriangles[i];
	return n;
}

// The index is not checked here; getSurface compares it with the base's normal count before
// asking.
vector3d_t triangleObjectInstance_t::getVertexNormal(int index) const
{
	return objToWorld * vector3d_t(baseMesh->normals[index]);
}

point3d_t triangleObjectInstance_t::getVertex(int index) const
{
	return objToWorld * baseMesh->points[index];
}

} // namespace tavrosa
