#ifndef TAVROSA_CORE_GEOMETRY_SCENE_H
#define TAVROSA_CORE_GEOMETRY_SCENE_H

// The scene: what the render interface builds one call at a time (meshes, instances, curve
// meshes, ready-made objects, lights, volume regions), the render settings that the environment's
// set-up hands it, the acceleration tree rebuilt when the geometry changed, the render of every
// camera as one view, the abort signal and the ray queries of the integrators.
//
// Building, update and render run on the caller's thread. While a render runs, the render and
// photon workers call only intersect, isShadowed and getSignals; these read a finished tree and
// keep their state in locals, so they take no lock.

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <vector>

#include "core/film/render_passes.h"
#include "core/foundation/bound.h"
#include "core/foundation/color.h"
#include "core/foundation/matrix4.h"
#include "core/foundation/ray.h"
#include "core/foundation/vector3d.h"

namespace tavrosa {

class light_t;
class material_t;
class object3d_t;
class triangleObject_t;
class meshObject_t;
class triKdTree_t;
template <class T> class kdTree_t;
class primitive_t;
class camera_t;
class background_t;
class imageFilm_t;
class surfaceIntegrator_t;
class volumeIntegrator_t;
class renderEnvironment_t;
class VolumeRegion;
struct surfacePoint_t;
struct renderState_t;

// Mesh kinds, the low byte of startTriMesh's type code, and its flag bits.
enum
{
	TRIANGLE_MESH = 0,   // triangleObject_t of triangle_t
	PRIMITIVE_MESH = 1,  // meshObject_t of vTriangle_t
	MOVING_MESH = 2      // meshObject_t of bsTriangle_t, three Bezier control points per vertex
};
constexpr int MESH_INVISIBLE = 0x100;
constexpr int MESH_BASE_OBJECT = 0x200;  // a triangle mesh that only serves as a template of instances

// Scene change bits.
constexpr int CHANGE_NONE = 0;
constexpr int CHANGE_GEOMETRY = 1;
constexpr int CHANGE_LIGHTS = 2;
constexpr int CHANGE_OTHER = 4;

// Signal bits.
constexpr int SIGNAL_NONE = 0;
constexpr int SIGNAL_ABORT = 1;

// Size of the material scratch that the transparent-shadow query lends the materials it asks.
constexpr int SHADOW_SCRATCH_BYTES = 1024;

// One entry of the scene's mesh table. The scene owns the object: the meshObject of kinds 1 and
// 2, the triObject otherwise (a triangle mesh, a curve mesh or a triangleObjectInstance_t).
struct meshRecord_t
{
	triangleObject_t* triObject = nullptr;
	meshObject_t* meshObject = nullptr;
	int kind = TRIANGLE_MESH;
	int lastVertex = 0;  // index of the last vertex added through the vertex calls
};

class scene_t
{
public:
	explicit scene_t(const renderEnvironment_t* renderEnv);
	// A scene is never copied: the copy is an empty scene without an environment, and says so.
	scene_t(const scene_t& s);
	scene_t& operator=(const scene_t&) = delete;
	~scene_t();

	// ---- Geometry building ------------------------------------------------------------------
	bool startGeometry();
	bool endGeometry();
	bool startTriMesh(unsigned int id, int vertices, int triangles, bool hasOrco, bool hasUV = false,
	                  int type = TRIANGLE_MESH, int objPassIndex = 0);
	bool endTriMesh();
	bool startCurveMesh(unsigned int id, int vertices, int objPassIndex = 0);
	bool endCurveMesh(const material_t* mat, float strandStart, float strandEnd, float strandShape);
	int addVertex(const point3d_t& p);
	int addVertex(const point3d_t& p, const point3d_t& orco);
	void addNormal(const normal_t& n);
	int addUV(float u, float v);
	bool addTriangle(int a, int b, int c, const material_t* mat);
	bool addTriangle(int a, int b, int c, int uvA, int uvB, int uvC, const material_t* mat);
	bool smoothMesh(unsigned int id, float angle);
	bool addInstance(unsigned int baseObjectId, const matrix4x4_t& objToWorld);

	// ---- Tables and ids ---------------------------------------------------------------------
	// Ids are handed out downwards from 2147483647; 0 means that none is left.
	unsigned int getNextFreeID();
	bool addObject(object3d_t* obj, unsigned int& id);
	bool addLight(light_t* l);
	// The scene keeps no materials (they live in the environment): always false.
	bool addMaterial(material_t* m, const char* name);
	void addVolumeRegion(VolumeRegion* vr) { volumes.push_back(vr); }
	std::vector<VolumeRegion*> getVolumes() const { return volumes; }
	object3d_t* getObject(unsigned int id) const;
	triangleObject_t* getMesh(unsigned int id) const;
	void setMode(int m) { mode = m; }
	int getMode() const { return mode; }

