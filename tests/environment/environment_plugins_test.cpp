// Plug-in folder search and loading with real libraries: the probe plug-in, a library without
// registerPlugin, and files that are no libraries at all.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <random>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/film/color_output.h"
#include "core/film/image_film.h"
#include "core/foundation/params.h"
#include "core/foundation/session.h"
#include "core/geometry/scene.h"
#include "core/shading/camera.h"
#include "core/shading/integrator.h"
#include "tests/environment/environment_test_util.h"

using namespace tavrosa;
using namespace tavrosa::envtest;
namespace fs = std::filesystem;

namespace {

// The file names are built by literal concatenation, so the suffix macro must expand to a string
// literal.
const std::string probePlugin = std::string(TAV_TEST_PLUGIN_DIR) + "/env_probe_plugin" TAV_TEST_MODULE_SUFFIX;
const std::string plainLibrary = std::string(TAV_TEST_PLUGIN_DIR) + "/support/tav_probe_a" TAV_TEST_MODULE_SUFFIX;
const std::string throwingPlugin = std::string(TAV_TEST_PLUGIN_DIR) + "/support/tav_throwing_plugin" TAV_TEST_MODULE_SUFFIX;
const std::string throwingIntPlugin = std::string(TAV_TEST_PLUGIN_DIR) + "/support/tav_throwing_int_plugin" TAV_TEST_MODULE_SUFFIX;

// Gives the tests read access to the inherited list of loaded libraries. It overrides nothing, so
// every load in the tests runs the environment's own code.
class pluginEnvironment_t : public renderEnvironment_t
{
public:
	size_t libraryCount() const { return pluginLibraries.size(); }
	// The probe's exported counter, read through the environment's own handle.
	int probeCounter(const char* symbol)
	{
		// Both an empty list and a missing symbol give -1, which no expected count equals, so a
		// test fails on its comparison instead of calling a null pointer.
		if (pluginLibraries.empty()) return -1;
		// The symbol comes back without a type, and the cast takes it to be a function without
		// parameters that returns int. A probe export of another shape must not be read through
		// here.
		auto* f = reinterpret_cast<int (*)()>(pluginLibraries.back().getSymbol(symbol));
		return f ? f() : -1;
	}
};

// Makes a new folder under the test temp directory and returns its path, or an empty path after
// 100 failed attempts.
fs::path makeTempFolder(const std::string& stem)
{
	std::random_device entropy;
	for (int attempt = 0; attempt < 100; ++attempt)
	{
		const fs::path p = fs::path(::testing::TempDir()) / (stem + "_" + std::to_string(entropy()));
		std::error_code ec;
		// create_directory returns false for a folder that is already there, so a name is accepted
		// only when this call made it. That matters because TearDown deletes the whole tree.
		if (fs::create_directory(p, ec)) return p;
	}
	return fs::path();
}

// Writes the bytes as they are: binary mode keeps line ends unchanged, and the string's own length
// is used, so zero bytes inside it reach the file. The stream closes on return, before a loader
// can look at the file.
void writeFile(const fs::path& path, const std::string& content)
{
	std::ofstream out(path, std::ios::binary);
	out << content;
}

// Gives each test a new folder to fill and an empty memory log, and removes the folder afterwards.
class EnvironmentPlugins : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// A probe that was not built stops the test here with its path, instead of showing up
		// later as a puzzling load failure.
		ASSERT_TRUE(fs::exists(probePlugin)) << probePlugin;
		folder = makeTempFolder("tav_env_plugins");
		ASSERT_FALSE(folder.empty());
		tavLog.clearMemoryLog();
	}
	void TearDown() override
	{
		// The overload with an error code does not throw, so a file that cannot be removed does
		// not turn into a test failure.
		std::error_code ec;
		fs::remove_all(folder, ec);
	}
	// The probe plug-in among files that must all be skipped.
	void fillMixedFolder()
	{
		fs::copy_file(probePlugin, folder / "probe.so");
		ASSERT_TRUE(fs::exists(plainLibrary)) << plainLibrary;
		fs::copy_file(plainLibrary, folder / "plain.so");
		writeFile(folder / "notes.txt", "not a library\n");
		// The literal is split after \x7f because E and F are hex digits and would be read as part
		// of the escape. The result starts with the ELF magic but ends after 7 + 40 = 47 bytes, so
		// it looks like a library at the start and cannot be loaded.
		writeFile(folder / "broken.so", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(40, '\0'));
		writeFile(folder / "empty.so", "");
		// A directory with a library's extension: the name alone must not be enough to have it
		// opened.
		fs::create_directory(folder / "folder.so");
#ifndef _WIN32
		// Opening a pipe as a library would wait for a writer for ever.
		ASSERT_EQ(::mkfifo((folder / "pipe.so").c_str(), 0600), 0);
#endif
	}
	fs::path folder;
};

} // namespace

