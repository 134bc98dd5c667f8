// A test-only plug-in that registers one trivial type of each kind the environment creates, so the
// environment's tests can load it from a folder, create objects through its factories and watch
// the order in which objects are deleted and the library is unloaded.
//
// Every probe object logs "EnvProbe: deleted <kind>" when it goes; unloading the library logs
// "EnvProbe: unloaded". The counters are exported for tests that hold their own handle.

#include <string>

#include "core/environment/environment.h"
#include "core/film/image_handler.h"
#include "core/foundation/logger.h"
#include "core/foundation/params.h"
#include "core/shading/background.h"
#include "core/shading/camera.h"
#include "core/shading/integrator.h"
#include "core/shading/light.h"
#include "core/shading/material.h"
#include "core/shading/shader_node.h"
#include "core/shading/texture.h"
#include "core/shading/volume.h"
#include "tests/common/black_material.h"

using namespace tavrosa;

namespace {

// Shared by all kinds of probe object: probeLife_t raises and lowers it, and envProbeLiveObjects()
// reports it. It is a plain int without locking, so objects should be created and deleted on one
// thread at a time.
int liveObjects = 0;
int registerCalls = 0;

// Counts itself while alive and reports its deletion.
struct probeLife_t
{
	// Keeps the pointer and not a copy of the text, so the kind must outlive the object; the probe
	// classes pass string literals. Copying is deleted because a copy would lower the count
	// without having raised it.
	explicit probeLife_t(const char* k) : kind(k) { ++liveObjects; }
	probeLife_t(const probeLife_t&) = delete;
	probeLife_t& operator=(const probeLife_t&) = delete;
	~probeLife_t()
	{
		// Lowered before the line is logged, so the count already excludes this object when the
		// message appears.
		--liveObjects;
		tavLog.out(VL_INFO) << "EnvProbe: deleted " << kind << std::endl;
	}
	const char* kind;
};

// Its one instance has static storage, so the destructor runs when the library is unloaded, or at
// process exit if it is still loaded then. Probe objects must be deleted before that, since their
// destructors are code in this library.
struct unloadReporter_t
{
	~unloadReporter_t() { tavLog.out(VL_INFO) << "EnvProbe: unloaded" << std::endl; }
} unloadReporter;

// Holds its probeLife_t as a member, as the other probe classes do, so the deletion is logged
// while the object is being destroyed and before the base class destructor runs.
class probeLight_t : public light_t
{
public:
	explicit probeLight_t(bool enabled) : light_t(enabled, true), life("light") {}
	color_t getPower() const override { return color_t(1.f); }
	color_t shootPhoton(float, float, float, float, ray_t&, float& ipdf) const override
	{
		// Callers read this output even though the returned colour is black, so it must not stay
		// unset.
		ipdf = 0.f;
		return color_t(0.f);
	}
	bool isDiracLight() const override { return true; }
	// Both sampling methods return false and leave their output parameters untouched.
	bool sampleIllumination(const surfacePoint_t&, lightSample_t&, ray_t&) const override { return false; }
	bool illuminateDirac(const surfacePoint_t&, color_t&, ray_t&) const override { return false; }
	probeLife_t life;
};

// Takes its shading from the shared black material and adds only the name and the life counter.
class probeMaterial_t : public tavrosa_test::blackMaterial_t
{
public:
	explicit probeMaterial_t(std::string n) : ownName(std::move(n)), life("material") {}
	std::string ownName;  // the "name" the environment wrote into the map
	probeLife_t life;
};

class probeCamera_t : public camera_t
{
public:
	// view_name is inherited, so it is assigned in the body and cannot stand in the initializer
	// list.
	explicit probeCamera_t(const std::string& view) : life("camera") { view_name = view; }
	void setAxis(const vector3d_t&, const vector3d_t&, const vector3d_t&) override {}
	ray_t generateRay(float, float, float, float, float& wt) const override
	{
		// The zero weight goes with a default ray that stands for no real view direction.
		wt = 0.f;
		return ray_t();
	}
	point3d_t pointToScreen(const point3d_t&) const override { return point3d_t(0.f, 0.f, 0.f); }
	probeLife_t life;
};

class probeBackground_t : public background_t
{
public:
	probeBackground_t() : life("background") {}
	color_t getRayColor(const ray_t&, renderState_t&, bool) const override { return color_t(0.f); }
	color_t getRadiance(const ray_t&, bool) const override { return color_t(0.f); }
	probeLife_t life;
};

class probeSurfaceIntegrator_t : public surfaceIntegrator_t
{
public:
	// Sets the inherited type, which tells the two integrator kinds apart once the factory has
	// returned the object as a plain integrator_t pointer.
	probeSurfaceIntegrator_t() : life("surface integrator") { type = SURFACE; }
	colorA_t integrate(renderState_t&, diffRay_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
	probeLife_t life;
};

class probeVolumeIntegrator_t : public volumeIntegrator_t
{
public:
	probeVolumeIntegrator_t() : life("volume integrator") { type = VOLUME; }
	// Full transmittance here and a black result below describe a medium that neither dims nor
	// adds light.
	color_t transmittance(renderState_t&, ray_t&) const override { return color_t(1.f); }
	colorA_t integrate(renderState_t&, ray_t&, colorPasses_t&, int) const override { return colorA_t(0.f); }
	probeLife_t life;
};

class probeImageHandler_t : public imageHandler_t
{
public:
	probeImageHandler_t() : life("image handler") {}
	// Loading and saving both report failure without touching a file, so this handler serves to
	// test creation and not image data.
	bool loadFromFile(const std::string&) override { return false; }
	bool saveToFile(const std::string&, int) override { return false; }
	probeLife_t life;
};

class probeTexture_t : public texture_t
{
public:
	// Overrides nothing, so lookups on this texture get the base class's behaviour.
	probeTexture_t() : life("texture") {}
	probeLife_t life;
};

class probeShaderNode_t : public shaderNode_t
{
public:
	probeShaderNode_t() : life("shader node") {}
	void eval(nodeStack_t&, const renderState_t&, const surfacePoint_t&, const vector3d_t&,
	          const vector3d_t&) const override
	{
	}
	void eval(nodeStack_t&, const renderState_t&, const surfacePoint_t&) const override {}
	// Accepts any parameters without looking up an input. The eval methods write nothing to the
	// node stack, so no result should be read from it for this node.
	bool bindInputs(const paraMap_t&, const nodeFinder_t&) override { return true; }
	probeLife_t life;
};

class probeVolumeHandler_t : public volumeHandler_t
{
public:
	probeVolumeHandler_t() : life("volume handler") {}
	// Returns false without writing the colour, so the caller's value stays as it was.
	bool transmittance(const renderState_t&, const ray_t&, color_t&) const override { return false; }
	probeLife_t life;
};

class probeVolumeRegion_t : public VolumeRegion
{
public:
	probeVolumeRegion_t() : life("volume region") {}
	color_t sigma_a(const point3d_t&, const vector3d_t&) const override { return color_t(0.f); }
	color_t sigma_s(const point3d_t&, const vector3d_t&) const override { return color_t(0.f); }
	color_t emission(const point3d_t&, const vector3d_t&) const override { return color_t(0.f); }
	color_t tau(const ray_t&, float, float) const override { return color_t(0.f); }
	probeLife_t life;
};

// Like the other factories, returns a new object through its base class pointer and keeps no
// reference to it; whoever receives it must see to its deletion. The signature has to fit the kind
// being registered, including whether the parameter map is const.
texture_t* makeTexture(paraMap_t&, renderEnvironment_t&)
{
	return new probeTexture_t();
}

shaderNode_t* makeShaderNode(const paraMap_t&, renderEnvironment_t&)
{
	return new probeShaderNode_t();
}

volumeHandler_t* makeVolumeHandler(const paraMap_t&, renderEnvironment_t&)
{
	return new probeVolumeHandler_t();
}

VolumeRegion* makeVolumeRegion(paraMap_t&, renderEnvironment_t&)
{
	return new probeVolumeRegion_t();
}

light_t* makeLight(paraMap_t& params, renderEnvironment_t&)
{
	// The light is enabled unless the lookup writes another value.
	bool enabled = true;
	params.lookupValue("light_enabled", enabled);
	return new probeLight_t(enabled);
}

material_t* makeMaterial(paraMap_t& params, std::list<paraMap_t>&, renderEnvironment_t&)
{
	// Stays empty if the lookup writes nothing, so a test can tell whether a name reached the
	// factory.
	std::string name;
	params.lookupValue("name", name);
	return new probeMaterial_t(name);
}

camera_t* makeCamera(paraMap_t& params, renderEnvironment_t&)
{
	std::string view;
	// Passed on to the camera's view_name, where a test can read it back.
	params.lookupValue("view_name", view);
	return new probeCamera_t(view);
}

background_t* makeBackground(paraMap_t&, renderEnvironment_t&)
{
	return new probeBackground_t();
}

// Has the same type as makeVolumeIntegrator, so the compiler would not notice the two being
// swapped at registration.
integrator_t* makeSurfaceIntegrator(paraMap_t&, renderEnvironment_t&)
{
	return new probeSurfaceIntegrator_t();
}

integrator_t* makeVolumeIntegrator(paraMap_t&, renderEnvironment_t&)
{
	return new probeVolumeIntegrator_t();
}

imageHandler_t* makeImageHandler(paraMap_t&, renderEnvironment_t&)
{
	return new probeImageHandler_t();
}

} // namespace

extern "C" {

// C linkage keeps the name unmangled and default visibility exports it, so a loader can find it by
// this exact name. The factories it hands over are addresses inside this library and must not be
// called after unloading.
__attribute__((visibility("default"))) void registerPlugin(renderEnvironment_t& env)
{
	// Counts calls within one loading of the library, so a repeated registration shows as 2.
	// Loading it again after a real unload starts from zero.
	++registerCalls;
	env.registerFactory("probe_light", makeLight);
	env.registerFactory("probe_material", makeMaterial);
	env.registerFactory("probe_camera", makeCamera);
	env.registerFactory("probe_background", makeBackground);
	env.registerFactory("probe_surface", makeSurfaceIntegrator);
	env.registerFactory("probe_volume", makeVolumeIntegrator);
	env.registerFactory("probe_texture", makeTexture);
	env.registerFactory("probe_node", makeShaderNode);
	env.registerFactory("probe_volume_handler", makeVolumeHandler);
	env.registerFactory("probe_region", makeVolumeRegion);
	env.registerImageHandler("probe_image", "prb probe", "Probe image [test]", makeImageHandler);
}

// Counts objects of all kinds together. The caller needs the library loaded during the call,
// because both the function and the counter live in it.
__attribute__((visibility("default"))) int envProbeLiveObjects()
{
	return liveObjects;
}

__attribute__((visibility("default"))) int envProbeRegisterCalls()
{
	return registerCalls;
}

} // extern "C"
