// The render environment: construction, the factory registry, lookups, the image-handler
// registry and the deletion of what was created.

#include "core/environment/environment.h"

#include "core/film/image_handler.h"
#include "core/foundation/logger.h"
#include "core/foundation/session.h"
#include "core/geometry/object3d.h"
#include "core/geometry/sphere.h"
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

#ifndef TAV_CORE_VERSION
#define TAV_CORE_VERSION "3.0"
#endif

#if defined(_WIN32)
const char* const systemName = "Windows";
#elif defined(__APPLE__)
const char* const systemName = "macOS";
#else
const char* const systemName = "Linux";
#endif

const char* const bitnessName = sizeof(void*) == 8 ? "64bit" : "32bit";

std::string compilerName()
{
#if defined(__clang__)
	return std::string("Clang-") + __clang_version__;
#elif defined(__GNUC__)
	return std::string("GCC-") + __VERSION__;
#elif defined(_MSC_VER)
	return "MSVC-" + std::to_string(_MSC_VER);
#else
	return "unknown compiler";
#endif
}

template <typename T>
T* findIn(const std::map<std::string, T*>& table, const std::string& name)
{
	const auto it = table.find(name);
	return it == table.end() ? nullptr : it->second;
}

// The table is emptied before its objects go, so a destructor that looks a name up finds nothing
// rather than an object already deleted.
template <typename T>
void deleteAll(std::map<std::string, T*>& table)
{
	std::map<std::string, T*> doomed;
	doomed.swap(table);
	for (auto& entry : doomed) delete entry.second;
}

// A null factory would only be found when an object is asked of it; it is refused here, and an
// earlier factory of that name stays.
bool refuseNullFactory(const void* f, const std::string& name, const char* word)
{
	if (f) return false;
	tavLog.out(VL_ERROR) << "Environment: " << "Refused to register " << word << " type '" << name
	                     << "' without a factory" << std::endl;
	return true;
}

// How to give the map's entry for the name back the state it has now (absent, or its value).
template <typename M>
std::function<void()> restorer(M& map, const std::string& name)
{
	const auto it = map.find(name);
	if (it == map.end()) return [&map, name] { map.erase(name); };
	const typename M::mapped_type previous = it->second;
	return [&map, name, previous] { map[name] = previous; };
}

// False when the factory was refused. With an undo list, the way back is recorded first.
template <typename F>
bool storeFactory(std::map<std::string, F*>& factories, const std::string& name, F* f, const char* word,
                  std::vector<std::function<void()>>* undo)
{
	if (refuseNullFactory(reinterpret_cast<const void*>(f), name, word)) return false;
	if (undo) undo->push_back(restorer(factories, name));
	factories[name] = f;
	tavLog.out(VL_VERBOSE) << "Environment: " << "Registered " << word << " type '" << name << "'" << std::endl;
	return true;
}

// Every image-handler query answers nothing, with an error line, while no handler is registered.
bool noImageHandlers(const std::map<std::string, std::string>& registry)
{
	if (!registry.empty()) return false;
	tavLog.out(VL_ERROR) << "Environment: " << "There is no image handlers registrered" << std::endl;
	return true;
}

} // namespace

renderEnvironment_t::renderEnvironment_t() : currentScene(nullptr), output2(nullptr)
{
	tavLog.out(VL_INFO) << "Tavrosa" << " Core (" << TAV_CORE_VERSION << ")" << " " << systemName << " "
	                    << bitnessName << " (" << compilerName() << ")" << std::endl;
	objectFactories["sphere"] = sphereFactory;
	session.setDifferentialRaysEnabled(false);
	tavLog.out(VL_WARNING) << "Tavrosa"
	                       << " built without OpenCV support. The following functionality will not work: image "
	                          "output denoise, background IBL blur, object/face edge render passes, toon render pass."
	                       << std::endl;
}

void renderEnvironment_t::clearAll()
{
	deleteAll(lights);
	deleteAll(textures);
	deleteAll(materials);
	deleteAll(objects);
	deleteAll(cameras);
	deleteAll(backgrounds);
	deleteAll(integrators);
	deleteAll(volumeHandlers);
	deleteAll(volumeRegions);
	deleteAll(imageHandlers);
	// The view names belong to the cameras just deleted; the next scene's cameras number anew.
	renderPasses.view_names.clear();
}

renderEnvironment_t::~renderEnvironment_t()
{
	// Objects first: their code lives in the libraries, which go last with the members.
	clearAll();
	// Shader nodes outlive clearAll but not the libraries that hold their code.
	deleteAll(shaderNodes);
}

material_t* renderEnvironment_t::getMaterial(const std::string& name) const
{
	return findIn(materials, name);
}

texture_t* renderEnvironment_t::getTexture(const std::string& name) const
{
	return findIn(textures, name);
}

