// The render interface's scene, geometry and create calls: thin hand-offs to the scene and the
// environment, which report their own failures.

#include "core/environment/environment.h"
#include "core/foundation/logger.h"
#include "core/geometry/scene.h"
#include "interface/console_abort.h"
#include "interface/tavros_interface.h"

namespace tavrosa {

// Replaces the current scene. deleteScene runs first because storing the new pointer overwrites
// the member, and the old scene could no longer be reached through it. The new scene is then made
// known in three places: this interface, consoleAbort and the environment. These must name the
// same scene, so a change here has to keep them in step.
bool tavrosInterface_t::startScene(int type)
{
	// The film of an earlier render stays, so that its image can still be fetched.
	deleteScene();
	scene_t* fresh = new scene_t(environment);
	// The mode is set while the scene is still known to this call alone, so no other holder sees
	// it without its mode.
	fresh->setMode(type);
	{
		// The lock covers just the pointer store. Code that reads scene under abortMutex gets
		// either the earlier value or the finished new scene.
		std::lock_guard<std::mutex> lock(abortMutex);
		scene = fresh;
	}
	consoleAbort::setScene(fresh);
	environment->setScene(fresh);
	return true;
}

// ---- Geometry ----

bool tavrosInterface_t::startGeometry()
{
	// The && stops when haveScene answers false, so a missing scene is not dereferenced. False
	// therefore means either that there is no scene or that the scene refused the call; the other
	// bool calls below follow the same pattern.
	return haveScene("startGeometry") && scene->startGeometry();
}

bool tavrosInterface_t::endGeometry()
{
	return haveScene("endGeometry") && scene->endGeometry();
}

unsigned int tavrosInterface_t::getNextFreeID()
{
	// 0 stands for "no id", and startTriMeshPtr and createObject treat it the same way.
	return haveScene("getNextFreeID") ? scene->getNextFreeID() : 0u;
}

bool tavrosInterface_t::startTriMesh(unsigned int id, int vertices, int triangles, bool hasOrco, bool hasUV, int type,
                                     int objPassIndex)
{
	return haveScene("startTriMesh") && scene->startTriMesh(id, vertices, triangles, hasOrco, hasUV, type, objPassIndex);
}

bool tavrosInterface_t::startCurveMesh(unsigned int id, int vertices, int objPassIndex)
{
	return haveScene("startCurveMesh") && scene->startCurveMesh(id, vertices, objPassIndex);
}

// Combines getNextFreeID and startTriMesh in one call. The caller's id stays untouched when the
// pointer is null, when there is no scene or when no id is free. Once an id was obtained it is
// stored even if the scene refuses the mesh, so the returned bool, not the id, tells whether the
// mesh was started.
bool tavrosInterface_t::startTriMeshPtr(unsigned int* id, int vertices, int triangles, bool hasOrco, bool hasUV,
                                        int type, int objPassIndex)
{
	tavLog.out(VL_WARNING) << "Interface: This method is going to be removed, please use getNextFreeID() and "
	                          "startTriMesh() for trimesh generation"
	                       << std::endl;
	if (!id)
	{
		tavLog.out(VL_ERROR) << "Interface: startTriMeshPtr: no place given for the id" << std::endl;
		return false;
	}
	if (!haveScene("startTriMeshPtr")) return false;
	const unsigned int newId = scene->getNextFreeID();
	if (newId == 0) return false;
	const bool started = scene->startTriMesh(newId, vertices, triangles, hasOrco, hasUV, type, objPassIndex);
	*id = newId;
	return started;
}

bool tavrosInterface_t::endTriMesh()
{
	return haveScene("endTriMesh") && scene->endTriMesh();
}

bool tavrosInterface_t::endCurveMesh(const material_t* mat, float strandStart, float strandEnd, float strandShape)
{
	return haveScene("endCurveMesh") && scene->endCurveMesh(mat, strandStart, strandEnd, strandShape);
}

int tavrosInterface_t::addVertex(double x, double y, double z, double ox, double oy, double oz)
{
	// A negative index marks the missing scene, since 0 could be taken for the first vertex.
	if (!haveScene("addVertex")) return -1;
	// Coordinates are narrowed to float here, so large values lose their low digits: 16777217.0
	// arrives in the scene as 16777216.
	return scene->addVertex(point3d_t(float(x), float(y), float(z)), point3d_t(float(ox), float(oy), float(oz)));
}

int tavrosInterface_t::addVertex(double x, double y, double z)
{
	if (!haveScene("addVertex")) return -1;
	return scene->addVertex(point3d_t(float(x), float(y), float(z)));
}

void tavrosInterface_t::addNormal(double nx, double ny, double nz)
{
	// There is no result to return, so without a scene the normal is dropped and the caller gets
	// no sign of it from this call.
	if (haveScene("addNormal")) scene->addNormal(normal_t(float(nx), float(ny), float(nz)));
}

bool tavrosInterface_t::addTriangle(int a, int b, int c, int uv_a, int uv_b, int uv_c, const material_t* mat)
{
	return haveScene("addTriangle") && scene->addTriangle(a, b, c, uv_a, uv_b, uv_c, mat);
}

bool tavrosInterface_t::addTriangle(int a, int b, int c, const material_t* mat)
{
	return haveScene("addTriangle") && scene->addTriangle(a, b, c, mat);
}

int tavrosInterface_t::addUV(float u, float v)
{
	return haveScene("addUV") ? scene->addUV(u, v) : -1;
}

bool tavrosInterface_t::smoothMesh(unsigned int id, double angle)
{
	return haveScene("smoothMesh") && scene->smoothMesh(id, float(angle));
}

bool tavrosInterface_t::addInstance(unsigned int baseObjectId, matrix4x4_t objToWorld)
{
	return haveScene("addInstance") && scene->addInstance(baseObjectId, objToWorld);
}

// ---- Named objects ----

light_t* tavrosInterface_t::createLight(const char* name)
{
	// Refused before anything is made: a light that no scene holds would render nowhere.
	if (!haveScene("createLight")) return nullptr;
	light_t* light = environment->createLight(text(name), *mainParams);
	// A disabled light is returned although the scene refuses it.
	if (light) scene->addLight(light);
	return light;
}

texture_t* tavrosInterface_t::createTexture(const char* name)
{
	// No haveScene check is needed: a texture is handed to the environment alone, so this works
	// before startScene. The same holds for materials, cameras, backgrounds, integrators and image
	// handlers.
	return environment->createTexture(text(name), *mainParams);
}

material_t* tavrosInterface_t::createMaterial(const char* name)
{
	// Besides the main map, a material also gets paramsList, the separate list of parameter maps.
	return environment->createMaterial(text(name), *mainParams, *paramsList);
}

camera_t* tavrosInterface_t::createCamera(const char* name)
{
	return environment->createCamera(text(name), *mainParams);
}

background_t* tavrosInterface_t::createBackground(const char* name)
{
	return environment->createBackground(text(name), *mainParams);
}

integrator_t* tavrosInterface_t::createIntegrator(const char* name)
{
	return environment->createIntegrator(text(name), *mainParams);
}

VolumeRegion* tavrosInterface_t::createVolumeRegion(const char* name)
{
	if (!haveScene("createVolumeRegion")) return nullptr;
	VolumeRegion* region = environment->createVolumeRegion(text(name), *mainParams);
	if (region) scene->addVolumeRegion(region);
	return nullptr;
}

imageHandler_t* tavrosInterface_t::createImageHandler(const char* name, bool addToTable)
{
	return environment->createImageHandler(text(name), *mainParams, addToTable);
}

// Makes the object in the environment first and then registers it with the scene, which fills in
// the id. A missing scene, a failed creation and a refused registration are all answered with 0.
unsigned int tavrosInterface_t::createObject(const char* name)
{
	if (!haveScene("createObject")) return 0;
	object3d_t* object = environment->createObject(text(name), *mainParams);
	if (!object) return 0;
	unsigned int id = 0;
	if (!scene->addObject(object, id)) return 0;
	return id;
}

} // namespace tavrosa
