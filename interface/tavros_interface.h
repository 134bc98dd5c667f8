#ifndef TAVROSA_INTERFACE_TAVROS_INTERFACE_H
#define TAVROSA_INTERFACE_TAVROS_INTERFACE_H

// The render interface: the object through which an application builds a scene with plain calls
// and typed parameter maps and renders it. It owns one render environment, the scene, the film of
// the latest render, a main parameter map and a list of parameter maps. Parameter setters fill the
// current map; every create call hands the main map (materials also the list) to the environment.
//
// Calls come from one thread, the caller's; only abort may come from any other thread at any time
// (during render, startScene, clearAll or the deletion of the interface). The virtual operations
// are declared in the order the application library relies on. The logger and the session are
// the process's own, shared by every interface: all interfaces of a process take their calls from
// that one thread (one after another from several threads is fine).
//
// Calls that need a scene (geometry, lights, volume regions, objects, render) fail with an error
// line and their failure value before startScene.

#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "core/foundation/color.h"
#include "core/foundation/matrix4.h"
#include "core/foundation/params.h"

namespace tavrosa {

class renderEnvironment_t;
class scene_t;
class imageFilm_t;
class light_t;
class texture_t;
class material_t;
class camera_t;
class background_t;
class integrator_t;
class VolumeRegion;
class imageHandler_t;
class colorOutput_t;
class progressBar_t;

class tavrosInterface_t
{
public:
	tavrosInterface_t();
	// One owner of environment, scene, film and maps.
	tavrosInterface_t(const tavrosInterface_t&) = delete;
	tavrosInterface_t& operator=(const tavrosInterface_t&) = delete;

	virtual ~tavrosInterface_t();

	// null: the plug-in folder the environment finds, when it finds one; "": the folder the search
	// ends on, found or not; anything else: that folder.
	virtual void loadPlugins(const char* path);

	// ---- Geometry, forwarded to the scene ----
	virtual bool startGeometry();
	virtual bool endGeometry();
	virtual unsigned int getNextFreeID();
	virtual bool startTriMesh(unsigned int id, int vertices, int triangles, bool hasOrco, bool hasUV = false,
	                          int type = 0, int objPassIndex = 0);
	virtual bool startCurveMesh(unsigned int id, int vertices, int objPassIndex = 0);
	// Kept for older callers: takes the next free id itself and stores it in *id.
	virtual bool startTriMeshPtr(unsigned int* id, int vertices, int triangles, bool hasOrco, bool hasUV = false,
	                             int type = 0, int objPassIndex = 0);
	virtual bool endTriMesh();
	virtual bool endCurveMesh(const material_t* mat, float strandStart, float strandEnd, float strandShape);
	virtual int addVertex(double x, double y, double z, double ox, double oy, double oz);
	virtual int addVertex(double x, double y, double z);
	virtual void addNormal(double nx, double ny, double nz);
	virtual bool addTriangle(int a, int b, int c, int uv_a, int uv_b, int uv_c, const material_t* mat);
	virtual bool addTriangle(int a, int b, int c, const material_t* mat);
	virtual int addUV(float u, float v);
	virtual bool smoothMesh(unsigned int id, double angle);
	virtual bool addInstance(unsigned int baseObjectId, matrix4x4_t objToWorld);

	// ---- Parameters of the current map ----
	virtual void paramsSetPoint(const char* name, double x, double y, double z);
	virtual void paramsSetString(const char* name, const char* s);
	virtual void paramsSetBool(const char* name, bool b);
	virtual void paramsSetInt(const char* name, int i);
	virtual void paramsSetFloat(const char* name, double f);
	virtual void paramsSetVoid(const char* name, void* ptr);
	// Red, green and blue are converted to linear RGB from the input colour space.
	virtual void paramsSetColor(const char* name, const float* rgb, bool with_alpha = false);
	virtual void paramsSetColor(const char* name, float r, float g, float b, float a = 1.f);
	virtual void paramsSetMatrix(const char* name, const double m[4][4], bool transpose = false);
	virtual void paramsSetMatrix(const char* name, const float m[4][4], bool transpose = false);
	// Sixteen values, row after row, handed on to paramsSetMatrix.
	virtual void paramsSetMemMatrix(const char* name, const double* matrix, bool transpose = false);
	virtual void paramsSetMemMatrix(const char* name, const float* matrix, bool transpose = false);
	virtual void paramsClearAll();
	virtual void paramsStartList();
	virtual void paramsPushList();
	virtual void paramsEndList();