TEST_F(EnvironmentPlugins, OnlyLibrariesWithRegisterPluginStay)
{
	fillMixedFolder();
	pluginEnvironment_t env;
	// The result is true although most entries are skipped: it tells that the folder could be
	// searched, not that every file in it was loaded.
	EXPECT_TRUE(env.loadPlugins(folder.string()));
	EXPECT_EQ(env.libraryCount(), 1u);
	EXPECT_TRUE(logHas("Environment: Loading plugins ..."));
	EXPECT_TRUE(logHas("Environment: Registered Camera type 'probe_camera'"));
	EXPECT_TRUE(logHas("Environment: Registered ImageHandler type 'probe_image'"));
	// The extension is known because the plug-in registered its image handler, so this checks a
	// second table besides the factories.
	EXPECT_EQ(env.getImageFormatFromExtension("prb"), "probe_image");

	paraMap_t params;
	params["type"] = std::string("probe_camera");
	params["view_name"] = std::string("left");
	camera_t* cam = env.createCamera("cam", params);
	ASSERT_NE(cam, nullptr) << "the plug-in's factory is reachable";
	// The name given in the parameters comes back, so the map crossed into the plug-in's factory
	// and was read there.
	EXPECT_EQ(cam->get_view_name(), "left");

	// Loading the folder again calls registerPlugin again and keeps a second handle.
	EXPECT_TRUE(env.loadPlugins(folder.string()));
	EXPECT_EQ(env.libraryCount(), 2u);
	// Both handles lead to the same loaded image, so its counter goes on from 1 to 2 instead of
	// starting again. The one live object is the camera made above.
	EXPECT_EQ(env.probeCounter("envProbeRegisterCalls"), 2);
	EXPECT_EQ(env.probeCounter("envProbeLiveObjects"), 1);
}

TEST_F(EnvironmentPlugins, FolderThatCannotBeSearchedLoadsNothing)
{
	pluginEnvironment_t env;
	// A missing folder and an empty path take the same branch and give the same message, the
	// second with nothing between the quotes.
	for (const std::string& path : {(folder / "missing").string(), std::string()})
	{
		// Cleared for each path, so the line of the first one cannot satisfy the checks of the
		// second.
		tavLog.clearMemoryLog();
		EXPECT_FALSE(env.loadPlugins(path)) << "'" << path << "'";
		EXPECT_TRUE(logHas("Environment: Plugins folder '" + path + "' does not exist"));
		EXPECT_EQ(logLevel("Environment: Plugins folder"), VL_ERROR);
	}
	fs::copy_file(probePlugin, folder / "probe.so");
	tavLog.clearMemoryLog();
	EXPECT_FALSE(env.loadPlugins((folder / "probe.so").string())) << "a library is no folder";
	// A path that exists but is a file has a message of its own, apart from the one for a missing
	// folder.
	EXPECT_EQ(logLevel("' is a file, no plugins loaded"), VL_ERROR);
	EXPECT_EQ(env.libraryCount(), 0u);
	fs::remove(folder / "probe.so");
	EXPECT_TRUE(env.loadPlugins(folder.string())) << "an empty folder is searched and holds nothing";
	EXPECT_EQ(env.libraryCount(), 0u);
}

