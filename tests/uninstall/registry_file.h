/*
 * Gives a test a temporary file: the constructor writes the text, name() supplies the path and the
 * destructor deletes it, so the object must outlive each run that reads it.
 */
#ifndef TAVROSA_TESTS_UNINSTALL_REGISTRY_FILE_H
#define TAVROSA_TESTS_UNINSTALL_REGISTRY_FILE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <process.h>
#define TAV_PROCESS_ID ::_getpid
#else
#include <unistd.h>
#define TAV_PROCESS_ID ::getpid
#endif

// A registry file of the stand-in format, unique to the running test, removed afterwards.
class RegistryFile
{
public:
    explicit RegistryFile(const std::string& text)
    {
        // Null outside a running test, so construct this only within one.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path()
               / ("tav_uninstall_" + std::string(info->test_suite_name()) + "_" + info->name() + "_"
                  + std::to_string(TAV_PROCESS_ID()) + "_" + std::to_string(counter++) + ".reg");
        // The temporary stream closes at the end of this statement, so the text is written out
        // before name() is used.
        std::ofstream(path, std::ios::binary) << text;
    }
    ~RegistryFile() { std::filesystem::remove(path); }
    RegistryFile(const RegistryFile&) = delete;
    RegistryFile& operator=(const RegistryFile&) = delete;

    std::string name() const { return path.string(); }

private:
    static inline int counter = 0;
    std::filesystem::path path;
};

#endif
