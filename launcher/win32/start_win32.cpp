/*
 * Turns the UTF-16 command line into narrow arguments and hands them to an entry callback, and
 * finds the executable's own path. Each argument is converted twice from the same wide text: to
 * the ANSI code page for the application and to UTF-8 for a restart. The argument vector owns all
 * the storage, and it lives only as long as the launch call, so the callback must not keep its
 * pointers.
 */
#include "launcher/win32/start_win32.h"

#include <windows.h>
#include <shellapi.h>

namespace tavrosa {

namespace {

std::string utf8FromWide(const wchar_t* text, int length)
{
    if (length <= 0)
        return {};
    // With an explicit length the size counts no terminating zero, so it fits the string exactly.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

}  // namespace

bool AnsiArgumentVector::assign(const wchar_t* commandLine)
{
    buffers.clear();
    // A lone null entry keeps the vector a valid empty list if a return below is taken.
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
        texts.push_back(utf8FromWide(wide[i], lstrlenW(wide[i])));
        // The size first, the terminating zero included, then the text into a buffer of that size.
        const int size = WideCharToMultiByte(CP_ACP, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::vector<char>& buffer = buffers[static_cast<std::size_t>(i)];
        // A failed conversion leaves one zero byte, an empty string, so later arguments keep their
        // positions.
        buffer.assign(size > 0 ? static_cast<std::size_t>(size) : 1u, '\0');
        if (size > 0)
            WideCharToMultiByte(CP_ACP, 0, wide[i], -1, buffer.data(), size, nullptr, nullptr);
    }
    LocalFree(wide);
    // Pointers are collected only now, because sizing a buffer in the loop moves its storage.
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
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // A cut-off path reports the full buffer size, so only a smaller length is complete. The
        // size doubles from 260 through 520 and 1040 up to 33280, where the check below ends the
        // search.
        if (length < buffer.size())
            return utf8FromWide(buffer.data(), static_cast<int>(length));
        if (buffer.size() >= 32768)  // the longest path Windows has
            return {};
        buffer.resize(buffer.size() * 2);  // cut off: again with a longer buffer
    }
}

}  // namespace tavrosa