// A plug-in that throws out of registerPlugin after registering: the program goes on, and none of
// its factories stays to be called once its library is released.
TEST_F(EnvironmentPlugins, ThrowingPluginIsTakenBackWhole)
{
	struct case_t
	{
		const char* what;
		std::string library;
		std::string reason;
	} cases[] = {
	    {"std::exception", throwingPlugin, "(registration refused)"},
	    {"anything else", throwingIntPlugin, "(not a std::exception)"},
	};
	// The loop variable has to stay a reference into the array: &c - cases yields the index, 0 or
	// 1, which names the folder of the case.
	for (const case_t& c : cases)
	{
		ASSERT_TRUE(fs::exists(c.library)) << c.library;
		// The thrower first and the probe after it; then the thrower alone, once the probe's
		// "probe_camera" is registered.
		const fs::path base = folder / std::to_string(&c - cases);
		const fs::path first = base / "first";
		const fs::path alone = base / "alone";
		fs::create_directories(first);
		fs::create_directories(alone);
		// The names sort the thrower before the probe.
		fs::copy_file(c.library, first / "a_throwing.so");
		fs::copy_file(probePlugin, first / "b_probe.so");
		fs::copy_file(c.library, alone / "throwing.so");

		pluginEnvironment_t env;
		// Declared outside the macro so that the result can still be checked after EXPECT_NO_THROW
		// has run the call.
		bool loaded = false;
		EXPECT_NO_THROW(loaded = env.loadPlugins(first.string())) << c.what;
		EXPECT_TRUE(loaded) << c.what;
		// Written as plain text because the message has two slashes here, where joining with
		// fs::path would put one.
		const std::string file = first.string() + "//a_throwing.so";
		EXPECT_EQ(logCount("Environment: Plugin '" + file + "' threw an exception while registering " + c.reason), 1)
		    << c.what;
		EXPECT_EQ(logLevel("threw an exception while registering"), VL_ERROR) << c.what;
		// One handle is left, the probe's, so back() in probeCounter reads the probe and not the
		// thrower.
		EXPECT_EQ(env.libraryCount(), 1u) << c.what << ": the next file of the folder is loaded";
		EXPECT_EQ(env.probeCounter("envProbeRegisterCalls"), 1) << c.what;

		// This time the thrower meets a "probe_camera" that is already registered, so taking it
		// back must restore the earlier factory as well as remove the new ones.
		EXPECT_NO_THROW(loaded = env.loadPlugins(alone.string())) << c.what;
		EXPECT_EQ(env.libraryCount(), 1u) << c.what;

		// Its own types are gone, and the factory it replaced is the probe's again.
		paraMap_t light;
		light["type"] = std::string("throwing_light");
		EXPECT_EQ(env.createLight("l", light), nullptr) << c.what;
		EXPECT_TRUE(logHas("Don't know how to create Light of type 'throwing_light'")) << c.what;
		// An empty string is the answer for an extension or format that no handler is registered
		// for.
		EXPECT_EQ(env.getImageFormatFromExtension("thr"), "") << c.what;
		EXPECT_EQ(env.getImageFullNameFromFormat("throwing_image"), "") << c.what;
		paraMap_t cam;
		cam["type"] = std::string("probe_camera");
		cam["view_name"] = std::string("left");
		camera_t* made = env.createCamera("cam", cam);
		ASSERT_NE(made, nullptr) << c.what;
		EXPECT_EQ(made->get_view_name(), "left") << c.what;
		// The log would otherwise carry this case's lines into the next one.
		tavLog.clearMemoryLog();
	}
}

