#ifndef TAVROSA_UNINSTALL_WIN32_REGISTRY_WIN32_H
#define TAVROSA_UNINSTALL_WIN32_REGISTRY_WIN32_H

#include "uninstall/uninstall_registry.h"

#include <windows.h>

namespace tavrosa {

// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, read-only, in the
// registry view of the running program.
class Win32UninstallRegistry : public UninstallRegistry
{
public:
    Win32UninstallRegistry() = default;
    ~Win32UninstallRegistry() override;
    Win32UninstallRegistry(const Win32UninstallRegistry&) = delete;
    Win32UninstallRegistry& operator=(const Win32UninstallRegistry&) = delete;

    bool openRoot() override;
    Result subkeyName(unsigned index, std::string& name) override;
    Result displayName(const std::string& subkey, std::string& text) override;

private:
    HKEY root = nullptr;
};

}  // namespace tavrosa

#endif
