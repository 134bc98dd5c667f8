// The engine's libraries as a host with plug-ins of its own meets them: loaded at run time,
// reached only through the interface's C factory, and unloaded again.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/film/color_output.h"
#include "interface/tavros_interface.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace tavrosa;
namespace fs = std::filesystem;

namespace {

using factory_t = tavrosInterface_t* (*)();

#ifdef _WIN32
// A path as the system's own calls take it (the test's own conversion, not the engine's).
std::wstring native(const std::string& utf8)
{
	std::wstring w = fs::u8path(utf8).wstring();
	std::replace(w.begin(), w.end(), L'/', L'\\');
	return w;
}
// The library's own folder is searched first for what it imports, as an application that keeps
// the engine in a folder of its own loads it.
void* load(const std::string& path)
{
	return ::LoadLibraryExW(native(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
void unload(void* h) { ::FreeLibrary(static_cast<HMODULE>(h)); }
void* symbol(void* h, const char* name) { return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(h), name)); }
bool stillLoaded(const std::string& path) { return ::GetModuleHandleW(native(path).c_str()) != nullptr; }
#else
void* load(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void unload(void* h) { ::dlclose(h); }
void* symbol(void* h, const char* name) { return ::dlsym(h, name); }
#endif

// Counts the finished pixels; the engine's own outputs live in the core, which the host does
// not link.
class countingOutput_t : public colorOutput_t
{
public:
	bool putPixel(int, int, int, const renderPasses_t*, const std::vector<colorA_t>&, bool) override
	{
		++pixels;
		return true;
	}
	bool putPixel(int, int, int, const renderPasses_t*, int, const colorA_t&, bool) override { return true; }
	void flush(int, const renderPasses_t*) override {}
	void flushArea(int, int, int, int, int, const renderPasses_t*) override {}
	std::atomic<int> pixels{0};
};

constexpr int side = 16;

bool makeCamera(tavrosInterface_t& i, const char* type)
{
	i.paramsClearAll();
	i.paramsSetString("type", type);
	i.paramsSetPoint("from", 0, 0, 5);
	i.paramsSetPoint("to", 0, 0, 0);
	i.paramsSetPoint("up", 0, 1, 5);
	i.paramsSetInt("resx", side);
	i.paramsSetInt("resy", side);
	return i.createCamera("cam") != nullptr;
}

// A square of one colour in front of a camera, through the flat plug-in, on two render threads;
// the number of pixels the output received.
int renderASquare(tavrosInterface_t& i, const std::string& flatPlugin)
{
	i.loadPlugins(TAV_TEST_PLUGIN_DIR);  // the cameras
	i.loadPlugins(fs::path(flatPlugin).parent_path().string().c_str());
	if (!i.startScene(0)) return -1;
	i.paramsClearAll();
	i.paramsSetString("type", "flat");
	i.paramsSetColor("color", 0.25f, 0.5f, 0.75f, 1.f);
	const material_t* flat = i.createMaterial("flat");
	if (!flat || !i.startGeometry()) return -2;
	i.startTriMesh(i.getNextFreeID(), 4, 2, false, false, 0, 0);
	i.addVertex(-1, -1, 0);
	i.addVertex(1, -1, 0);
	i.addVertex(1, 1, 0);
	i.addVertex(-1, 1, 0);
	i.addTriangle(0, 1, 2, flat);
	i.addTriangle(0, 2, 3, flat);
	if (!i.endTriMesh() || !i.endGeometry()) return -3;
	if (!makeCamera(i, "perspective")) return -6;
	i.paramsClearAll();
	i.paramsSetString("type", "flat");
	if (!i.createIntegrator("surface")) return -4;
	i.paramsClearAll();
	i.paramsSetString("type", "clear");
	if (!i.createIntegrator("volume")) return -5;
	i.paramsClearAll();
	i.paramsSetString("camera_name", "cam");
	i.paramsSetString("integrator_name", "surface");
	i.paramsSetString("volintegrator_name", "volume");
	i.paramsSetInt("width", side);
	i.paramsSetInt("height", side);
	i.paramsSetInt("threads", 2);
	i.paramsSetString("filter_type", "box");
	countingOutput_t output;
	i.render(output);
	return output.pixels.load();
}

} // namespace

// Threads of the host render (one at a time: the engine's session and log are process-wide),
// each on two render threads, delete their interfaces and stay alive while the host unloads the
// interface and core libraries; they end afterwards, and nothing the engine left with them may
// call into the unloaded code.
TEST(UnloadThreads, HostThreadsEndAfterTheLibrariesAreGone)
{
	void* core = load(TAV_UNLOAD_CORE);
	void* library = load(TAV_UNLOAD_INTERFACE);
	ASSERT_NE(core, nullptr);
	ASSERT_NE(library, nullptr);
	auto getTavros = reinterpret_cast<factory_t>(symbol(library, "getTavros"));
	ASSERT_NE(getTavros, nullptr);

	constexpr int threads = 3;
	std::mutex m, oneRender;
	std::condition_variable cv;
	int rendered = 0;
	bool unloaded = false;
	std::vector<int> pixels(threads, 0);
	std::vector<std::thread> hosts;
	for (int t = 0; t < threads; ++t)
		hosts.emplace_back([&, t] {
			{
				std::lock_guard<std::mutex> turn(oneRender);
				std::unique_ptr<tavrosInterface_t> i(getTavros());
				if (i) pixels[t] = renderASquare(*i, TAV_UNLOAD_FLAT_PLUGIN);
			}
			std::unique_lock<std::mutex> lock(m);
			++rendered;
			cv.notify_all();
			cv.wait(lock, [&] { return unloaded; });
		});
	{
		std::unique_lock<std::mutex> lock(m);
		cv.wait(lock, [&] { return rendered == threads; });
	}
	unload(library);
	unload(core);
#ifdef _WIN32
	EXPECT_FALSE(stillLoaded(TAV_UNLOAD_INTERFACE));
	EXPECT_FALSE(stillLoaded(TAV_UNLOAD_CORE));
#endif
	{
		std::lock_guard<std::mutex> lock(m);
		unloaded = true;
	}
	cv.notify_all();
	for (std::thread& h : hosts) h.join();
	// Every pixel arrives at least once (the film may hand some over again when it finishes).
	for (int t = 0; t < threads; ++t) EXPECT_GE(pixels[t], side * side) << "thread " << t;
	std::printf("unload: %d threads rendered, the libraries were unloaded, then the threads ended\n", threads);
}

// A host that unloads the libraries while an interface is still alive (and never touches it
// again) leaves the interface's library loaded for what still runs in it: the console abort's
// watcher polls on, and the process ends cleanly.
TEST(UnloadThreads, UnloadingUnderALiveInterfaceKeepsItsLibrary)
{
	void* library = load(TAV_UNLOAD_INTERFACE);
	ASSERT_NE(library, nullptr);
	auto getTavros = reinterpret_cast<factory_t>(symbol(library, "getTavros"));
	ASSERT_NE(getTavros, nullptr);
	// Kept where the leak checker sees it: the host has let it go on purpose.
	static tavrosInterface_t* volatile alive = nullptr;
	alive = getTavros();
	ASSERT_NE(alive, nullptr);
	unload(library);
#ifdef _WIN32
	EXPECT_TRUE(stillLoaded(TAV_UNLOAD_INTERFACE));
#endif
	// Long enough for the watcher to wake several times in whatever is mapped there now.
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	std::printf("unload: the library stayed while its interface lived\n");
}

namespace {

// Copies the plain files of `from` (not its sub-folders) into `to`.
void copyFiles(const fs::path& from, const fs::path& to)
{
	fs::create_directories(to);
	for (const fs::directory_entry& e : fs::directory_iterator(from))
		if (e.is_regular_file()) fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
}

} // namespace

// The libraries, their runtime and the plug-ins copied under a folder whose name is not ASCII
// (Latin, CJK and Greek letters and spaces): every plug-in there loads, also one whose own
// library lies beside it.
TEST(UnloadThreads, PluginsLoadFromAFolderNamedBeyondAscii)
{
	const fs::path top = fs::temp_directory_path() / fs::u8path("tav_unload_Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac \xce\x94");
	std::error_code ec;
	fs::remove_all(top, ec);
	const fs::path bin = top / "bin", plugins = top / "plugins";
	copyFiles(fs::path(TAV_UNLOAD_INTERFACE).parent_path(), bin);
	copyFiles(fs::path(TAV_UNLOAD_CORE).parent_path(), bin);
	copyFiles(TAV_TEST_PLUGIN_DIR, plugins);
	copyFiles(TAV_UNLOAD_BESIDE_DIR, plugins);
	const fs::path interfaceCopy = bin / fs::path(TAV_UNLOAD_INTERFACE).filename();
	std::size_t pluginCount = 0;
	for (const fs::directory_entry& e : fs::directory_iterator(plugins)) pluginCount += e.is_regular_file();
	ASSERT_GT(pluginCount, 0u);

	void* library = load(interfaceCopy.u8string());
	ASSERT_NE(library, nullptr);
	auto getTavros = reinterpret_cast<factory_t>(symbol(library, "getTavros"));
	ASSERT_NE(getTavros, nullptr);
	{
		std::unique_ptr<tavrosInterface_t> i(getTavros());
		ASSERT_NE(i, nullptr);
		::testing::internal::CaptureStderr();
		i->loadPlugins(plugins.u8string().c_str());
		const std::string failures = ::testing::internal::GetCapturedStderr();
		EXPECT_EQ(failures.find("failed to open"), std::string::npos) << failures;
		ASSERT_TRUE(i->startScene(0));
		EXPECT_TRUE(makeCamera(*i, "perspective")) << "the camera plug-in did not load";
	}
	unload(library);
	std::printf("unload: the %zu files of the plug-in folder loaded from %s\n", pluginCount, top.u8string().c_str());
	fs::remove_all(top, ec);
}