// Paths that are not UTF-8 name nothing the engine can open on every system: refused or skipped,
// with a line saying so, never an exception out of the engine.
TEST_F(EnvironmentPlugins, PathsThatAreNotUtf8)
{
	// Neither byte can occur anywhere in valid UTF-8.
	const std::string bad = "\xff\xfe";
	pluginEnvironment_t env;
	// Starts as true, so the false below must come from the call and not from the initial value.
	bool loaded = true;
	EXPECT_NO_THROW(loaded = env.loadPlugins(folder.string() + "/" + bad));
	EXPECT_FALSE(loaded);
	EXPECT_EQ(logLevel("is not a valid UTF-8 path, no plugins loaded"), VL_ERROR);
	// The folder message spells the bad bytes as readable escapes, while the search message
	// further down carries them unchanged.
	EXPECT_TRUE(logHas("Plugins folder '" + folder.string() + "/\\xFF\\xFE'"));

	// getPluginPath writes the folder it finds into its argument, so it needs a variable and
	// cannot take the constant.
	std::string path = bad;
	EXPECT_NO_THROW(env.getPluginPath(path));
	EXPECT_TRUE(logHas("Plugins path NOT found in '" + bad + "'"));

#ifdef _WIN32
	// The skip returns from the test, so the copy under a bad name below is not attempted on
	// Windows.
	GTEST_SKIP() << "file names are UTF-16 here, every one converts";
#endif
	fs::copy_file(probePlugin, folder / (bad + ".so"));
	fs::copy_file(probePlugin, folder / "probe.so");
	tavLog.clearMemoryLog();
	EXPECT_TRUE(env.loadPlugins(folder.string()));
	EXPECT_EQ(env.libraryCount(), 1u) << "the probe under its UTF-8 name only";
	EXPECT_EQ(logCount("Environment: Skipped the file '\\xFF\\xFE.so' in '" + folder.string() +
	                   "': its name is not valid UTF-8"),
	          1);
	// A bad file name is a warning and the search goes on, whereas a bad folder path is an error
	// that ends the load.
	EXPECT_EQ(logLevel("its name is not valid UTF-8"), VL_WARNING);
}

TEST_F(EnvironmentPlugins, ObjectsGoBeforeTheirLibrary)
{
	fs::copy_file(probePlugin, folder / "probe.so");
	{
		// The inner scope ends the environment's life before the log is read, so the lines of its
		// destructor can be checked.
		pluginEnvironment_t env;
		ASSERT_TRUE(env.loadPlugins(folder.string()));
		ASSERT_EQ(env.libraryCount(), 1u);
		const char* const kinds[] = {"probe_light",   "probe_material", "probe_camera",         "probe_background",
		                             "probe_surface", "probe_volume",   "probe_texture",        "probe_node",
		                             "probe_region",  "probe_image",    "probe_volume_handler"};
		std::list<paraMap_t> nodes;
		for (const char* k : kinds)
		{
			paraMap_t p;
			p["type"] = std::string(k);
			const std::string type = k;
			bool made = false;
			// Each kind has its own create function, except that both integrators share one. The
			// last branch takes whatever is left, here "probe_image", so a kind added to the list
			// needs a branch of its own.
			if (type == "probe_light") made = env.createLight("l", p) != nullptr;
			else if (type == "probe_material") made = env.createMaterial("m", p, nodes) != nullptr;
			else if (type == "probe_camera") made = env.createCamera("c", p) != nullptr;
			else if (type == "probe_background") made = env.createBackground("b", p) != nullptr;
			else if (type == "probe_surface") made = env.createIntegrator("s", p) != nullptr;
			else if (type == "probe_volume") made = env.createIntegrator("v", p) != nullptr;
			else if (type == "probe_texture") made = env.createTexture("t", p) != nullptr;
			else if (type == "probe_node") made = env.createShaderNode("n", p) != nullptr;
			else if (type == "probe_region") made = env.createVolumeRegion("r", p) != nullptr;
			else if (type == "probe_volume_handler") made = env.createVolumeH("h", p) != nullptr;
			else made = env.createImageHandler("i", p, true) != nullptr;
			EXPECT_TRUE(made) << type;
		}
		// One object for each of the 11 kinds is alive in the plug-in.
		EXPECT_EQ(env.probeCounter("envProbeLiveObjects"), 11);

		// clearAll deletes the objects but the shader node, and keeps the library and its factories.
		env.clearAll();
		// Of the 11 objects 10 are deleted and the shader node stays.
		EXPECT_EQ(env.probeCounter("envProbeLiveObjects"), 1);
		EXPECT_EQ(logCount("EnvProbe: deleted"), 10);
		EXPECT_FALSE(logHas("EnvProbe: deleted shader node"));
		EXPECT_NE(env.getShaderNode("n"), nullptr);
		EXPECT_NE(env.getShaderNodeFactory("probe_node"), nullptr);
		EXPECT_FALSE(logHas("EnvProbe: unloaded"));
		paraMap_t p;
		p["type"] = std::string("probe_light");
		EXPECT_NE(env.createLight("l", p), nullptr) << "the name is free again and the type still known";
		p["type"] = std::string("probe_background");
		EXPECT_NE(env.createBackground("b", p), nullptr);
		// From here on the log holds what the destructor writes and nothing of the deletions by
		// clearAll.
		tavLog.clearMemoryLog();
	}
	// The destructor deleted the two new objects and the shader node, and only then released the
	// library.
	const std::vector<std::string> lines = logTexts();
	int deleted = 0;
	// The index of the unload line, or -1 while none has been seen. The log keeps the order of
	// events, so a deletion found after it is set came too late.
	int unloadedAt = -1;
	for (size_t i = 0; i < lines.size(); ++i)
	{
		if (lines[i].find("EnvProbe: deleted") != std::string::npos)
		{
			++deleted;
			EXPECT_EQ(unloadedAt, -1) << "an object deleted after its library was released";
		}
		if (lines[i].find("EnvProbe: unloaded") != std::string::npos) unloadedAt = static_cast<int>(i);
	}
	// The light and the background made after clearAll, and the shader node that outlived it.
	EXPECT_EQ(deleted, 3);
	EXPECT_EQ(logCount("EnvProbe: deleted shader node"), 1);
	EXPECT_NE(unloadedAt, -1) << "the library is released with the environment";
}

