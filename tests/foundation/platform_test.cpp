#include "core/foundation/platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <thread>

#include "tests/common/temp_folder.h"

using namespace tavrosa;
using tavrosa::test::nativePath;

TEST(Platform, ProcessorCountIsPositive) { EXPECT_GE(platform::processorCount(), 1); }

namespace {

bool writeThroughPlatform(const std::string& path, const std::string& bytes)
{
    std::FILE* f = platform::openFile(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (std::fclose(f) == 0) && ok;
}

std::string readThroughPlatform(const std::string& path)
{
    std::string bytes;
    if (std::FILE* f = platform::openFile(path, "rb")) {
        char buffer[64];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

} // namespace

// Names beyond ASCII reach the system as the same letters (the test's own calls, which name files
// by the standard library's path type, see them), and come back unchanged from a listing.
TEST(Platform, Utf8NamesRoundTripThroughOpenRenameListAndRemove) {
    struct names_t { const char* first; const char* second; };
    const names_t cases[] = {
        {"a.txt", "b.txt"},
        {"Gr\xc3\xbc\xc3\x9f" "e.txt", "\xc3\x9cn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9 \xe2\x82\xac.bin"},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.dat", "\xd1\x91\xf0\x9f\x8e\xa8.x"},  // CJK; Cyrillic and U+1F3A8
    };
    for (const names_t& c : cases) {
        SCOPED_TRACE(c.second);
        tavrosa::test::tempFolder_t folder("tav_platform");
        ASSERT_FALSE(folder.path().empty());
        const std::string dir = folder.utf8();
        const std::string first = dir + "/" + c.first, second = dir + "/" + c.second;

        ASSERT_TRUE(writeThroughPlatform(first, "x"));
        EXPECT_TRUE(std::filesystem::is_regular_file(nativePath(first)));
        EXPECT_TRUE(platform::fileExists(first, true));
        ASSERT_TRUE(platform::renameFile(first, second));
        EXPECT_FALSE(platform::fileExists(first, false));
        EXPECT_TRUE(std::filesystem::is_regular_file(nativePath(second)));
        EXPECT_EQ(readThroughPlatform(second), "x");

        std::vector<std::string> names;
        ASSERT_TRUE(platform::listDirectory(dir, false, names));
        EXPECT_EQ(names, std::vector<std::string>{c.second});

        EXPECT_TRUE(platform::removeFile(second));
        EXPECT_FALSE(platform::fileExists(second, false));
        EXPECT_FALSE(std::filesystem::exists(nativePath(second)));
    }
}

TEST(Platform, RenameReplacesAnExistingFile) {
    tavrosa::test::tempFolder_t folder("tav_platform");
    ASSERT_FALSE(folder.path().empty());
    const std::string from = folder.utf8() + "/new.bin", to = folder.utf8() + "/old.bin";
    ASSERT_TRUE(writeThroughPlatform(from, "new"));
    ASSERT_TRUE(writeThroughPlatform(to, "old"));
    ASSERT_TRUE(platform::renameFile(from, to));
    EXPECT_EQ(readThroughPlatform(to), "new");
    EXPECT_FALSE(platform::fileExists(from, false));
}

TEST(Platform, ListingSeparatesFilesFromFolders) {
    tavrosa::test::tempFolder_t folder("tav_platform");
    ASSERT_FALSE(folder.path().empty());
    const std::string dir = folder.utf8();
    ASSERT_TRUE(writeThroughPlatform(dir + "/z.txt", "1"));
    ASSERT_TRUE(writeThroughPlatform(dir + "/a.txt", "2"));
    ASSERT_TRUE(std::filesystem::create_directory(nativePath(dir + "/m\xc3\xa4pp")));

    std::vector<std::string> files, folders;
    ASSERT_TRUE(platform::listDirectory(dir, false, files));
    ASSERT_TRUE(platform::listDirectory(dir, true, folders));
    EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "z.txt"}));
    EXPECT_EQ(folders, std::vector<std::string>{"m\xc3\xa4pp"});
    EXPECT_TRUE(platform::fileExists(dir + "/m\xc3\xa4pp", false));
    EXPECT_FALSE(platform::fileExists(dir + "/m\xc3\xa4pp", true));

    std::vector<std::string> none;
    EXPECT_FALSE(platform::listDirectory(dir + "/missing", false, none));
    EXPECT_FALSE(platform::listDirectory(dir + "/a.txt", false, none));
    EXPECT_TRUE(none.empty());
}