	// ---- Render settings --------------------------------------------------------------------
	void setCamera(camera_t* cam) { camera = cam; }
	const camera_t* getCamera() const { return camera; }
	void setImageFilm(imageFilm_t* film) { imageFilm = film; }
	imageFilm_t* getImageFilm() const { return imageFilm; }
	void setBackground(background_t* bg) { background = bg; }
	background_t* getBackground() const { return background; }
	void setSurfIntegrator(surfaceIntegrator_t* s);
	surfaceIntegrator_t* getSurfIntegrator() const { return surfIntegrator; }
	void setVolIntegrator(volumeIntegrator_t* v);
	void setAntialiasing(int numSamples, int numPasses, int incSamples, double threshold, float resampledFloor,
	                     float sampleMultiplier, float lightSampleMultiplier, float indirectSampleMultiplier,
	                     bool detectColorNoise, int darkDetectionType, float darkThresholdFactor,
	                     int varianceEdgeSize, int variancePixels, float clampSamples, float clampIndirect);
	void getAAParameters(int& samples, int& passes, int& inc_samples, float& threshold, float& resampledFloor,
	                     float& sampleMultiplier, float& lightSampleMultiplier, float& indirectSampleMultiplier,
	                     bool& detectColorNoise, int& darkDetectionType, float& darkThresholdFactor,
	                     int& varianceEdgeSize, int& variancePixels, float& clampSamples, float& clampIndirect) const;
	// -1 asks for the processor count; any other count below 1 renders with one thread.
	void setNumThreads(int threads);
	int getNumThreads() const { return nthreads; }
	void setNumThreadsPhotons(int threadsPhotons);
	int getNumThreadsPhotons() const { return nthreadsPhotons; }
	bound_t getSceneBound() const { return sceneBound; }
	const renderPasses_t* getRenderPasses() const;
	bool pass_enabled(intPassTypes_t intPassType) const;

	// ---- Render -----------------------------------------------------------------------------
	// Any thread may set the abort signal; the workers poll it.
	void abort();
	int getSignals() const;
	bool update();
	// Renders every camera of the environment, in name order, as one view each.
	bool render();

	// ---- Ray queries (any thread, once the scene is updated) --------------------------------
	// Nearest hit; on a hit ray.tmax becomes its distance.
	bool intersect(const ray_t& ray, surfacePoint_t& sp) const;
	bool intersect(const diffRay_t& ray, surfacePoint_t& sp) const;
	// Whether anything casts a shadow on the ray between tmin and tmax.
	bool isShadowed(renderState_t& state, const ray_t& ray, float& obj_index, float& mat_index) const;
	// The same through transparent surfaces: filt gathers their filter colours; more than maxDepth
	// of them count as blocking.
	bool isShadowed(renderState_t& state, const ray_t& ray, int maxDepth, color_t& filt, float& obj_index,
	                float& mat_index) const;

	// ---- Data that the integrators and the set-up use directly ------------------------------
	std::vector<light_t*> lights;
	volumeIntegrator_t* volIntegrator = nullptr;
	float shadowBias = 0.0005f;
	bool shadowBiasAuto = false;
	float rayMinDist = 0.00005f;
	bool rayMinDistAuto = false;

protected:
	enum
	{
		READY = 0,
		GEOMETRY = 1,
		OBJECT = 2
	};

	int currentState() const { return stateStack.front(); }
	// Whether an id already names a mesh record or an added object.
	bool idInUse(unsigned int id) const;
	// Count of complete vertices of the current mesh (what triangle indices may name).
	long long currentVertexCount() const;
	bool validCorners(int a, int b, int c) const;
	// Files a started mesh under id and makes it the current one, entering the object state.
	void beginMesh(unsigned int id, const meshRecord_t& rec, bool hasOrco, bool isCurve);
	// Corners whose vertex never received a normal use the face normal.
	void dropMissingNormals(triangleObject_t& mesh) const;
	// Forgets the current mesh after a failed curve end: record, object and state.
	void discardCurrentMesh();
	void clearTrees();
	// Builds the tree of the mode from the mesh records and objects; false when nothing went in.
	bool rebuildTrees();
	// Asks the materials of the tree's primitives again what they let them do.
	void refreshTreeFlags();
	// The nearest-hit query of both intersect forms; diff is the differential ray or null.
	bool intersectRay(const ray_t& ray, surfacePoint_t& sp, const diffRay_t* diff) const;

	std::list<int> stateStack;
	int changes = CHANGE_GEOMETRY | CHANGE_LIGHTS | CHANGE_OTHER;
	unsigned int nextFreeID = 2147483647u;
	meshRecord_t* currentMesh = nullptr;
	bool currentHasOrco = false;
	std::map<unsigned int, object3d_t*> objects;
	std::map<unsigned int, meshRecord_t> meshes;
	std::vector<VolumeRegion*> volumes;
	camera_t* camera = nullptr;
	imageFilm_t* imageFilm = nullptr;
	triKdTree_t* tree = nullptr;
	kdTree_t<primitive_t>* vtree = nullptr;
	background_t* background = nullptr;
	surfaceIntegrator_t* surfIntegrator = nullptr;
	bound_t sceneBound{point3d_t(0.f, 0.f, 0.f), point3d_t(0.f, 0.f, 0.f)};
	int aaSamples = 1;
	int aaPasses = 1;
	int aaIncSamples = 1;
	float aaThreshold = 0.05f;
	float aaResampledFloor = 0.f;
	float aaSampleMultiplier = 1.f;
	float aaLightSampleMultiplier = 1.f;
	float aaIndirectSampleMultiplier = 1.f;
	bool aaDetectColorNoise = false;
	int aaDarkDetectionType = 0;
	float aaDarkThresholdFactor = 0.f;
	int aaVarianceEdgeSize = 10;
	int aaVariancePixels = 0;
	float aaClampSamples = 0.f;
	float aaClampIndirect = 0.f;
	int nthreads = 1;
	int nthreadsPhotons = 1;
	int mode = 1;
	// Written under signalsMutex; an atomic so that the workers' polling takes no lock.
	std::atomic<int> signals{SIGNAL_NONE};
	const renderEnvironment_t* env;
	mutable std::mutex signalsMutex;

	// The current mesh: started as a curve mesh, and which of its vertices received a normal.
	bool currentIsCurve = false;
	std::vector<bool> currentNormalSet;
};

} // namespace tavrosa

#endif