shaderNode_t* renderEnvironment_t::getShaderNode(const std::string& name) const
{
	return findIn(shaderNodes, name);
}

camera_t* renderEnvironment_t::getCamera(const std::string& name) const
{
	return findIn(cameras, name);
}

background_t* renderEnvironment_t::getBackground(const std::string& name) const
{
	return findIn(backgrounds, name);
}

integrator_t* renderEnvironment_t::getIntegrator(const std::string& name) const
{
	return findIn(integrators, name);
}

shader_factory_t* renderEnvironment_t::getShaderNodeFactory(const std::string& type) const
{
	const auto it = shaderNodeFactories.find(type);
	if (it != shaderNodeFactories.end()) return it->second;
	// The entry carries its own line feed and stays open, as callers expect.
	tavLog.out(VL_ERROR) << "Environment: " << "There is no factory for '" << type << "'\n";
	return nullptr;
}

void renderEnvironment_t::registerFactory(const std::string& name, volumeRegion_factory_t* f)
{
	storeFactory(volumeRegionFactories, name, f, "VolumeRegion", registrationUndo);
}

void renderEnvironment_t::registerFactory(const std::string& name, volumeHandler_factory_t* f)
{
	storeFactory(volumeHandlerFactories, name, f, "VolumetricHandler", registrationUndo);
}

void renderEnvironment_t::registerFactory(const std::string& name, shader_factory_t* f)
{
	storeFactory(shaderNodeFactories, name, f, "ShaderNode", registrationUndo);
}

void renderEnvironment_t::registerFactory(const std::string& name, integrator_factory_t* f)
{
	storeFactory(integratorFactories, name, f, "Integrator", registrationUndo);
}

void renderEnvironment_t::registerFactory(const std::string& name, background_factory_t* f)
{
	storeFactory(backgroundFactories, name, f, "Background", registrationUndo);
}

void renderEnvironment_t::registerFactory(const std::string& name, camera_factory_t* f)
{
	storeFactory(cameraFactories, name, f, "Camera", registrationUndo);
}

void renderEnvironment_t::registerFactory(const std::string& name, object_factory_t* f)
{
	storeFactory(objectFactories, name, f, "Object", registrationUndo);
}

void renderEnvironment_t::registerFactory(const std::string& name, texture_factory_t* f)
{
	storeFactory(textureFactories, name, f, "Texture", registrationUndo);
}

void renderEnvironment_t::registerFactory(const std::string& name, material_factory_t* f)
{
	storeFactory(materialFactories, name, f, "Material", registrationUndo);
}

void renderEnvironment_t::registerFactory(const std::string& name, light_factory_t* f)
{
	storeFactory(lightFactories, name, f, "Light", registrationUndo);
}

void renderEnvironment_t::registerImageHandler(const std::string& name, const std::string& validExtensions,
                                               const std::string& fullName, imageHandler_factory_t* f)
{
	if (!storeFactory(imageHandlerFactories, name, f, "ImageHandler", registrationUndo)) return;
	if (registrationUndo)
	{
		registrationUndo->push_back(restorer(imageHandlerFullNames, name));
		registrationUndo->push_back(restorer(imageHandlerExtensions, name));
	}
	imageHandlerFullNames[name] = fullName;
	imageHandlerExtensions[name] = validExtensions;
}

std::vector<std::string> renderEnvironment_t::listImageHandlers()
{
	std::vector<std::string> names;
	if (noImageHandlers(imageHandlerFullNames)) return names;
	for (const auto& entry : imageHandlerFullNames) names.push_back(entry.first);
	return names;
}

std::vector<std::string> renderEnvironment_t::listImageHandlersFullName()
{
	std::vector<std::string> names;
	if (noImageHandlers(imageHandlerFullNames)) return names;
	for (const auto& entry : imageHandlerFullNames) names.push_back(entry.second);
	return names;
}

std::string renderEnvironment_t::getImageFormatFromFullName(const std::string& fullname)
{
	if (noImageHandlers(imageHandlerFullNames)) return std::string();
	std::string format;
	for (const auto& entry : imageHandlerFullNames)
		if (entry.second == fullname) format = entry.first;
	return format;
}

std::string renderEnvironment_t::getImageFormatFromExtension(const std::string& extension)
{
	if (extension.empty() || extension == " ") return std::string();
	if (noImageHandlers(imageHandlerExtensions)) return std::string();
	std::string format;
	for (const auto& entry : imageHandlerExtensions)
		if (entry.second.find(extension) != std::string::npos) format = entry.first;
	return format;
}

std::string renderEnvironment_t::getImageFullNameFromFormat(const std::string& format)
{
	if (noImageHandlers(imageHandlerFullNames)) return std::string();
	const auto it = imageHandlerFullNames.find(format);
	return it == imageHandlerFullNames.end() ? std::string() : it->second;
}

} // namespace tavrosa
