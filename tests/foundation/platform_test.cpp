#include "core/foundation/platform/platform.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tavrosa;

TEST(Platform, ProcessorCountIsPositive) { EXPECT_GE(platform::processorCount(), 1); }

TEST(Platform, FilesRenameListAndRemove) {
    const std::string dir = ::testing::TempDir() + "tav_platform_test";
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
}

TEST(Platform, MissingLibraryGivesReason) {
    std::string error;
    EXPECT_EQ(platform::openLibrary("/nonexistent/libnothing.so", error), nullptr);
    EXPECT_FALSE(error.empty());
}
