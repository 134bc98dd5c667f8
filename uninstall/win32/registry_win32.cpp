#include "uninstall/win32/registry_win32.h"

#include "uninstall/win32/text_win32.h"

#include <cstring>
#include <cwchar>

namespace tavrosa {

namespace {

constexpr wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr DWORD kNameCapacity = 1024;       // UTF-16 units; key names are at most 255
constexpr DWORD kDisplayNameBytes = 2048;

// Two views on 64-bit Windows: always for a 64-bit program, for a 32-bit one when it runs there.
bool hasTwoViews()
{
#ifdef _WIN64
    return true;
#else
    BOOL emulated = FALSE;
    return IsWow64Process(GetCurrentProcess(), &emulated) && emulated;
#endif
}

}  // namespace

Win32UninstallRegistry::~Win32UninstallRegistry()
{
    close();
}

void Win32UninstallRegistry::close()
{
    for (View& view : views) {
        if (view.root)
            RegCloseKey(view.root);
        view = View{};
    }
    viewCount = 0;
    current = 0;
    currentStart = 0;
}

bool Win32UninstallRegistry::openRoot()
{
    close();
    const REGSAM twoViews[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};
    const unsigned wanted = hasTwoViews() ? 2 : 1;
    for (unsigned i = 0; i < wanted; ++i) {
        const REGSAM flag = wanted == 2 ? twoViews[i] : 0;
        HKEY root = nullptr;
        const LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallRoot, 0, KEY_READ | flag, &root);
        if (status == ERROR_FILE_NOT_FOUND)
            continue;  // nothing was ever installed in this view
        if (status != ERROR_SUCCESS) {
            close();
            return false;
        }
        views[viewCount++] = View{root, flag};
    }
    return viewCount > 0;
}

UninstallRegistry::Result Win32UninstallRegistry::subkeyName(unsigned index, std::string& name)
{
    if (viewCount == 0)
        return Result::failed;
    if (index < currentStart) {
        current = 0;
        currentStart = 0;
    }
    for (;;) {
        wchar_t buffer[kNameCapacity];
        DWORD length = kNameCapacity;  // in units, the terminating zero included
        const LONG status = RegEnumKeyExW(views[current].root, index - currentStart, buffer, &length, nullptr,
                                          nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS) {
            name = utf8FromWide(std::wstring_view(buffer, length));
            return Result::ok;
        }
        if (status != ERROR_NO_MORE_ITEMS)
            return Result::failed;
        if (current + 1 >= viewCount)
            return Result::missing;
        ++current;  // the next view's subkeys follow from this index on
        currentStart = index;
    }
}

UninstallRegistry::Result Win32UninstallRegistry::displayName(const std::string& subkey, std::string& text)
{
    if (viewCount == 0)
        return Result::failed;
    HKEY key = nullptr;
    if (RegOpenKeyExW(views[current].root, wideFromUtf8(subkey).c_str(), 0, KEY_READ | views[current].flag, &key)
        != ERROR_SUCCESS)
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
