#ifndef TAVROSA_TESTS_PLUGINS_CAMERAS_CAMERA_PLUGIN_FIXTURE_H
#define TAVROSA_TESTS_PLUGINS_CAMERAS_CAMERA_PLUGIN_FIXTURE_H

// The camera plug-ins loaded at run time from the build's plug-in folder, as the engine loads
// them, and an environment that creates cameras through their factories.

#include <cmath>
#include <fstream>
#include <list>
#include <string>

#include <gtest/gtest.h>

#include "core/environment/environment.h"
#include "core/foundation/dynamic_library.h"
#include "core/foundation/logger.h"
#include "core/foundation/params.h"
#include "core/shading/camera.h"
#include "tests/common/memory_log.h"

namespace tavrosa {
namespace camtest {

using tavrosa_test::logCount;

constexpr double pi = 3.141592653589793;
// The fast sine is off by up to about 1.1e-3, and a direction is built from two or three of them.
constexpr float fastSinTolerance = 4e-3f;

inline const char* const pluginNames[] = {"pinholeLens", "fisheyeLens", "panoramaLens"};

inline std::string pluginPath(const std::string& name)
{
	return std::string(TAV_TEST_PLUGIN_DIR) + "/" + name + TAV_TEST_MODULE_SUFFIX;
}

// The three libraries stay loaded for the whole test program, so that the cameras they made can
// be deleted by any environment at any time.
inline std::list<dynamicLoadedLibrary_t>& loadedPlugins()
{
	static std::list<dynamicLoadedLibrary_t> libraries;
	return libraries;
}

typedef void registerPlugin_t(renderEnvironment_t&);

inline vector3d_t normalized(vector3d_t v)
{
	v.normalize();
	return v;
}

inline bool finite(const vector3d_t& v)
{
	return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool finite(const point3d_t& p)
{
	return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

inline ::testing::AssertionResult near(const vector3d_t& a, const vector3d_t& b, float tol)
{
	const vector3d_t d = a - b;
	if(finite(a) && finite(b) && std::fabs(d.x) <= tol && std::fabs(d.y) <= tol && std::fabs(d.z) <= tol)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << a << " differs from " << b << " by more than " << tol;
}

inline ::testing::AssertionResult near(const point3d_t& a, const point3d_t& b, float tol)
{
	return near(vector3d_t(a), vector3d_t(b), tol);
}

class CameraPluginTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		tavLog.setConsoleMasterVerbosity("mute");
		tavLog.setLogMasterVerbosity("verbose");
		tavLog.clearMemoryLog();
		std::list<dynamicLoadedLibrary_t>& libraries = loadedPlugins();
		if(libraries.empty())
		{
			for(const char* name : pluginNames)
			{
				const std::string path = pluginPath(name);
				ASSERT_TRUE(std::ifstream(path).good())
				    << "camera plug-in " << path << " is missing: build the target " << name;
				dynamicLoadedLibrary_t library(path);
				ASSERT_TRUE(library.isOpen()) << "camera plug-in " << path << " does not load";
				libraries.push_back(library);
			}
		}
		for(dynamicLoadedLibrary_t& library : libraries)
		{
			void* entry = library.getSymbol("registerPlugin");
			ASSERT_NE(entry, nullptr) << "a camera plug-in exports no registerPlugin";
			reinterpret_cast<registerPlugin_t*>(entry)(env);
		}
	}

	// A camera of the type made by its factory from the parameters; the environment owns it.
	camera_t* make(const std::string& type, paraMap_t params = paraMap_t())
	{
		params["type"] = type;
		camera_t* cam = env.createCamera("cam" + std::to_string(counter++), params);
		EXPECT_NE(cam, nullptr) << "no camera of type " << type;
		return cam;
	}

	static ray_t shoot(const camera_t& cam, float px, float py, float lu = 0.5f, float lv = 0.5f)
	{
		float wt = -1.f;
		ray_t ray = cam.generateRay(px, py, lu, lv, wt);
		EXPECT_EQ(wt, 1.f) << "film position (" << px << ", " << py << ")";
		return ray;
	}

	static vector3d_t dirOf(const camera_t& cam, float px, float py) { return shoot(cam, px, py).dir; }

	renderEnvironment_t env;
	int counter = 0;
};

} // namespace camtest
} // namespace tavrosa

#endif
