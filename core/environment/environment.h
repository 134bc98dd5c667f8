#ifndef TAVROSA_CORE_ENVIRONMENT_ENVIRONMENT_H
#define TAVROSA_CORE_ENVIRONMENT_ENVIRONMENT_H

// The core's registry: per kind of scene object a map from type name to the factory a plug-in
// registered and a table from object name to every object made through it; the loaded plug-in
// libraries; the render passes; the current scene and the optional second output.
//
// Plug-ins reach the core through the virtual operations only, so their slot order is part of the
// plug-in interface. The environment owns every object in its tables and deletes it before the
// libraries are released. Everything runs on the caller's thread.

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/film/render_passes.h"
#include "core/foundation/dynamic_library.h"
#include "core/foundation/params.h"

namespace tavrosa {

class light_t;
class material_t;
class texture_t;
class object3d_t;
class camera_t;
class background_t;
class integrator_t;
class shaderNode_t;
class volumeHandler_t;
class VolumeRegion;
class imageHandler_t;
class imageFilm_t;
class colorOutput_t;
class progressBar_t;
class scene_t;
class renderEnvironment_t;

typedef light_t* light_factory_t(paraMap_t&, renderEnvironment_t&);
typedef material_t* material_factory_t(paraMap_t&, std::list<paraMap_t>&, renderEnvironment_t&);
typedef texture_t* texture_factory_t(paraMap_t&, renderEnvironment_t&);
typedef object3d_t* object_factory_t(paraMap_t&, renderEnvironment_t&);
typedef camera_t* camera_factory_t(paraMap_t&, renderEnvironment_t&);
typedef background_t* background_factory_t(paraMap_t&, renderEnvironment_t&);
typedef integrator_t* integrator_factory_t(paraMap_t&, renderEnvironment_t&);
typedef shaderNode_t* shader_factory_t(const paraMap_t&, renderEnvironment_t&);
typedef volumeHandler_t* volumeHandler_factory_t(const paraMap_t&, renderEnvironment_t&);
typedef VolumeRegion* volumeRegion_factory_t(paraMap_t&, renderEnvironment_t&);
typedef imageHandler_t* imageHandler_factory_t(paraMap_t&, renderEnvironment_t&);

class renderEnvironment_t
{
public:
	renderEnvironment_t();
	// One owner only: a copy would delete the same objects and release the same libraries twice.
	renderEnvironment_t(const renderEnvironment_t&) = delete;
	renderEnvironment_t& operator=(const renderEnvironment_t&) = delete;

	// ---- Virtual operations, in plug-in slot order ----
	virtual material_t* getMaterial(const std::string& name) const;
	virtual texture_t* getTexture(const std::string& name) const;
	virtual shaderNode_t* getShaderNode(const std::string& name) const;
	virtual void registerFactory(const std::string& name, volumeRegion_factory_t* f);
	virtual void registerFactory(const std::string& name, volumeHandler_factory_t* f);
	virtual void registerFactory(const std::string& name, shader_factory_t* f);
	virtual void registerFactory(const std::string& name, integrator_factory_t* f);
	virtual void registerFactory(const std::string& name, background_factory_t* f);
	virtual void registerFactory(const std::string& name, camera_factory_t* f);
	virtual void registerFactory(const std::string& name, object_factory_t* f);
	virtual void registerFactory(const std::string& name, texture_factory_t* f);
	virtual void registerFactory(const std::string& name, material_factory_t* f);
	virtual void registerFactory(const std::string& name, light_factory_t* f);
	virtual void registerImageHandler(const std::string& name, const std::string& validExtensions,
	                                  const std::string& fullName, imageHandler_factory_t* f);
	virtual std::vector<std::string> listImageHandlers();
	virtual std::vector<std::string> listImageHandlersFullName();
	virtual std::string getImageFormatFromFullName(const std::string& fullname);
	virtual std::string getImageFormatFromExtension(const std::string& extension);
	virtual std::string getImageFullNameFromFormat(const std::string& format);
	virtual ~renderEnvironment_t();

	// ---- Lookups ----
	camera_t* getCamera(const std::string& name) const;
	background_t* getBackground(const std::string& name) const;
	integrator_t* getIntegrator(const std::string& name) const;
	// Every camera made through the environment, ordered by name.
	const std::map<std::string, camera_t*>* getCameraTable() const { return &cameras; }
	shader_factory_t* getShaderNodeFactory(const std::string& type) const;
	// How many factories each kind has; the core itself registers only the object type "sphere".
	size_t numObjectFactories() const { return objectFactories.size(); }

	void setScene(scene_t* scene) { currentScene = scene; }
	scene_t* getScene() { return currentScene; }
	const renderPasses_t* getRenderPasses() const { return &renderPasses; }