TEST(Platform, MissingLibraryGivesReasonAndCode) {
    std::string error;
    int code = 0;
    EXPECT_EQ(platform::openLibrary("/nonexistent/libnothing" TAV_TEST_MODULE_SUFFIX, error, &code), nullptr);
    EXPECT_FALSE(error.empty());
    // One line: the caller puts the code after the text.
    EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
#ifdef _WIN32
    EXPECT_EQ(code, 126) << "ERROR_MOD_NOT_FOUND";
    // The system's own text for the code, not the stand-in for a code without one.
    EXPECT_NE(error, "unknown error");
#endif
}

#ifdef _WIN32
// Where the system names files in UTF-16, a path that is not valid UTF-8 names no file: every
// call fails as for a missing file (the library loader with a reason), none throws.
TEST(Platform, PathsThatAreNotUtf8FailWithoutThrowing) {
    tavrosa::test::tempFolder_t folder("tav_platform");
    ASSERT_FALSE(folder.path().empty());
    const std::string good = folder.utf8() + "/good.txt";
    ASSERT_TRUE(writeThroughPlatform(good, "x"));
    const std::string bad[] = {folder.utf8() + "/\xff.txt", folder.utf8() + "/cut\xe6\x97", "\xc0\xaf"};
    const auto everyCallFails = [&](const std::string& path) {
        EXPECT_EQ(platform::openFile(path, "wb"), nullptr);
        EXPECT_FALSE(platform::fileExists(path, false));
        EXPECT_FALSE(platform::renameFile(good, path));
        EXPECT_FALSE(platform::renameFile(path, good));
        EXPECT_FALSE(platform::removeFile(path));
        std::vector<std::string> names;
        EXPECT_FALSE(platform::listDirectory(path, false, names));
        std::string error;
        int code = 0;
        EXPECT_EQ(platform::openLibrary(path, error, &code), nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_NE(code, 0);
    };
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        EXPECT_NO_THROW(everyCallFails(path));
    }
    EXPECT_EQ(readThroughPlatform(good), "x");
}
#endif

TEST(Platform, LargeArrayRefusesSizesThatCannotBeRounded) {
    // A size that wraps when rounded up to whole large pages must not come back as a small block.
    const std::size_t sizes[] = {std::numeric_limits<std::size_t>::max(),
                                 std::numeric_limits<std::size_t>::max() - (std::size_t(1) << 20)};
    for (std::size_t bytes : sizes) EXPECT_THROW(platform::allocLargeArray(bytes), std::bad_alloc) << bytes;
    void* p = platform::allocLargeArray(std::size_t(3) << 20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    platform::freeLargeArray(p);
}

namespace {
std::atomic<int> slotCleanUps{0};
std::atomic<void*> slotCleanedValue{nullptr};
void countSlotCleanUp(void* value)
{
    slotCleanedValue.store(value);
    ++slotCleanUps;
}
} // namespace

// The clean-up of a per-thread slot runs on each thread that ends holding a value, once, with that
// value; threads that never set one are left alone.
TEST(PlatformThreads, SlotCleanUpRunsOnceWhenAThreadEnds) {
    static const int slot = platform::createThreadSlot(countSlotCleanUp);
    ASSERT_GE(slot, 0);
    int marker = 0;
    std::thread([&] {
        EXPECT_EQ(platform::threadSlotValue(slot), nullptr);
        platform::setThreadSlotValue(slot, &marker);
        EXPECT_EQ(platform::threadSlotValue(slot), &marker);
    }).join();
    EXPECT_EQ(slotCleanUps.load(), 1);
    EXPECT_EQ(slotCleanedValue.load(), &marker);
    std::thread([] {}).join();
    EXPECT_EQ(slotCleanUps.load(), 1);
    EXPECT_EQ(platform::threadSlotValue(slot), nullptr) << "each thread has its own value";
    EXPECT_EQ(platform::createThreadSlot(nullptr), -1);
}

#ifndef _WIN32
namespace {
extern "C" void applicationInterrupt(int) {}

void (*currentInterruptHandler())(int) {
    struct sigaction now;
    ::sigaction(SIGINT, nullptr, &now);
    return now.sa_handler;
}
} // namespace

// An application's own SIGINT handler is given back when the engine's handler goes, instead of
// the default action (which would end the application at its next Ctrl-C).
TEST(Platform, RemovingTheInterruptHandlerGivesBackTheOneFound) {
    void (*const found)(int) = std::signal(SIGINT, applicationInterrupt);
    platform::setInterruptHandler([] {});
    EXPECT_NE(currentInterruptHandler(), applicationInterrupt);
    platform::setInterruptHandler([] {});  // a second installation keeps what was found first
    platform::setInterruptHandler(nullptr);
    EXPECT_EQ(currentInterruptHandler(), applicationInterrupt);
    std::signal(SIGINT, found);
}
#endif
