// The uninstaller's entry. On Windows it takes no arguments: it searches the machine-wide
// uninstall entries and starts msiexec from the system folder. Elsewhere the entries come from a
// file (see stand_in/file_registry.h) named by --registry-file <path> or by the environment
// variable TAVROSA_UNINSTALL_REGISTRY_FILE, and the command is printed instead of run.
// Exit code: 0 removal started, 1 product not found, 2 search or start failed.
#include "uninstall/uninstaller.h"

#ifdef _WIN32
#include "uninstall/win32/process_starter_win32.h"
#include "uninstall/win32/registry_win32.h"

#include <windows.h>

#include <string>

namespace {

// A GUI program has no console: the line goes to a standard error that a caller handed over,
// and nowhere otherwise.
void writeErrorLine(const std::string& text)
{
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return;
    const std::string line = "Uninstall: " + text + "\n";
    DWORD written = 0;
    WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    tavrosa::Win32UninstallRegistry registry;
    tavrosa::Win32ProcessStarter starter;
    std::string report;
    const int exitCode = tavrosa::uninstallProduct(registry, starter, tavrosa::windowsInstallerPath(), &report);
    writeErrorLine(report);
    return exitCode;
}

#else
#include "uninstall/stand_in/echo_process_starter.h"
#include "uninstall/stand_in/file_registry.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    std::string registryFile;
    if (const char* fromEnvironment = std::getenv("TAVROSA_UNINSTALL_REGISTRY_FILE"))
        registryFile = fromEnvironment;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--registry-file") == 0 && i + 1 < argc) {
            registryFile = argv[++i];
        } else {
            std::cerr << "usage: " << argv[0] << " [--registry-file <path>]\n";
            return tavrosa::kUninstallFailed;
        }
    }
    tavrosa::FileUninstallRegistry registry(registryFile);
    tavrosa::EchoProcessStarter starter(std::cout);
    std::string report;
    const int exitCode = tavrosa::uninstallProduct(registry, starter, "msiexec.exe", &report);
    if (!registry.error().empty())
        std::cerr << "Uninstall: " << registry.error() << '\n';
    std::cerr << "Uninstall: " << report << '\n';
    return exitCode;
}
#endif
