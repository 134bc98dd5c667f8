#ifndef TAVROSA_UNINSTALL_WIN32_REGISTRY_WIN32_H
#define TAVROSA_UNINSTALL_WIN32_REGISTRY_WIN32_H

#include "uninstall/uninstall_registry.h"

#include <windows.h>

namespace tavrosa {

// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, read-only. On 64-bit
// Windows the entries of 64-bit and of 32-bit installers live in two views of that key, and a
// program sees only its own unless it asks: the subkeys of the 64-bit view are listed first,
// then those of the 32-bit view, so that the product is found whichever installer wrote it and
// whichever build of this program runs. displayName reads the subkey in the view of the latest
// subkeyName.
class Win32UninstallRegistry : public UninstallRegistry
{
public:
    Win32UninstallRegistry() = default;
    ~Win32UninstallRegistry() override;
    Win32UninstallRegistry(const Win32UninstallRegistry&) = delete;
    Win32UninstallRegistry& operator=(const Win32UninstallRegistry&) = delete;

    // False when a view exists but cannot be opened, or none exists.
    bool openRoot() override;
    Result subkeyName(unsigned index, std::string& name) override;
    Result displayName(const std::string& subkey, std::string& text) override;

private:
    struct View
    {
        HKEY root = nullptr;
        REGSAM flag = 0;  // KEY_WOW64_64KEY, KEY_WOW64_32KEY, or 0 where Windows has one view
    };

    void close();

    View views[2];
    unsigned viewCount = 0;
    unsigned current = 0;       // the view of the latest subkeyName
    unsigned currentStart = 0;  // the index at which that view's subkeys begin
};

}  // namespace tavrosa

#endif
