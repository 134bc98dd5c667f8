// Runs the Uninstall program on its file-backed registry and reads the command it prints.
#include "registry_file.h"

#include <gtest/gtest.h>

#ifdef TAV_UNINSTALL_PROGRAM

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/wait.h>

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

// Reads the program's standard output, or with errorsOnly its standard error alone.
ProgramRun runUninstall(const std::string& prefix, const std::string& arguments, bool errorsOnly = false)
{
    ProgramRun run;
    const std::string command = prefix + " '" TAV_UNINSTALL_PROGRAM "' " + arguments
                                + (errorsOnly ? " 2>&1 >/dev/null" : " 2>/dev/null");
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

const char* const kEntries =
    "[{11111111-2222-3333-4444-555555555555}]\nAccess=denied\n"
    "[NotACode]\nDisplayName=Plenvik 3D Pro\n"
    "[{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}]\nDisplayName=Plenvik 3D Pro\n";

TEST(UninstallProgram, PrintsTheRemovalCommandOneArgumentPerLine)
{
    RegistryFile file(kEntries);
    const ProgramRun byOption = runUninstall("env -u TAVROSA_UNINSTALL_REGISTRY_FILE", "--registry-file '" + file.name() + "'");
    EXPECT_EQ(byOption.exitCode, 0);
    EXPECT_EQ(byOption.out, "msiexec.exe\n/x\n{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}\n");

    const ProgramRun byEnvironment = runUninstall("env TAVROSA_UNINSTALL_REGISTRY_FILE='" + file.name() + "'", "");
    EXPECT_EQ(byEnvironment.exitCode, 0);
    EXPECT_EQ(byEnvironment.out, byOption.out);
}

TEST(UninstallProgram, ExitCodesForNotFoundAndFailure)
{
    RegistryFile other("[{11111111-2222-3333-4444-555555555555}]\nDisplayName=Plenvik 3D Pro \n");
    const ProgramRun notFound = runUninstall("env -u TAVROSA_UNINSTALL_REGISTRY_FILE", "--registry-file '" + other.name() + "'");
    EXPECT_EQ(notFound.exitCode, 1);
    EXPECT_EQ(notFound.out, "");

    const ProgramRun noFile = runUninstall("env -u TAVROSA_UNINSTALL_REGISTRY_FILE", "");
    EXPECT_EQ(noFile.exitCode, 2);
    const ProgramRun badOption = runUninstall("env -u TAVROSA_UNINSTALL_REGISTRY_FILE", "--bogus");
    EXPECT_EQ(badOption.exitCode, 2);
    EXPECT_EQ(badOption.out, "");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TAV_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(TAV_SANITIZED_BUILD)
constexpr bool kSanitized = true;  // their shadow memory needs far more address space than any limit
#else
constexpr bool kSanitized = false;
#endif

// A file without line ends (here a sparse one of 4 GiB, which takes no disk) must not be read
// into memory whole: the program stops at the line bound and fails. Where no sanitizer needs
// the address space, the run is limited to 256 MiB, so that reading it whole cannot succeed.
TEST(UninstallProgram, OverlongLineFailsWithoutReadingItWhole)
{
    RegistryFile file("[{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}]\nDisplayName=Plenvik 3D Pro\nX=");
    std::filesystem::resize_file(file.name(), std::uintmax_t{4} << 30);
    const std::string limit = kSanitized ? "" : "ulimit -v 262144; ";
    const ProgramRun run = runUninstall(limit + "env -u TAVROSA_UNINSTALL_REGISTRY_FILE",
                                        "--registry-file '" + file.name() + "'", true);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.out.find("line 3 is longer than 65536 bytes"), std::string::npos) << run.out;
}

TEST(UninstallProgram, ReportsWhatItDidOnStandardError)
{
    RegistryFile product(kEntries);
    RegistryFile other("[{11111111-2222-3333-4444-555555555555}]\nDisplayName=Other\n");
    struct Case {
        std::string arguments;
        const char* line;
    };
    const Case cases[] = {
        {"--registry-file '" + product.name() + "'",
         "Uninstall: 1 uninstall entries could not be opened; started msiexec.exe /x "
         "{6F1D2E3C-4B5A-4978-8A6B-5C4D3E2F1A0B}\n"},
        {"--registry-file '" + other.name() + "'", "Uninstall: no uninstall entry is named \"Plenvik 3D Pro\"\n"},
        {"--registry-file /nonexistent/tav/uninstall.reg",
         "Uninstall: /nonexistent/tav/uninstall.reg: cannot be opened\n"
         "Uninstall: the uninstall entries cannot be read\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runUninstall("env -u TAVROSA_UNINSTALL_REGISTRY_FILE", c.arguments, true).out, c.line);
}

// A registry file that opens but cannot be read (a folder) is an uninstall root that cannot be
// opened: exit code 2 and a line that says so, not a throw out of the reader (exit 134).
TEST(UninstallProgram, RegistryFileThatCannotBeReadFails)
{
    RegistryFile file("");
    const std::string folder = file.name() + ".d";
    std::filesystem::create_directory(folder);
    const ProgramRun run =
        runUninstall("env -u TAVROSA_UNINSTALL_REGISTRY_FILE", "--registry-file '" + folder + "'", true);
    std::filesystem::remove(folder);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "Uninstall: " + folder + ": cannot be read\nUninstall: the uninstall entries cannot be read\n");
}

}  // namespace

#endif
