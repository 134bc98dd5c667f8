#include "launcher/win32/start_win32.h"

#include "core/foundation/platform/win32/module_path.h"
#include "core/foundation/platform/win32/utf16.h"

#include <windows.h>
#include <shellapi.h>

namespace tavrosa {

namespace {

// UTF-8 of an argument or a path; empty when the text holds an unpaired surrogate, which has
// no UTF-8 form (the one rule of every Windows conversion of the system).
std::string utf8FromWide(const wchar_t* text, std::size_t length)
{
    std::string result;
    platform::win32::utf16ToUtf8(text, length, result);
    return result;
}

}  // namespace

bool AnsiArgumentVector::assign(const wchar_t* commandLine)
{
    buffers.clear();
    pointers.assign(1, nullptr);
    texts.clear();
    if (!commandLine)
        return false;
    int argc = 0;
    LPWSTR* wide = CommandLineToArgvW(commandLine, &argc);
    if (!wide)
        return false;
    buffers.resize(static_cast<std::size_t>(argc));
    texts.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        texts.push_back(utf8FromWide(wide[i], static_cast<std::size_t>(lstrlenW(wide[i]))));
        // The size first, the terminating zero included, then the text into a buffer of that size.
        const int size = WideCharToMultiByte(CP_ACP, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::vector<char>& buffer = buffers[static_cast<std::size_t>(i)];
        buffer.assign(size > 0 ? static_cast<std::size_t>(size) : 1u, '\0');
        if (size > 0)
            WideCharToMultiByte(CP_ACP, 0, wide[i], -1, buffer.data(), size, nullptr, nullptr);
    }
    LocalFree(wide);
    pointers.clear();
    for (std::vector<char>& buffer : buffers)
        pointers.push_back(buffer.data());
    pointers.push_back(nullptr);
    return true;
}

int launchFromCommandLine(const wchar_t* commandLine, const WindowsLaunchEntry& entry)
{
    AnsiArgumentVector arguments;
    if (!arguments.assign(commandLine))
        return -1;
    return entry(arguments.count(), arguments.vector(), arguments.utf8());
}

std::string runningExecutableUtf8Path()
{
    std::wstring path;
    if (!platform::win32::moduleFileName(nullptr, path))
        return {};
    return utf8FromWide(path.data(), path.size());
}

}  // namespace tavrosa
