// Creation of named scene objects from parameter maps through the registered factories.

#include <cstdio>
#include <string>

#include "core/environment/environment.h"
#include "core/foundation/logger.h"
#include "core/geometry/object3d.h"
#include "core/shading/background.h"
#include "core/shading/camera.h"
#include "core/shading/integrator.h"
#include "core/shading/light.h"
#include "core/shading/material.h"
#include "core/shading/shader_node.h"
#include "core/shading/texture.h"
#include "core/shading/volume.h"

namespace tavrosa {

namespace {

// The steps every kind shares once the name is settled: "type" given, factory known, object
// made. `make` calls the factory; null, with the error line, when a step fails.
template <typename T, typename F, typename Make>
T* makeOfType(const std::map<std::string, F*>& factories, const std::string& name, const paraMap_t& params,
              const char* word, std::string& type, Make make)
{
	if (!params.lookupValue("type", type))
	{
		tavLog.out(VL_ERROR) << "Environment: " << word << " type not specified for \"" << name << "\" node!"
		                     << std::endl;
		return nullptr;
	}
	const auto it = factories.find(type);
	if (it == factories.end() || !it->second)
	{
		tavLog.out(VL_ERROR) << "Environment: " << "Don't know how to create " << word << " of type '" << type
		                     << "'!" << std::endl;
		return nullptr;
	}
	T* object = make(it->second);
	if (!object)
		tavLog.out(VL_ERROR) << "Environment: " << "No " << word << " was constructed by plugin '" << type << "'!"
		                     << std::endl;
	return object;
}

void logAdded(const char* word, const std::string& name, const std::string& type, const char* ending)
{
	tavLog.out(VL_VERBOSE) << "Environment: " << "Added " << word << " '" << name << "' (" << type << ")" << ending
	                       << std::endl;
}

template <typename T>
bool nameTaken(const std::map<std::string, T*>& table, const char* word, const std::string& name)
{
	if (table.find(name) == table.end()) return false;
	tavLog.out(VL_WARNING) << "Environment: " << "Sorry, " << word << " \"" << name << "\" already exists!"
	                       << std::endl;
	return true;
}

// The creation of every kind but image handlers: a free name, then the shared steps, then the
// table. `added` ends the "Added" line (a disabled light says so).
template <typename T, typename F, typename Make>
T* createNamed(std::map<std::string, T*>& table, const std::map<std::string, F*>& factories,
               const std::string& name, const paraMap_t& params, const char* word, Make make,
               const char* (*added)(const T*) = nullptr)
{
	if (nameTaken(table, word, name)) return nullptr;
	std::string type;
	T* object = makeOfType<T>(factories, name, params, word, type, make);
	if (!object) return nullptr;
	// A factory may create further objects through the environment; one that took this very name
	// meanwhile keeps it, and the new object is not filed over it.
	if (nameTaken(table, word, name))
	{
		delete object;
		return nullptr;
	}
	table[name] = object;
	logAdded(word, name, type, added ? added(object) : "!");
	return object;
}

const char* lightAdded(const light_t* light)
{
	return light->lightEnabled ? "!" : "! [DISABLED]";
}

} // namespace

light_t* renderEnvironment_t::createLight(const std::string& name, paraMap_t& params)
{
	return createNamed(
	    lights, lightFactories, name, params, "Light", [&](light_factory_t* f) { return f(params, *this); },
	    lightAdded);
}

material_t* renderEnvironment_t::createMaterial(const std::string& name, paraMap_t& params,
                                                std::list<paraMap_t>& eparams)
{
	// The factory reads the material's own name from the map; it is written before the type is
	// looked up, so it stays in the caller's map whatever happens next.
	if (materials.find(name) == materials.end())
	{
		std::string type;
		if (params.lookupValue("type", type)) params["name"] = name;
	}
	return createNamed(materials, materialFactories, name, params, "Material",
	                   [&](material_factory_t* f) { return f(params, eparams, *this); });
}

texture_t* renderEnvironment_t::createTexture(const std::string& name, paraMap_t& params)
{
	return createNamed(textures, textureFactories, name, params, "Texture",
	                   [&](texture_factory_t* f) { return f(params, *this); });
}

object3d_t* renderEnvironment_t::createObject(const std::string& name, paraMap_t& params)
{
	return createNamed(objects, objectFactories, name, params, "Object",
	                   [&](object_factory_t* f) { return f(params, *this); });
}

camera_t* renderEnvironment_t::createCamera(const std::string& name, paraMap_t& params)
{
	camera_t* camera = createNamed(cameras, cameraFactories, name, params, "Camera",
	                               [&](camera_factory_t* f) { return f(params, *this); });
	if (!camera) return nullptr;
	camera->set_camera_name(name);
	// The scene renders the cameras in name order, view number = position in the table, and the
	// outputs name their files by view number; so the view names follow the table's order.
	renderPasses.view_names.clear();
	int viewNumber = 0;
	for (const auto& entry : cameras)
	{
		if (entry.second == camera) viewNumber = static_cast<int>(renderPasses.view_names.size());
		renderPasses.view_names.push_back(entry.second->get_view_name());
	}
	tavLog.out(VL_INFO) << "Environment: View number=" << viewNumber << ", view name: '" << camera->get_view_name()
	                    << "', camera name: '" << camera->get_camera_name() << "'" << std::endl;
	return camera;
}

background_t* renderEnvironment_t::createBackground(const std::string& name, paraMap_t& params)
{
	return createNamed(backgrounds, backgroundFactories, name, params, "Background",
	                   [&](background_factory_t* f) { return f(params, *this); });
}

integrator_t* renderEnvironment_t::createIntegrator(const std::string& name, paraMap_t& params)
{
	integrator_t* integrator = createNamed(integrators, integratorFactories, name, params, "Integrator",
	                                       [&](integrator_factory_t* f) { return f(params, *this); });
	std::string type;
	if (integrator && params.lookupValue("type", type) && type == "bidirectional")
		tavLog.out(VL_WARNING) << "The Bidirectional integrator is UNSTABLE at the moment and needs to be improved. It "
		                          "might give unexpected and perhaps even incorrect render results. Use at your own "
		                          "risk."
		                       << std::endl;
	return integrator;
}

shaderNode_t* renderEnvironment_t::createShaderNode(const std::string& name, paraMap_t& params)
{
	const paraMap_t& constParams = params;
	return createNamed(shaderNodes, shaderNodeFactories, name, params, "ShaderNode",
	                   [&](shader_factory_t* f) { return f(constParams, *this); });
}

volumeHandler_t* renderEnvironment_t::createVolumeH(const std::string& name, const paraMap_t& params)
{
	return createNamed(volumeHandlers, volumeHandlerFactories, name, params, "VolumeHandler",
	                   [&](volumeHandler_factory_t* f) { return f(params, *this); });
}

VolumeRegion* renderEnvironment_t::createVolumeRegion(const std::string& name, paraMap_t& params)
{
	return createNamed(volumeRegions, volumeRegionFactories, name, params, "VolumeRegion",
	                   [&](volumeRegion_factory_t* f) { return f(params, *this); });
}

imageHandler_t* renderEnvironment_t::createImageHandler(const std::string& name, paraMap_t& params, bool addToTable)
{
	std::string type;
	imageHandler_t* handler = makeOfType<imageHandler_t>(imageHandlerFactories, name, params, "ImageHandler", type,
	                                                     [&](imageHandler_factory_t* f) { return f(params, *this); });
	if (!handler) return nullptr;
	// Handlers may share a name (every image output asks for one): a taken name gets the first free
	// counter suffix, name.000, name.001, ... Chosen once the handler exists, so that one its
	// factory filed meanwhile is not overwritten.
	std::string tableName = name;
	if (addToTable)
	{
		for (unsigned counter = 0; imageHandlers.find(tableName) != imageHandlers.end(); ++counter)
		{
			char suffix[16];
			std::snprintf(suffix, sizeof(suffix), ".%03u", counter);
			tableName = name + suffix;
		}
		imageHandlers[tableName] = handler;
	}
	logAdded("ImageHandler", tableName, type, "!");
	return handler;
}

} // namespace tavrosa
