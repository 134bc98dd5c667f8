// The building side of the scene: the geometry state machine, the mesh table and its ids, vertex,
// normal, UV and triangle input, instances, objects, lights and volume regions.
//
// Everything here is driven one to one by the caller's input, so every index is checked before a
// mesh is touched: a bad call gets a log line and a failure result and leaves the mesh as it was.

#include "core/geometry/scene.h"

#include <algorithm>

#include "core/foundation/logger.h"
#include "core/geometry/mesh_object.h"
#include "core/geometry/object3d.h"
#include "core/geometry/triangle.h"
#include "core/geometry/triangle_instance.h"
#include "core/shading/light.h"

namespace tavrosa {

namespace {

// Every UV index of a primitive or moving mesh names a stored UV pair.
bool uvOffsetsValid(const std::vector<int>& offsets, std::size_t uvCount)
{
	for (std::size_t i = 0; i < offsets.size(); ++i)
	{
		if (offsets[i] < 0 || static_cast<std::size_t>(offsets[i]) >= uvCount)
		{
			tavLog.out(VL_ERROR) << "Scene: UV index " << offsets[i] << " of triangle " << i / 3 << " out of range ("
			                     << uvCount << " UV pairs)" << std::endl;
			return false;
		}
	}
	return true;
}

bool isMeshObjectKind(int kind)
{
	return kind == PRIMITIVE_MESH || kind == MOVING_MESH;
}

} // namespace

scene_t::scene_t(const renderEnvironment_t* renderEnv) : env(renderEnv)
{
	stateStack.push_front(READY);
}

scene_t::scene_t(const scene_t&) : env(nullptr)
{
	stateStack.push_front(READY);
	tavLog.out(VL_ERROR) << "Scene: You may NOT use the copy constructor!" << std::endl;
}

scene_t::~scene_t()
{
	clearTrees();
	for (auto& entry : meshes)
	{
		meshRecord_t& rec = entry.second;
		if (isMeshObjectKind(rec.kind)) delete rec.meshObject;
		else delete rec.triObject;
	}
}

// ---- State machine -------------------------------------------------------------------------

bool scene_t::startGeometry()
{
	if (currentState() != READY) return false;
	stateStack.push_front(GEOMETRY);
	return true;
}

bool scene_t::endGeometry()
{
	if (currentState() != GEOMETRY) return false;
	stateStack.pop_front();
	return true;
}

bool scene_t::idInUse(unsigned int id) const
{
	return meshes.find(id) != meshes.end() || objects.find(id) != objects.end();
}

bool scene_t::startTriMesh(unsigned int id, int vertices, int triangles, bool hasOrco, bool hasUV, int type,
                           int objPassIndex)
{
	if (currentState() != GEOMETRY) return false;
	const int kind = type & 0xFF;
	if (kind != TRIANGLE_MESH && kind != PRIMITIVE_MESH && kind != MOVING_MESH)
	{
		tavLog.out(VL_ERROR) << "Scene: Unknown mesh type " << kind << ", mesh " << id << " not started" << std::endl;
		return false;
	}
	if (vertices < 0 || triangles < 0)
	{
		tavLog.out(VL_ERROR) << "Scene: Mesh " << id << " with " << vertices << " vertices and " << triangles
		                     << " triangles not started" << std::endl;
		return false;
	}
	// Replacing the object of a used id would leak it or leave its instances dangling.
	if (idInUse(id))
	{
		tavLog.out(VL_ERROR) << "Scene: Object ID " << id << " already in use, mesh not started" << std::endl;
		return false;
	}

	object3d_t* obj = nullptr;
	meshRecord_t rec;
	if (kind == TRIANGLE_MESH)
	{
		triangleObject_t* mesh = new triangleObject_t(triangles, hasUV, hasOrco);
		mesh->useAsBaseObject((type & MESH_BASE_OBJECT) != 0);
		rec.triObject = mesh;
		obj = mesh;
	}
	else
	{
		rec.meshObject = new meshObject_t(triangles, hasUV, hasOrco);
		obj = rec.meshObject;
	}
	obj->setVisibility((type & MESH_INVISIBLE) == 0);
	obj->setObjectIndex(objPassIndex);
	rec.kind = kind;

	beginMesh(id, rec, hasOrco, false);
	return true;
}

void scene_t::beginMesh(unsigned int id, const meshRecord_t& rec, bool hasOrco, bool isCurve)
{
	meshRecord_t& stored = meshes[id] = rec;
	stateStack.push_front(OBJECT);
	changes |= CHANGE_GEOMETRY;
	currentHasOrco = hasOrco;
	currentMesh = &stored;
	currentIsCurve = isCurve;
	currentNormalSet.clear();
}

bool scene_t::endTriMesh()
{
	if (currentState() != OBJECT) return false;
	meshRecord_t& rec = *currentMesh;
	changes |= CHANGE_GEOMETRY;
	if (isMeshObjectKind(rec.kind))
	{
		meshObject_t& mesh = *rec.meshObject;
		const std::size_t count = mesh.vTriangles.size() + mesh.bsTriangles.size();
		if (mesh.hasUV && mesh.uvOffsets.size() != 3 * count)
		{
			tavLog.out(VL_ERROR) << "Scene: UV-offsets mismatch!" << std::endl;
			return false;
		}
		if (!uvOffsetsValid(mesh.uvOffsets, mesh.uvValues.size())) return false;
		mesh.finish();
	}
	else
	{
		triangleObject_t& mesh = *rec.triObject;
		if (mesh.hasUV && mesh.uvOffsets.size() != 3 * mesh.triangles.size())
		{
			tavLog.out(VL_ERROR) << "Scene: UV-offsets mismatch!" << std::endl;
			return false;
		}
		// Corners were checked as they came; this catches UV indices that name no UV pair.
		if (!mesh.checkIndices()) return false;
		if (mesh.normalsExported) dropMissingNormals(mesh);
		mesh.finish();
	}
	stateStack.pop_front();
	return true;
}

// ---- Vertices, normals, UVs, triangles -----------------------------------------------------

int scene_t::addVertex(const point3d_t& p)
{
	if (currentState() != OBJECT) return -1;
	meshRecord_t& rec = *currentMesh;
	// A render may have come between two geometry calls; its tree no longer fits.
	changes |= CHANGE_GEOMETRY;
	switch (rec.kind)
	{
		case TRIANGLE_MESH:
		{
			std::vector<point3d_t>& pts = rec.triObject->points;
			pts.push_back(p);
			rec.lastVertex = static_cast<int>(pts.size()) - 1;
			return rec.lastVertex;
		}
		case PRIMITIVE_MESH:
		{
			std::vector<point3d_t>& pts = rec.meshObject->points;
			pts.push_back(p);
			rec.lastVertex = static_cast<int>(pts.size()) - 1;
			return rec.lastVertex;
		}
		case MOVING_MESH:
		{
			// Every third point completes a moving vertex: its middle point was given as the position
			// at half the shutter time and becomes the control point that puts the path through it.
			std::vector<point3d_t>& pts = rec.meshObject->points;
			pts.push_back(p);
			const std::size_t n = pts.size();
			if (n % 3 == 0)
			{
				const point3d_t& p0 = pts[n - 3];
				const point3d_t& p2 = pts[n - 1];
				point3d_t& p1 = pts[n - 2];
				p1.x = 2.f * p1.x - (p0.x + p2.x) * 0.5f;
				p1.y = 2.f * p1.y - (p0.y + p2.y) * 0.5f;
				p1.z = 2.f * p1.z - (p0.z + p2.z) * 0.5f;
			}
			return static_cast<int>((n - 1) / 3);
		}
		default:
			return -1;
	}
}

int scene_t::addVertex(const point3d_t& p, const point3d_t& orco)
{
	if (currentState() != OBJECT) return -1;
	meshRecord_t& rec = *currentMesh;
	changes |= CHANGE_GEOMETRY;
	switch (rec.kind)
	{
		case TRIANGLE_MESH:
		case PRIMITIVE_MESH:
		{
			std::vector<point3d_t>& pts = rec.kind == TRIANGLE_MESH ? rec.triObject->points : rec.meshObject->points;
			pts.push_back(p);
			pts.push_back(orco);
			rec.lastVertex = (static_cast<int>(pts.size()) - 1) / 2;
			break;
		}
		case MOVING_MESH:
			return addVertex(p);  // moving meshes keep no orco points
		default:
			break;
	}
	return rec.lastVertex;
}

void scene_t::addNormal(const normal_t& n)
{
	if (mode != 0)
	{
		tavLog.out(VL_WARNING) << "Normal exporting is only supported for triangle mode" << std::endl;
		return;
	}
	if (!currentMesh || !currentMesh->triObject) return;
	triangleObject_t& mesh = *currentMesh->triObject;
	const std::size_t points = mesh.points.size();
	const std::size_t vertex = static_cast<std::size_t>(currentMesh->lastVertex);
	if (points <= vertex || mesh.normals.size() >= points) return;
	// Entries that no normal reaches are zero, and their corners fall back to the face normal.
	mesh.normals.resize(points, normal_t(0.f, 0.f, 0.f));
	mesh.normals[vertex] = n;
	mesh.normalsExported = true;
	if (currentNormalSet.size() <= vertex) currentNormalSet.resize(vertex + 1, false);
	currentNormalSet[vertex] = true;
}

void scene_t::dropMissingNormals(triangleObject_t& mesh) const
{
	auto given = [this](int v) {
		return v >= 0 && static_cast<std::size_t>(v) < currentNormalSet.size() && currentNormalSet[v];
	};
	for (triangle_t& t : mesh.triangles)
	{
		const int na = t.getNormalIndexA(), nb = t.getNormalIndexB(), nc = t.getNormalIndexC();
		t.setNormals(given(na) ? na : -1, given(nb) ? nb : -1, given(nc) ? nc : -1);
	}
}

int scene_t::addUV(float u, float v)
{
	if (currentState() != OBJECT) return 0;
	meshRecord_t& rec = *currentMesh;
	std::vector<uvPair_t>& uv = isMeshObjectKind(rec.kind) ? rec.meshObject->uvValues : rec.triObject->uvValues;
	uv.emplace_back(u, v);
	return static_cast<int>(uv.size()) - 1;
}

long long scene_t::currentVertexCount() const
{
	const meshRecord_t& rec = *currentMesh;
	const long long points =
	    static_cast<long long>(isMeshObjectKind(rec.kind) ? rec.meshObject->points.size() : rec.triObject->points.size());
	// A moving vertex is complete with its third control point.
	if (rec.kind == MOVING_MESH) return points / 3;
	return currentHasOrco ? points / 2 : points;
}

bool scene_t::validCorners(int a, int b, int c) const
{
	const long long n = currentVertexCount();
	auto ok = [n](int i) { return i >= 0 && i < n; };
	if (ok(a) && ok(b) && ok(c)) return true;
	tavLog.out(VL_ERROR) << "Scene: Triangle (" << a << ", " << b << ", " << c << ") refused, the mesh has " << n
	                     << " vertices" << std::endl;
	return false;
}

bool scene_t::addTriangle(int a, int b, int c, const material_t* mat)
{
	if (currentState() != OBJECT) return false;
	if (!validCorners(a, b, c)) return false;
	// Every hit is shaded through its material; what a failed createMaterial returned has none.
	if (!mat)
	{
		tavLog.out(VL_ERROR) << "Scene: Triangle (" << a << ", " << b << ", " << c << ") refused, it has no material"
		                     << std::endl;
		return false;
	}
	meshRecord_t& rec = *currentMesh;
	// The tree of a render between two geometry calls points into the triangle lists that grow here.
	changes |= CHANGE_GEOMETRY;
	if (rec.kind == MOVING_MESH)
	{
		bsTriangle_t tri(3 * a, 3 * b, 3 * c, rec.meshObject);
		tri.setMaterial(mat);
		return rec.meshObject->addBsTriangle(tri) != nullptr;
	}
	const int scale = currentHasOrco ? 2 : 1;
	if (rec.kind == PRIMITIVE_MESH)
	{
		vTriangle_t tri(scale * a, scale * b, scale * c, rec.meshObject);
		tri.setMaterial(mat);
		return rec.meshObject->addTriangle(tri) != nullptr;
	}

	triangleObject_t& mesh = *rec.triObject;
	triangle_t tri(scale * a, scale * b, scale * c, &mesh);
	tri.setMaterial(mat);
	if (mesh.normalsExported) tri.setNormals(a, b, c);
	return mesh.addTriangle(tri) != nullptr;
}

bool scene_t::addTriangle(int a, int b, int c, int uvA, int uvB, int uvC, const material_t* mat)
{
	if (!addTriangle(a, b, c, mat)) return false;
	meshRecord_t& rec = *currentMesh;
	std::vector<int>& offsets = isMeshObjectKind(rec.kind) ? rec.meshObject->uvOffsets : rec.triObject->uvOffsets;
	offsets.push_back(uvA);
	offsets.push_back(uvB);
	offsets.push_back(uvC);
	return true;
}

// ---- Instances, ids, tables ----------------------------------------------------------------

bool scene_t::addInstance(unsigned int baseObjectId, const matrix4x4_t& objToWorld)
{
	if (mode != 0) return false;
	auto it = meshes.find(baseObjectId);
	if (it == meshes.end())
	{
		tavLog.out(VL_ERROR) << "Base mesh for instance doesn't exist " << baseObjectId << std::endl;
		return false;
	}
	meshRecord_t& base = it->second;
	// Instance triangles point into the base's triangle list, so the base must be a triangle mesh
	// of its own (not an instance) that no longer grows.
	const char* refusal = nullptr;
	if (base.kind != TRIANGLE_MESH || !base.triObject) refusal = "is not a triangle mesh";
	else if (dynamic_cast<const triangleObjectInstance_t*>(base.triObject)) refusal = "is itself an instance";
	else if (currentState() == OBJECT && currentMesh == &base) refusal = "is still being defined";
	if (refusal)
	{
		tavLog.out(VL_ERROR) << "Scene: Mesh " << baseObjectId << " " << refusal << ", no instance made" << std::endl;
		return false;
	}
	const unsigned int id = getNextFreeID();
	if (id == 0) return false;
	meshRecord_t& rec = meshes[id];
	rec.triObject = new triangleObjectInstance_t(base.triObject, objToWorld);
	// Usually the base's start has set it already, but a render may have come in between.
	changes |= CHANGE_GEOMETRY;
	return true;
}

unsigned int scene_t::getNextFreeID()
{
	while (nextFreeID != 0 && meshes.find(nextFreeID) != meshes.end())
	{
		tavLog.out(VL_ERROR) << "Scene: Object ID already in use!" << std::endl;
		--nextFreeID;
	}
	// 0 means that the ids are exhausted, and stays so.
	const unsigned int id = nextFreeID;
	if (nextFreeID != 0) --nextFreeID;
	return id;
}

bool scene_t::addObject(object3d_t* obj, unsigned int& id)
{
	if (!obj)
	{
		id = 0;
		tavLog.out(VL_ERROR) << "Scene: No object given, nothing added" << std::endl;
		return false;
	}
	id = getNextFreeID();
	if (id == 0) return false;
	objects[id] = obj;
	return true;
}

bool scene_t::addLight(light_t* l)
{
	if (!l || !l->lightEnabled) return false;
	lights.push_back(l);
	changes |= CHANGE_LIGHTS;
	return true;
}

bool scene_t::addMaterial(material_t*, const char*)
{
	return false;
}

object3d_t* scene_t::getObject(unsigned int id) const
{
	auto it = meshes.find(id);
	if (it != meshes.end())
	{
		const meshRecord_t& rec = it->second;
		if (isMeshObjectKind(rec.kind)) return rec.meshObject;
		return rec.triObject;
	}
	auto ot = objects.find(id);
	return ot != objects.end() ? ot->second : nullptr;
}

triangleObject_t* scene_t::getMesh(unsigned int id) const
{
	auto it = meshes.find(id);
	return it != meshes.end() ? it->second.triObject : nullptr;
}

void scene_t::discardCurrentMesh()
{
	changes |= CHANGE_GEOMETRY;
	for (auto it = meshes.begin(); it != meshes.end(); ++it)
	{
		if (&it->second != currentMesh) continue;
		if (isMeshObjectKind(it->second.kind)) delete it->second.meshObject;
		else delete it->second.triObject;
		meshes.erase(it);
		break;
	}
	currentMesh = nullptr;
	currentNormalSet.clear();
	if (currentState() == OBJECT) stateStack.pop_front();
}

} // namespace tavrosa
