#ifndef TAVROSA_UNINSTALL_WIN32_PROCESS_STARTER_WIN32_H
#define TAVROSA_UNINSTALL_WIN32_PROCESS_STARTER_WIN32_H

#include "uninstall/process_starter.h"

#include <string>

namespace tavrosa {

// CreateProcessW with the first argument as the application itself (no search path, no command
// interpreter), the vector joined by the C runtime's quoting rules, no console window, no wait.
class Win32ProcessStarter : public ProcessStarter
{
public:
    bool start(const std::vector<std::string>& arguments) override;
};

// msiexec.exe in the system folder; empty when the folder cannot be found.
std::string windowsInstallerPath();

}  // namespace tavrosa

#endif
