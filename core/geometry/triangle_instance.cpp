#include "core/geometry/triangle_instance.h"

#include <algorithm>

#include "core/geometry/tri_box_clip.h"
#include "core/shading/surface.h"

namespace tavrosa {

namespace {

inline void toDouble(const point3d_t& p, double out[3])
{
	out[0] = p.x;
	out[1] = p.y;
	out[2] = p.z;
}

} // namespace

// ---- triangleInstance_t ----

triangleInstance_t::triangleInstance_t(const triangle_t* base, triangleObjectInstance_t* instance)
    : triangle_t(), baseTriangle(base), instanceMesh(instance)
{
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
	const point3d_t a = instanceMesh->getVertex(baseTriangle->getVertexIndexA());
	if (!intersectEdges(a, edge1, edge2, intersectionBias, ray, *t, u, v)) return false;
	data.b0 = 1.f - u - v;
	data.b1 = u;
	data.b2 = v;
	data.edge1 = &edge1;
	data.edge2 = &edge2;
	return true;
}

bound_t triangleInstance_t::getBound() const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	bound_t box(a, a);
	box.include(b);
	box.include(c);
	return box;
}

bool triangleInstance_t::intersectsBound(exBound_t& eb) const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	double tPoints[3][3];
	toDouble(a, tPoints[0]);
	toDouble(b, tPoints[1]);
	toDouble(c, tPoints[2]);
	return triBoxOverlap(eb.center, eb.halfSize, tPoints) != 0;
}

bool triangleInstance_t::clipToBound(double bound[2][3], int axis, bound_t& clipped, void* d_old,
                                     void* d_new) const
{
	if (axis >= 0 && d_old)
	{
		const int ax = axis & 3;
		const bool lowerFace = (axis & 4) != 0;
		const double pos = lowerFace ? bound[0][ax] : bound[1][ax];
		const int res = triPlaneClip(pos, ax, lowerFace, clipped, static_cast<const clipPolygon_t*>(d_old),
		                             static_cast<clipPolygon_t*>(d_new));
		if (res == TRICLIP_OK) return true;
		if (res == TRICLIP_EMPTY) return false;
	}
	point3d_t a, b, c;
	getVertices(a, b, c);
	double tPoints[3][3];
	toDouble(a, tPoints[0]);
	toDouble(b, tPoints[1]);
	toDouble(c, tPoints[2]);
	return triBoxClip(bound[0], bound[1], tPoints, clipped, static_cast<clipPolygon_t*>(d_new)) == TRICLIP_OK;
}

float triangleInstance_t::surfaceArea() const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	return ((c - a) ^ (b - a)).length() * 0.5f;
}

void triangleInstance_t::sample(float s1, float s2, point3d_t& p, vector3d_t& n) const
{
	point3d_t a, b, c;
	getVertices(a, b, c);
	const float su1 = std::sqrt(s1);
	const float u = 1.f - su1;
	const float v = s2 * su1;
	p = a * u + b * v + c * (1.f - u - v);
	n = getNormal();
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
	if (inst.hasOrco)
	{
		// Orco points stay in the base's undeformed coordinates.
		const point3d_t& oa = base.points[ia + 1];
		const point3d_t& ob = base.points[ib + 1];
		const point3d_t& oc = base.points[ic + 1];
		sp.orcoP = oa * b0 + ob * b1 + oc * b2;
		sp.orcoNg = ((ob - oa) ^ (oc - oa)).normalize();
		sp.hasOrco = true;
	}
	else
	{
		sp.orcoP = hit;
		sp.orcoNg = ng;
		sp.hasOrco = false;
	}

	point3d_t a, b, c;
	getVertices(a, b, c);
	uvPair_t uva, uvb, uvc;
	if (inst.hasUV && base.triangleUVs(static_cast<int>(baseTriangle->getIndex()), uva, uvb, uvc))
	{
		sp.U = b0 * uva.u + b1 * uvb.u + b2 * uvc.u;
		sp.V = b0 * uva.v + b1 * uvb.v + b2 * uvc.v;
		const float du1 = uva.u - uvc.u, du2 = uvb.u - uvc.u;
		const float dv1 = uva.v - uvc.v, dv2 = uvb.v - uvc.v;
		const float det = du1 * dv2 - dv1 * du2;
		if (std::fabs(det) > 1e-30f)
		{
			sp.dPdU = ((a - c) * dv2 - (b - c) * dv1) / det;
			sp.dPdV = ((b - c) * du1 - (a - c) * du2) / det;
		}
		else
		{
			vector3d_t fn = ((b - c) ^ (a - c)).normalize();
			buildTangentFrame(fn, sp.dPdU, sp.dPdV);
		}
	}
	else
	{
		// Corners a, b, c at (0, 0), (1, 0), (1, 1).
		sp.U = b1 + b2;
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
	for (const triangle_t& t : base->triangles) instanceTriangles.emplace_back(&t, this);
}

int triangleObjectInstance_t::getPrimitives(const triangle_t** prims) const
{
	const int n = static_cast<int>(instanceTriangles.size());
	for (int i = 0; i < n; ++i) prims[i] = &instanceTriangles[i];
	return n;
}

vector3d_t triangleObjectInstance_t::getVertexNormal(int index) const
{
	return objToWorld * vector3d_t(baseMesh->normals[index]);
}

point3d_t triangleObjectInstance_t::getVertex(int index) const
{
	return objToWorld * baseMesh->points[index];
}

} // namespace tavrosa
