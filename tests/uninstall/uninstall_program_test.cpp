// Runs the Uninstall program on its file-backed registry and reads the command it prints.
#include "registry_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/wait.h>

#ifdef TAV_UNINSTALL_PROGRAM

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
};

ProgramRun runUninstall(const std::string& prefix, const std::string& arguments)
{
    ProgramRun run;
    const std::string command = prefix + " '" TAV_UNINSTALL_PROGRAM "' " + arguments + " 2>/dev/null";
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

}  // namespace

#endif