TEST_F(EnvironmentPlugins, PluginPathSearchOrder)
{
	// The session is shared by the whole test program, so its path is kept here and put back at
	// the end.
	const std::string savedBase = session.getPathTavrosaXml();
	const fs::path base = folder / "bin";
	// "bin" must exist, or the path through "bin/.." to the lib folder would not resolve on POSIX
	// systems.
	fs::create_directories(base);
	const std::string given = (folder / "given").string();
	// Joined as text because the result is compared as a string, with the trailing slash and the
	// ".." left in.
	const std::string first = base.string() + "/tavrosa-plugins/";
	const std::string second = base.string() + "/../lib/tavrosa-plugins/";
	const std::string fallback = renderEnvironment_t::defaultPluginPath();
	EXPECT_EQ(fallback, TAV_TEST_PLUGIN_DIR);

	// One state of the disk and the answer expected for it. The rejected folders are listed in the
	// order they are tried: with only the lib folder present, the given and the session folder are
	// reported missing before the third is found.
	struct Case
	{
		const char* what;
		bool makeGiven, makeFirst, makeSecond;
		std::string path;
		std::string expect;
		std::vector<std::string> rejected;
	} cases[] = {
	    {"given folder exists", true, true, true, given, given, {}},
	    {"session folder", false, true, true, given, first, {given}},
	    {"session lib folder", false, false, true, given, second, {given, first}},
	    {"build folder", false, false, false, given, fallback, {given, first, second}},
	    {"empty given path is skipped quietly", false, true, false, "", first, {}},
	};
	pluginEnvironment_t env;
	session.setPathTavrosaXml(base.string());
	for (const Case& c : cases)
	{
		std::error_code ec;
		// Every case starts with none of the three candidates on disk, whatever the one before it
		// created.
		fs::remove_all(folder / "given", ec);
		fs::remove_all(base / "tavrosa-plugins", ec);
		fs::remove_all(folder / "lib", ec);
		if (c.makeGiven) fs::create_directories(given);
		if (c.makeFirst) fs::create_directories(first);
		// The same folder as the second candidate, since "bin/../lib" leads to "lib" beside "bin".
		if (c.makeSecond) fs::create_directories(folder / "lib" / "tavrosa-plugins");

		tavLog.clearMemoryLog();
		std::string path = c.path;
		EXPECT_TRUE(env.getPluginPath(path)) << c.what;
		EXPECT_EQ(path, c.expect) << c.what;
		EXPECT_TRUE(logHas("Environment: Plugins path found: '" + c.expect + "'")) << c.what;
		EXPECT_EQ(logCount("Plugins path NOT found"), static_cast<int>(c.rejected.size())) << c.what;
		const std::vector<std::string> lines = logTexts();
		// Lines are compared by position: the log was just cleared, and the rejections come before
		// the line for the folder found. The size check keeps a short log from being read past its
		// end.
		for (size_t i = 0; i < c.rejected.size() && i < lines.size(); ++i)
			EXPECT_EQ(lines[i], "Environment: Plugins path NOT found in '" + c.rejected[i] + "'\n") << c.what;
	}

	// Without a base path the session candidates would be folders at the root: never taken.
	session.setPathTavrosaXml("");
	tavLog.clearMemoryLog();
	// The last case left the given folder deleted, so the search runs on to the fallback.
	std::string path = given;
	EXPECT_TRUE(env.getPluginPath(path));
	EXPECT_EQ(path, fallback);
	EXPECT_TRUE(logHas("Plugins path NOT found in '/tavrosa-plugins/'"));
	EXPECT_TRUE(logHas("Plugins path NOT found in '/../lib/tavrosa-plugins/'"));
	session.setPathTavrosaXml(savedBase);
}

