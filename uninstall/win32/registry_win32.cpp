#include "uninstall/win32/registry_win32.h"

#include "uninstall/win32/text_win32.h"

#include <cstring>
#include <cwchar>

namespace tavrosa {

namespace {

constexpr wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr DWORD kNameCapacity = 1024;       // UTF-16 units; key names are at most 255
constexpr DWORD kDisplayNameBytes = 2048;

}  // namespace

Win32UninstallRegistry::~Win32UninstallRegistry()
{
    if (root)
        RegCloseKey(root);
}

bool Win32UninstallRegistry::openRoot()
{
    if (root) {
        RegCloseKey(root);
        root = nullptr;
    }
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallRoot, 0, KEY_READ, &root) == ERROR_SUCCESS;
}

UninstallRegistry::Result Win32UninstallRegistry::subkeyName(unsigned index, std::string& name)
{
    if (!root)
        return Result::failed;
    wchar_t buffer[kNameCapacity];
    DWORD length = kNameCapacity;  // in units, the terminating zero included
    const LONG status = RegEnumKeyExW(root, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS)
        return Result::missing;
    if (status != ERROR_SUCCESS)
        return Result::failed;
    name = utf8FromWide(std::wstring_view(buffer, length));
    return Result::ok;
}

UninstallRegistry::Result Win32UninstallRegistry::displayName(const std::string& subkey, std::string& text)
{
    if (!root)
        return Result::failed;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, wideFromUtf8(subkey).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return Result::failed;
    BYTE data[kDisplayNameBytes];
    DWORD size = sizeof data;
    const LONG status = RegQueryValueExW(key, L"DisplayName", nullptr, nullptr, data, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return Result::missing;  // no such value, or one longer than any product name
    // The bytes read, as UTF-16 text up to the first zero unit (the value need not end in one).
    wchar_t units[kDisplayNameBytes / sizeof(wchar_t)];
    const std::size_t count = (size < sizeof data ? size : sizeof data) / sizeof(wchar_t);
    std::memcpy(units, data, count * sizeof(wchar_t));
    std::size_t length = 0;
    while (length < count && units[length] != L'\0')
        ++length;
    text = utf8FromWide(std::wstring_view(units, length));
    return Result::ok;
}

}  // namespace tavrosa
