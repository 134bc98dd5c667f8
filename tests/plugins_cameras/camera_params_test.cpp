// What every camera plug-in shares: registration through the engine's plug-in loading, and
// malformed parameters that must give a warning and usable rays instead of NaN.

#include <cmath>
#include <string>
#include <vector>

#include "tests/plugins_cameras/camera_plugin_fixture.h"

namespace tavrosa {
namespace camtest {
namespace {

using CameraParameters = CameraPluginTest;

const char* const allTypes[] = {"perspective", "architect", "angular", "equirectangular"};

// Uses its own environment and the real plug-in folder instead of the fixture's make. The
// registration messages in the memory log serve as evidence, so the log must record verbose
// entries and be emptied before loading.
TEST(CameraPluginLoading, TheEnginesPluginFolderRegistersEveryCameraType)
{
	tavLog.setConsoleMasterVerbosity("mute");
	tavLog.setLogMasterVerbosity("verbose");
	tavLog.clearMemoryLog();
	// Checked before loading, so a plug-in that was not built is reported by its target name and
	// not as a vague failure further down.
	for(const char* name : pluginNames)
		ASSERT_TRUE(std::ifstream(pluginPath(name)).good())
		    << "camera plug-in " << pluginPath(name) << " is missing: build the target " << name;
	{
		renderEnvironment_t env;
		ASSERT_TRUE(env.loadPlugins(TAV_TEST_PLUGIN_DIR));
		int n = 0;
		for(const char* type : allTypes)
		{
			paraMap_t p;
			p["type"] = std::string(type);
			p["view_name"] = std::string("view of ") + type;
			camera_t* cam = env.createCamera("camera" + std::to_string(n++), p);
			ASSERT_NE(cam, nullptr) << type;
			EXPECT_EQ(cam->get_view_name(), std::string("view of ") + type);
		}
		// The environment deletes the cameras before it releases the libraries that made them.
	}
	// Keeps only the camera registration messages, in log order, so an index in this list tells
	// which type was registered earlier.
	std::vector<std::string> registered;
	for(const logEntry_t& e : tavLog.getMemoryLog())
		if(e.description.find("Registered Camera type '") != std::string::npos) registered.push_back(e.description);
	// Returns the index of a type's first message, or -1 if there is none. The quotes are part of
	// the search because "equirectangular" contains "angular"; without them one type's message
	// could pass for the other's.
	const auto position = [&](const std::string& type) {
		for(size_t i = 0; i < registered.size(); ++i)
			if(registered[i].find("'" + type + "'") != std::string::npos) return int(i);
		return -1;
	};
	for(const char* type : allTypes) EXPECT_GE(position(type), 0) << type;
	// A missing perspective would give -1 and pass this comparison, so it relies on the presence
	// check just above.
	EXPECT_LT(position("perspective"), position("architect")) << "one library registers both, in this order";
}

// Every ray a camera gives over its film is usable: finite, of unit length (within the fast
// sine's error), with clip distances that are numbers.
void expectUsableRays(const camera_t& cam, const std::string& what)
{
	// The axes must be of unit length and perpendicular in pairs; a degenerate view that slipped
	// through would show here as NaN or a zero length, and both fail EXPECT_NEAR.
	vector3d_t x, y, z;
	cam.getAxis(x, y, z);
	for(const vector3d_t& axis : {x, y, z}) EXPECT_NEAR(axis.length(), 1.f, 1e-5f) << what;
	EXPECT_NEAR(x * y, 0.f, 1e-5f) << what;
	EXPECT_NEAR(y * z, 0.f, 1e-5f) << what;
	EXPECT_NEAR(z * x, 0.f, 1e-5f) << what;
	const float w = float(cam.resX()), h = float(cam.resY());
	// Steps of 0.25 are exact in binary, so both loops reach 1 and include the film's far edges: 5
	// x 5 positions with 3 lens samples make 75 rays.
	for(float fx = 0; fx <= 1.f; fx += 0.25f)
		for(float fy = 0; fy <= 1.f; fy += 0.25f)
			for(const float lens : {0.f, 0.5f, 1.f})
			{
				// Starts at a value the check below rejects, so a camera that never writes the
				// weight fails.
				float wt = -1.f;
				const ray_t ray = cam.generateRay(fx * w, fy * h, lens, 1.f - lens, wt);
				EXPECT_TRUE(wt == 0.f || wt == 1.f) << what;
				EXPECT_TRUE(finite(ray.from)) << what;
				EXPECT_TRUE(finite(ray.dir)) << what << " at " << fx << ", " << fy;
				// Unit length is asked only of rays with weight 1; a ray of weight 0 still has to
				// be finite.
				if(wt == 1.f) { EXPECT_NEAR(ray.dir.length(), 1.f, fastSinTolerance) << what; }
				// Only NaN is refused for the clip distances. Infinity is allowed, and so are
				// negative values, which the default far clip has.
				EXPECT_FALSE(std::isnan(ray.tmin)) << what;
				EXPECT_FALSE(std::isnan(ray.tmax)) << what;
			}
}

// Each case spoils a parameter, makes the camera, and expects more log entries naming the key than
// before as well as usable rays. The three tables differ in which camera types they are run on.
TEST_F(CameraParameters, MalformedValuesWarnAndFallBack)
{
	struct case_t
	{
		const char* what;
		const char* key;  // the warning names it
		// The lambdas capture nothing, so they convert to this plain function pointer.
		void (*set)(paraMap_t&);
	};
	// These run on all four types. The up cases build on the default eye (0, 1, 0): the point (0,
	// 1, 0) leaves no direction at all, while with "to" at (0, 1, -4) the view runs along -z and
	// an up point at (0, 1, 7) lies exactly opposite, so it cannot define a roll.
	const case_t common[] = {
	    {"zero width", "\"resx\"", [](paraMap_t& p) { p["resx"] = 0; }},
	    {"negative height", "\"resy\"", [](paraMap_t& p) { p["resy"] = -200; }},
	    {"look-at point on the eye", "\"to\"", [](paraMap_t& p) { p["from"] = point3d_t(2, 2, 2); p["to"] = point3d_t(2, 2, 2); }},
	    {"up point on the eye", "\"up\"", [](paraMap_t& p) { p["up"] = point3d_t(0, 1, 0); }},
	    {"up point on the line of sight", "\"up\"", [](paraMap_t& p) { p["up"] = point3d_t(0, -3, 0); }},
	    {"up point behind on the line of sight, looking down z", "\"up\"",
	     [](paraMap_t& p) { p["to"] = point3d_t(0, 1, -4); p["up"] = point3d_t(0, 1, 7); }},
	    {"infinite eye", "\"from\"", [](paraMap_t& p) { p["from"] = point3d_t(INFINITY, 0, 0); }},
	    {"zero pixel aspect", "\"aspect_ratio\"", [](paraMap_t& p) { p["aspect_ratio"] = 0.f; }},
	    {"not-a-number pixel aspect", "\"aspect_ratio\"", [](paraMap_t& p) { p["aspect_ratio"] = std::nan(""); }},
	    {"negative near clip", "\"nearClip\"", [](paraMap_t& p) { p["nearClip"] = -2.f; }},
	    {"not-a-number far clip", "\"farClip\"", [](paraMap_t& p) { p["farClip"] = std::nan(""); }},
	};
	for(const char* type : allTypes)
		for(const case_t& c : common)
		{
			paraMap_t p;
			c.set(p);
			// The log keeps growing over the cases, so only the increase since this point counts
			// for the current camera.
			const int before = logCount(c.key);
			camera_t* cam = make(type, p);
			ASSERT_NE(cam, nullptr) << type << ": " << c.what;
			const std::string what = std::string(type) + ": " + c.what;
			EXPECT_GT(logCount(c.key), before) << what << " gives a warning naming " << c.key;
			EXPECT_GT(cam->resX(), 0) << what;
			EXPECT_GT(cam->resY(), 0) << what;
			EXPECT_GE(cam->getNearClip(), 0.f) << what;
			expectUsableRays(*cam, what);
		}

	// In single precision 1e-30 squared is 1e-60 and becomes 0, while 1e30 squared is 1e60 and
	// becomes infinite. The pixel aspect 1e17 would survive squaring alone, but times 2000 / 2 it
	// is 1e20, whose square exceeds the float maximum of about 3.4e38. The bad aperture cases also
	// set a focus distance, so that its absence is not a second fault.
	const case_t pinhole[] = {
	    {"zero focal distance", "\"focal\"", [](paraMap_t& p) { p["focal"] = 0.f; }},
	    {"negative focal distance", "\"focal\"", [](paraMap_t& p) { p["focal"] = -1.f; }},
	    {"infinite aperture", "\"aperture\"", [](paraMap_t& p) { p["aperture"] = double(INFINITY); p["dof_distance"] = 3.f; }},
	    {"aperture without a plane in focus", "\"dof_distance\"", [](paraMap_t& p) { p["aperture"] = 0.2f; }},
	    // Finite, but their squares overflow or underflow in the screen and lens vectors.
	    {"tiny focal distance", "\"focal\"", [](paraMap_t& p) { p["focal"] = 1e-30f; }},
	    {"tiny distance in focus", "\"dof_distance\"", [](paraMap_t& p) { p["aperture"] = 1e-30f; p["dof_distance"] = 1e-30f; }},
	    {"huge focal distance", "\"focal\"", [](paraMap_t& p) { p["focal"] = 1e30f; }},
	    {"huge aperture", "\"aperture\"", [](paraMap_t& p) { p["aperture"] = -1e30f; p["dof_distance"] = 3.f; }},
	    {"huge distance in focus", "\"dof_distance\"", [](paraMap_t& p) { p["aperture"] = 0.2f; p["dof_distance"] = 1e30f; }},
	    {"pixel aspect that makes a tall film too high", "\"aspect_ratio\"",
	     [](paraMap_t& p) { p["resx"] = 2; p["resy"] = 2000; p["aspect_ratio"] = 1e17f; }},
	    {"infinite polygon rotation", "\"bokeh_rotation\"",
	     [](paraMap_t& p) { p["aperture"] = 0.2f; p["dof_distance"] = 3.f; p["bokeh_type"] = std::string("pentagon"); p["bokeh_rotation"] = double(INFINITY); }},
	};
	for(const char* type : {"perspective", "architect"})
		for(const case_t& c : pinhole)
		{
			paraMap_t p;
			c.set(p);
			const int before = logCount(c.key);
			camera_t* cam = make(type, p);
			ASSERT_NE(cam, nullptr);
			const std::string what = std::string(type) + ": " + c.what;
			EXPECT_GT(logCount(c.key), before) << what;
			expectUsableRays(*cam, what);
		}

	const case_t angular[] = {
	    {"zero angle", "\"angle\"", [](paraMap_t& p) { p["angle"] = 0.f; }},
	    {"zero angle without a circle", "\"angle\"", [](paraMap_t& p) { p["angle"] = 0.f; p["circular"] = false; }},
	    {"negative rim angle", "\"max_angle\"", [](paraMap_t& p) { p["max_angle"] = -10.f; }},
	    {"rectilinear at its default angle", "\"angle\"", [](paraMap_t& p) { p["projection"] = std::string("rectilinear"); p["circular"] = false; }},
	};
	for(const case_t& c : angular)
	{
		paraMap_t p;
		c.set(p);
		const int before = logCount(c.key);
		camera_t* cam = make("angular", p);
		ASSERT_NE(cam, nullptr);
		EXPECT_GT(logCount(c.key), before) << c.what;
		expectUsableRays(*cam, c.what);
	}
}

// With "to" equal to "from" there is no viewing direction, so the fallback -y must appear as the z
// axis. The up point lies along +z from the eye, not parallel to that view, so it stays in use;
// the camera's y axis points opposite to it, hence (0, 0, -1).
TEST_F(CameraParameters, FallbackViewLooksDownMinusY)
{
	paraMap_t p;
	p["from"] = point3d_t(3, 4, 5);
	p["to"] = point3d_t(3, 4, 5);
	p["up"] = point3d_t(3, 4, 6);
	for(const char* type : allTypes)
	{
		camera_t* cam = make(type, p);
		ASSERT_NE(cam, nullptr);
		vector3d_t x, y, z;
		cam->getAxis(x, y, z);
		EXPECT_TRUE(near(z, {0, -1, 0}, 1e-6f)) << type;
		EXPECT_TRUE(near(y, {0, 0, -1}, 1e-6f)) << type << ": the up point still holds";
		// A tolerance of zero: the eye must be kept exactly, since only the direction is replaced.
		EXPECT_TRUE(near(cam->getPosition(), {3, 4, 5}, 0.f)) << type;
	}
}

TEST_F(CameraParameters, ValuesOfAnotherTypeKeepTheDefaults)
{
	// Typed lookups: a float resolution or an integer point is as good as absent, with no warning.
	paraMap_t p;
	// Each value has the wrong type for its key: a floating-point and a string resolution, an
	// integer for a point, and an integer for a float distance.
	p["resx"] = 640.0;
	p["resy"] = std::string("480");
	p["from"] = 5;
	p["farClip"] = 3;
	for(const char* type : allTypes)
	{
		// Cleared for each type, so the warning check at the end of the loop sees only this
		// camera's messages.
		tavLog.clearMemoryLog();
		camera_t* cam = make(type, p);
		ASSERT_NE(cam, nullptr);
		EXPECT_EQ(cam->resX(), 320) << type;
		EXPECT_EQ(cam->resY(), 200) << type;
		EXPECT_TRUE(near(cam->getPosition(), {0, 1, 0}, 0.f)) << type;
		// The default far clip is negative, so an accepted integer 3 would fail here.
		EXPECT_LT(cam->getFarClip(), 0.f) << type;
		for(const logEntry_t& e : tavLog.getMemoryLog()) EXPECT_NE(e.verbosityLevel, VL_WARNING) << e.description;
	}
}

} // namespace
} // namespace camtest
} // namespace tavrosa
