/*
 * Checks how tavrosa::dynamicLoadedLibrary_t opens a library, looks up symbols, shares one library
 * between copies and unloads it with the last of them. Calling tavProbeValue gives 11 from probe A
 * and 22 from probe B, so the number tells which library a handle holds. The fixture requires both
 * probes to be unloaded before and after each test, because load state belongs to the whole
 * process and would carry over into the next test.
 */
#include "core/foundation/dynamic_library.h"

#include <gtest/gtest.h>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using tavrosa::dynamicLoadedLibrary_t;

namespace {

const std::string probeA = TAV_TEST_PLUGIN_DIR "/support/tav_probe_a" TAV_TEST_MODULE_SUFFIX;
const std::string probeB = TAV_TEST_PLUGIN_DIR "/support/tav_probe_b" TAV_TEST_MODULE_SUFFIX;

// Whether the process still has the library loaded (asks without loading it).
bool loaded(const std::string& path) {
#ifdef _WIN32
    std::string native = path;
    std::replace(native.begin(), native.end(), '/', '\\');
    return ::GetModuleHandleA(native.c_str()) != nullptr;
#else
    // RTLD_NOLOAD yields a handle only when the library is already resident, but that handle
    // counts as a reference. Without the dlclose below, merely asking would keep the library
    // loaded.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return h != nullptr;
#endif
}

int probeValue(dynamicLoadedLibrary_t& lib) {
    auto fn = reinterpret_cast<int (*)()>(lib.getSymbol("tavProbeValue"));
    return fn ? fn() : -1;
}

class DynamicLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(loaded(probeA));
        ASSERT_FALSE(loaded(probeB));
    }
    void TearDown() override {
        EXPECT_FALSE(loaded(probeA));
        EXPECT_FALSE(loaded(probeB));
    }
};

} // namespace

TEST_F(DynamicLibrary, MissingLibraryPrintsOneLine) {
    ::testing::internal::CaptureStderr();
    {
        dynamicLoadedLibrary_t lib("/nonexistent/tav_nothing.so");
        EXPECT_FALSE(lib.isOpen());
        EXPECT_EQ(lib.getSymbol("tavProbeValue"), nullptr); // closed: no line
        dynamicLoadedLibrary_t copy(lib);
        EXPECT_FALSE(copy.isOpen());
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string prefix = "failed to open /nonexistent/tav_nothing.so, LoadLibrary error: ";
    // A mismatch ends the test here, so the text is known to be long enough for back() and size()
    // - 2 below.
    ASSERT_EQ(err.compare(0, prefix.size(), prefix), 0) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(err[err.size() - 2], ')');
}

TEST_F(DynamicLibrary, CopiesShareAndLastOneReleases) {
    // The owners live on the heap so that the test can choose the order they die in: first, third,
    // then second.
    auto* first = new dynamicLoadedLibrary_t(probeA);
    ASSERT_TRUE(first->isOpen());
    EXPECT_EQ(probeValue(*first), 11);
    auto* second = new dynamicLoadedLibrary_t(*first);
    auto* third = new dynamicLoadedLibrary_t();
    *third = *second;
    *third = *third; // self-assignment changes nothing
    delete first;
    EXPECT_TRUE(loaded(probeA));
    delete third;
    EXPECT_TRUE(loaded(probeA));
    EXPECT_EQ(probeValue(*second), 11);
    delete second;
    EXPECT_FALSE(loaded(probeA));
}

TEST_F(DynamicLibrary, AssignmentReleasesTheLastReferenceItDrops) {
    dynamicLoadedLibrary_t a(probeA);
    {
        dynamicLoadedLibrary_t b(probeB);
        ASSERT_TRUE(a.isOpen() && b.isOpen());
        a = b; // a held the last reference to probe A
        EXPECT_FALSE(loaded(probeA));
        EXPECT_EQ(probeValue(a), 22);
    }
    // b is gone, so a holds the last reference to probe B. TearDown runs after a is destroyed and
    // confirms the unload.
    EXPECT_TRUE(loaded(probeB));
    a = dynamicLoadedLibrary_t(); // assigning a closed handle closes it
    EXPECT_FALSE(a.isOpen());
}

TEST_F(DynamicLibrary, MissingSymbolPrintsOneLineAndStaysOpen) {
    dynamicLoadedLibrary_t lib(probeA);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(lib.getSymbol("registerPlugin"), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("GetProcAddress error: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(lib.isOpen());
    EXPECT_EQ(probeValue(lib), 11);
}
