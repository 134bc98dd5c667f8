#ifndef TAVROSA_TESTS_PLUGINS_SKY_SKY_TEST_UTIL_H
#define TAVROSA_TESTS_PLUGINS_SKY_SKY_TEST_UTIL_H

// The sky tests load the sky and background-light modules from the build's plug-in folder, as
// the engine does, into an environment that also knows a recording "sunlight" type.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/foundation/logger.h"
#include "core/foundation/params.h"
#include "core/geometry/scene.h"
#include "core/shading/background.h"
#include "core/shading/light.h"

namespace tavrosa {
namespace skytest {

#if defined(_WIN32)
constexpr const char* moduleSuffix = ".dll";
#else
constexpr const char* moduleSuffix = TAV_TEST_MODULE_SUFFIX;
#endif

inline std::string pluginFile(const std::string& name)
{
	return std::string(TAV_TEST_PLUGIN_DIR) + "/" + name + moduleSuffix;
}

// The environment with its light table open to the tests.
class skyEnvironment_t : public renderEnvironment_t
{
public:
	light_t* findLight(const std::string& name) const
	{
		const auto it = lights.find(name);
		return it == lights.end() ? nullptr : it->second;
	}
	size_t lightCount() const { return lights.size(); }
	void forgetLightType(const std::string& type) { lightFactories.erase(type); }
};

// A scene whose bound the tests set without building geometry.
class boundedScene_t : public scene_t
{
public:
	explicit boundedScene_t(const renderEnvironment_t* env) : scene_t(env) {}
	void setBound(const point3d_t& lo, const point3d_t& hi) { sceneBound = bound_t(lo, hi); }
};

// What the last "sunlight" creation received.
struct sunRecord_t
{
	int created = 0;
	paraMap_t params;
};
inline sunRecord_t& sunRecord()
{
	static sunRecord_t record;
	return record;
}

class testSun_t : public light_t
{
public:
	testSun_t() : light_t(true, true) {}
	color_t getPower() const override { return color_t(1.f); }
	color_t shootPhoton(float, float, float, float, ray_t&, float& ipdf) const override
	{
		ipdf = 0.f;
		return color_t(0.f);
	}
	bool isDiracLight() const override { return true; }
	bool sampleIllumination(const surfacePoint_t&, lightSample_t&, ray_t&) const override { return false; }
	bool illuminateDirac(const surfacePoint_t&, color_t&, ray_t&) const override { return false; }
};

inline light_t* testSunFactory(paraMap_t& params, renderEnvironment_t&)
{
	sunRecord().created++;
	sunRecord().params = params;
	return new testSun_t();
}

// A background given by a function of the direction, changeable between initialisations.
class functionBackground_t : public background_t
{
public:
	explicit functionBackground_t(std::function<color_t(const vector3d_t&)> f) : radiance(std::move(f)) {}
	color_t getRayColor(const ray_t& ray, renderState_t&, bool) const override { return radiance(ray.dir); }
	color_t getRadiance(const ray_t& ray, bool) const override { return radiance(ray.dir); }
	std::function<color_t(const vector3d_t&)> radiance;
};

// Log lines of the memory log that contain a text.
inline std::vector<std::string> logLinesWith(const std::string& text)
{
	std::vector<std::string> found;
	for(const logEntry_t& e : tavLog.getMemoryLog())
		if(e.description.find(text) != std::string::npos) found.push_back(e.description);
	return found;
}

class skyPluginTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		for(const char* name : {"Horizon2", "skyfill"})
		{
			const std::string file = pluginFile(name);
			ASSERT_TRUE(std::filesystem::exists(file))
			    << "plug-in module " << file << " is missing: build the targets Horizon2 and skyfill";
		}
		env = std::make_unique<skyEnvironment_t>();
		env->loadPlugins(TAV_TEST_PLUGIN_DIR);
		// Registered after loading, so that no test plug-in's type of that name stands in.
		env->registerFactory("sunlight", &testSunFactory);
		scene = std::make_unique<boundedScene_t>(env.get());
		env->setScene(scene.get());
		sunRecord() = sunRecord_t();
		tavLog.clearMemoryLog();
	}
	void TearDown() override
	{
		if(env) env->setScene(nullptr);
		scene.reset();
		env.reset();
	}

	background_t* makeSky(paraMap_t params, const std::string& name = "sky")
	{
		params["type"] = std::string("darksky");
		return env->createBackground(name, params);
	}

	std::unique_ptr<skyEnvironment_t> env;
	std::unique_ptr<boundedScene_t> scene;
};

} // namespace skytest
} // namespace tavrosa

#endif
