#include "core/foundation/platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <string>

#include <unistd.h>

using namespace tavrosa;

TEST(Platform, ProcessorCountIsPositive) { EXPECT_GE(platform::processorCount(), 1); }

TEST(Platform, FilesRenameListAndRemove) {
    const std::string dir = ::testing::TempDir() + "tav_platform_test_" + std::to_string(::getpid());
    std::vector<std::string> names;
    platform::removeFile(dir + "/b.txt");
    ::mkdir(dir.c_str(), 0755);
    { std::ofstream(dir + "/a.txt") << "x"; }
    ASSERT_TRUE(platform::fileExists(dir + "/a.txt", true));
    EXPECT_FALSE(platform::fileExists(dir, true));
    EXPECT_TRUE(platform::fileExists(dir, false));
    ASSERT_TRUE(platform::renameFile(dir + "/a.txt", dir + "/b.txt"));
    ASSERT_TRUE(platform::listDirectory(dir, false, names));
    EXPECT_EQ(names, std::vector<std::string>{"b.txt"});
    EXPECT_TRUE(platform::removeFile(dir + "/b.txt"));
    EXPECT_FALSE(platform::fileExists(dir + "/b.txt", false));
    ::rmdir(dir.c_str());
}

TEST(Platform, MissingLibraryGivesReason) {
    std::string error;
    EXPECT_EQ(platform::openLibrary("/nonexistent/libnothing.so", error), nullptr);
    EXPECT_FALSE(error.empty());
}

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
