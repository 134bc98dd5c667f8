// Installs the build into a fresh prefix and uses it as an application and a plug-in author
// would: the layout holds what they need, and a program and a plug-in configured, built and run
// out of tree against that prefix alone render an image through the installed engine.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path work = TAV_INSTALL_WORK_DIR;
const fs::path prefix = work / "prefix";
const fs::path libdir = prefix / TAV_LIBDIR;
const std::string major = TAV_VERSION_MAJOR;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string readFile(const fs::path& p)
{
	std::ifstream in(p);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// Runs a shell command with its output in work/<step>.log; on failure the log is the message.
::testing::AssertionResult run(const std::string& step, const std::string& command)
{
	const fs::path log = work / (step + ".log");
	const int status = std::system((command + " > " + quoted(log) + " 2>&1").c_str());
	if (status == 0) return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << step << " failed (status " << status << "): " << command << "\n"
	                                     << readFile(log);
}

} // namespace

TEST(Install, ApplicationAndPluginBuildAndRunAgainstThePrefixAlone)
{
	std::error_code ec;
	fs::remove_all(work, ec);
	ASSERT_TRUE(fs::create_directories(work)) << work;
	ASSERT_TRUE(run("install", std::string(TAV_CMAKE_COMMAND) + " --install " + quoted(TAV_BUILD_DIR) + " --prefix " +
	                               quoted(prefix)));

	const std::string core = "libtavrosa_v3_core.so", iface = "libtavrosa_v3_plugin.so";
	const fs::path plugins = libdir / "tavrosa-plugins";
	std::vector<fs::path> expected = {
	    libdir / (core + "." + major),  // the name that applications record
	    libdir / (iface + "." + major),
	    libdir / core,  // the name that linkers look for
	    libdir / iface,
	    prefix / "include/tavrosa/core/geometry/scene.h",
	    prefix / "include/tavrosa/interface/tavros_interface.h",
	    prefix / "include/tavrosa/plugins/plugin_export.h",
	    libdir / "cmake/Tavrosa/TavrosaConfig.cmake",
	    libdir / "cmake/Tavrosa/TavrosaConfigVersion.cmake",
	    libdir / "pkgconfig/tavrosa.pc",
	    libdir / "pkgconfig/tavrosa-core.pc",
	};
	std::stringstream programs(TAV_INSTALLED_PROGRAMS);
	for (std::string name; std::getline(programs, name, ',');) expected.push_back(prefix / "bin" / name);
	for (const fs::path& p : expected) EXPECT_TRUE(fs::exists(p)) << p << " is not installed";
	// The plug-in folder holds the engine's plug-ins and nothing else (no test plug-ins).
	std::set<std::string> found;
	for (const auto& entry : fs::directory_iterator(plugins, ec)) found.insert(entry.path().filename().string());
	EXPECT_EQ(found, (std::set<std::string>{"Horizon2.so", "fisheyeLens.so", "panoramaLens.so", "pinholeLens.so",
	                                          "skyfill.so"}));

	// Configured with the prefix as the only place to look; pkg-config likewise.
	const fs::path build = work / "consumer";
	const std::string configure =
	    "env CMAKE_PREFIX_PATH= PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR=" + quoted(libdir / "pkgconfig") + " " + TAV_CMAKE_COMMAND + " -S " +
	    quoted(TAV_CONSUMER_SOURCE_DIR) + " -B " + quoted(build) + " -G '" + TAV_CMAKE_GENERATOR + "'" +
	    " -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=" + quoted(TAV_CXX_COMPILER) + " '-DCMAKE_CXX_FLAGS=" +
	    TAV_CONSUMER_CXX_FLAGS + "' -DCMAKE_PREFIX_PATH=" + quoted(prefix) +
	    " -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"
	    " -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF";
	ASSERT_TRUE(run("configure", configure));
	ASSERT_TRUE(run("build", std::string(TAV_CMAKE_COMMAND) + " --build " + quoted(build) + " -j 2"));
	EXPECT_TRUE(run("render", quoted(build / "render_app") + " " + quoted(plugins) + " " + quoted(build / "plugins")));

	// Without its plug-in folder the installation loads no plug-in at all: it never falls back to
	// the build tree's folder (full of test plug-ins), and says where it looked.
	fs::remove_all(plugins, ec);
	ASSERT_FALSE(fs::exists(plugins));
	EXPECT_TRUE(run("search", quoted(build / "render_app") + " --search " + quoted(plugins)));
	const std::string searchLog = readFile(work / "search.log");
	const std::string buildPlugins = std::string(TAV_BUILD_DIR) + "/plugins";
	EXPECT_EQ(searchLog.find(buildPlugins), std::string::npos) << searchLog;
	EXPECT_NE(searchLog.find("Plugins path NOT found in '" + fs::canonical(libdir).string() + "/tavrosa-plugins'"),
	          std::string::npos)
	    << searchLog;
	EXPECT_EQ(searchLog.find("Plugins path found"), std::string::npos) << searchLog;

	if (!HasFailure()) fs::remove_all(work, ec);
}