namespace {

// Accepts every pixel and drops it, for a set-up that needs an output but renders nothing.
struct nullOutput_t : colorOutput_t
{
	bool putPixel(int, int, int, const renderPasses_t*, const std::vector<colorA_t>&, bool) override { return true; }
	bool putPixel(int, int, int, const renderPasses_t*, int, const colorA_t&, bool) override { return true; }
	void flush(int, const renderPasses_t*) override {}
	void flushArea(int, int, int, int, int, const renderPasses_t*) override {}
};

} // namespace

TEST_F(EnvironmentPlugins, IntegratorsOfAPluginAreRecognisedByKind)
{
	fs::copy_file(probePlugin, folder / "probe.so");
	pluginEnvironment_t env;
	ASSERT_TRUE(env.loadPlugins(folder.string()));
	paraMap_t s, v;
	s["type"] = std::string("probe_surface");
	v["type"] = std::string("probe_volume");
	ASSERT_NE(env.createIntegrator("direct", s), nullptr);
	ASSERT_NE(env.createIntegrator("fog", v), nullptr);

	scene_t scene(&env);
	nullOutput_t out;
	paraMap_t render;
	// No camera of this name is created: the set-up asks for the name and succeeds without the
	// object.
	render["camera_name"] = std::string("cam");
	render["integrator_name"] = std::string("direct");
	render["volintegrator_name"] = std::string("fog");
	ASSERT_TRUE(env.setupScene(scene, render, out, nullptr));
	// The set-up leaves the film to its caller. Declared after the scene and the output, it is
	// deleted before them.
	std::unique_ptr<imageFilm_t> film(scene.getImageFilm());
	// Both sides are compared as pointers to the common base class.
	EXPECT_EQ(static_cast<integrator_t*>(scene.getSurfIntegrator()), env.getIntegrator("direct"));
	EXPECT_EQ(static_cast<integrator_t*>(scene.volIntegrator), env.getIntegrator("fog"));

	render["integrator_name"] = std::string("fog");
	// The name exists but belongs to a volume integrator, so the set-up must tell the kinds apart
	// for classes that live in a plug-in too.
	EXPECT_FALSE(env.setupScene(scene, render, out, nullptr));
}