	// ---- Plug-ins ----
	// The plug-in folder: the given path when it exists, else the session's base path +
	// "/tavrosa-plugins/" or + "/../lib/tavrosa-plugins/", else the build's plug-in folder. The path
	// holds the last candidate tried; false when none exists.
	bool getPluginPath(std::string& path);
	// Opens every regular file of the folder as a library and keeps those that export
	// registerPlugin, after calling it. A registerPlugin that throws is logged, everything it
	// registered is taken back (an earlier factory it replaced comes back) and its library is
	// released. Files whose names are not UTF-8 are skipped with a warning. False (with a log
	// line) when the folder does not exist or its path is not UTF-8.
	bool loadPlugins(const std::string& folder);
	// The last candidate of the search: the plug-in folder of the installation that this core
	// library belongs to, or the build's plug-in folder when it runs from the build tree.
	static std::string defaultPluginPath();

	// ---- Creation from parameter maps; null on failure, with a log line ----
	light_t* createLight(const std::string& name, paraMap_t& params);
	material_t* createMaterial(const std::string& name, paraMap_t& params, std::list<paraMap_t>& eparams);
	texture_t* createTexture(const std::string& name, paraMap_t& params);
	object3d_t* createObject(const std::string& name, paraMap_t& params);
	camera_t* createCamera(const std::string& name, paraMap_t& params);
	background_t* createBackground(const std::string& name, paraMap_t& params);
	integrator_t* createIntegrator(const std::string& name, paraMap_t& params);
	shaderNode_t* createShaderNode(const std::string& name, paraMap_t& params);
	volumeHandler_t* createVolumeH(const std::string& name, const paraMap_t& params);
	VolumeRegion* createVolumeRegion(const std::string& name, paraMap_t& params);
	// With addToTable false the handler belongs to the caller.
	imageHandler_t* createImageHandler(const std::string& name, paraMap_t& params, bool addToTable = true);
	// The film of one render, bound to the output; the caller owns it. Null, with an error line,
	// when the film does not fit in memory.
	imageFilm_t* createImageFilm(const paraMap_t& params, colorOutput_t& output);

	// ---- Render set-up ----
	// Checks the camera, integrator and volume-integrator names, makes the film for the output and
	// hands it with the render settings to the scene; false, with an error line, leaves the scene
	// untouched. A given progress bar goes to the film, which owns it.
	bool setupScene(scene_t& scene, const paraMap_t& params, colorOutput_t& output, progressBar_t* pb = nullptr);
	void setupRenderPasses(const paraMap_t& params);
	void setupLoggingAndBadge(const paraMap_t& params);

	void setOutput2(colorOutput_t* out2) { output2 = out2; }
	colorOutput_t* getOutput2() { return output2; }

	// Deletes every created object (shader nodes stay) and forgets the cameras' view names;
	// factories, libraries, pass settings and the second output stay.
	void clearAll();

protected:
	typedef std::vector<std::function<void()>> undoList_t;

	// Calls the plug-in's registerPlugin; false, with everything it registered taken back, when it
	// throws.
	bool registerPluginOf(void (*registerPlugin)(renderEnvironment_t&), const std::string& libraryPath);

	std::list<dynamicLoadedLibrary_t> pluginLibraries;
	// While a plug-in registers: how to take back each of its registrations, in the order made.
	undoList_t* registrationUndo = nullptr;

	std::map<std::string, light_factory_t*> lightFactories;
	std::map<std::string, material_factory_t*> materialFactories;
	std::map<std::string, texture_factory_t*> textureFactories;
	std::map<std::string, object_factory_t*> objectFactories;
	std::map<std::string, camera_factory_t*> cameraFactories;
	std::map<std::string, background_factory_t*> backgroundFactories;
	std::map<std::string, integrator_factory_t*> integratorFactories;
	std::map<std::string, shader_factory_t*> shaderNodeFactories;
	std::map<std::string, volumeHandler_factory_t*> volumeHandlerFactories;
	std::map<std::string, volumeRegion_factory_t*> volumeRegionFactories;
	std::map<std::string, imageHandler_factory_t*> imageHandlerFactories;

	std::map<std::string, light_t*> lights;
	std::map<std::string, material_t*> materials;
	std::map<std::string, texture_t*> textures;
	std::map<std::string, object3d_t*> objects;
	std::map<std::string, camera_t*> cameras;
	std::map<std::string, background_t*> backgrounds;
	std::map<std::string, integrator_t*> integrators;
	std::map<std::string, shaderNode_t*> shaderNodes;
	std::map<std::string, volumeHandler_t*> volumeHandlers;
	std::map<std::string, VolumeRegion*> volumeRegions;
	std::map<std::string, imageHandler_t*> imageHandlers;

	std::map<std::string, std::string> imageHandlerFullNames;
	std::map<std::string, std::string> imageHandlerExtensions;

	scene_t* currentScene;
	renderPasses_t renderPasses;
	colorOutput_t* output2;
};

// The core reads no scene files: logs a warning and returns false without reading its arguments.
bool parse_xml_file(const char* filename, scene_t* scene, renderEnvironment_t* env, paraMap_t& render,
                    std::string colorSpace, float inputGamma);

} // namespace tavrosa

#endif