	// ---- Named objects, made by the environment from the main map ----
	virtual light_t* createLight(const char* name);
	virtual texture_t* createTexture(const char* name);
	virtual material_t* createMaterial(const char* name);
	virtual camera_t* createCamera(const char* name);
	virtual background_t* createBackground(const char* name);
	virtual integrator_t* createIntegrator(const char* name);
	// Always null, also when the region was made and added to the scene.
	virtual VolumeRegion* createVolumeRegion(const char* name);
	virtual imageHandler_t* createImageHandler(const char* name, bool addToTable = true);
	// The scene's id of the new object; 0 when none was made or no id was left.
	virtual unsigned int createObject(const char* name);

	// ---- Render, image, abort, clean-up ----
	virtual void clearAll();
	// The progress bar, if any, becomes the property of this render's film; give every render its own.
	virtual void render(colorOutput_t& output, progressBar_t* pb = nullptr);
	virtual bool startScene(int type = 0);
	virtual bool setLoggingAndBadgeSettings();
	virtual bool setupRenderPasses();
	// Any thread, at any time: also while render runs or the caller's thread replaces, clears or
	// deletes the scene (an abort then stops the scene that is current, or none). Deleting the
	// interface waits for an abort in progress; like any call, abort must not begin on an interface
	// whose deletion has begun.
	virtual void abort();
	virtual paraMap_t* getRenderParameters();
	virtual bool getRenderedImage(int numView, colorOutput_t& output);
	virtual std::vector<std::string> listImageHandlers();
	virtual std::vector<std::string> listImageHandlersFullName();
	virtual std::string getImageFormatFromFullName(const std::string& fullname);
	virtual std::string getImageFullNameFromFormat(const std::string& format);
	virtual void setParamsBadgePosition(const std::string& position = "none");
	virtual bool getDrawParams();

	// ---- Settings and log lines ----
	std::string getVersion() const;
	void printDebug(const std::string& msg) const;
	void printError(const std::string& msg) const;
	void printInfo(const std::string& msg) const;
	void printParams(const std::string& msg) const;
	void printVerbose(const std::string& msg) const;
	void printWarning(const std::string& msg) const;
	void setConsoleVerbosityLevel(const std::string& level);
	void setLogVerbosityLevel(const std::string& level);
	void setInputColorSpace(std::string name, float gamma);
	bool setInteractive(bool interactive);
	void setOutput2(colorOutput_t* out2);

protected:
	// The C interface hands names and texts as pointers; a null one counts as empty.
	static std::string text(const char* s);
	// False, with an error line naming the call, when no scene has been started.
	bool haveScene(const char* call) const;
	// Deletes the scene, after abort, the console abort and the environment have let go of it.
	void deleteScene();

	paraMap_t* mainParams;
	std::list<paraMap_t>* paramsList;
	paraMap_t* currentParams;
	renderEnvironment_t* environment;
	scene_t* scene;
	imageFilm_t* film;
	float inputGamma;
	colorSpaces_t inputColorSpace;

private:
	// Guards `scene` between the caller's thread, which alone changes it (and reads it unlocked),
	// and abort from other threads. Render never takes it: its workers poll the scene's signal.
	std::mutex abortMutex;
};

} // namespace tavrosa

// A new render interface; the caller deletes it through its virtual destructor. (Its twin for the
// XML scene writer, getTavrosXML, is declared in interface/xml_interface.h.)
extern "C" tavrosa::tavrosInterface_t* getTavros();

#endif
