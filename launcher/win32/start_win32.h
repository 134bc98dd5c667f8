#ifndef TAVROSA_LAUNCHER_WIN32_START_WIN32_H
#define TAVROSA_LAUNCHER_WIN32_START_WIN32_H

// The launcher's Windows start-up steps that need no Qt: the command line turned into the
// application library's argument vector, and the running executable's own path.

#include <functional>
#include <string>
#include <vector>

namespace tavrosa {

// A UTF-16 command line split by the system's rules (CommandLineToArgvW) into argc narrow
// strings in the system's ANSI code page, each in a buffer of its own, and a null entry after
// them. Characters without an ANSI form become the code page's default character.
class AnsiArgumentVector
{
public:
    AnsiArgumentVector() = default;
    AnsiArgumentVector(const AnsiArgumentVector&) = delete;  // the vector points into the buffers
    AnsiArgumentVector& operator=(const AnsiArgumentVector&) = delete;

    // False, and no arguments, when the line cannot be split (a null line included).
    bool assign(const wchar_t* commandLine);

    int count() const { return static_cast<int>(texts.size()); }
    // count() entries and a null one.
    char** vector() { return pointers.data(); }
    // The same arguments as UTF-8, with nothing replaced: what a restart passes on.
    const std::vector<std::string>& utf8() const { return texts; }

private:
    std::vector<std::vector<char>> buffers;
    std::vector<char*> pointers{nullptr};
    std::vector<std::string> texts;
};

// The application's entry as WinMain calls it: the ANSI vector and the UTF-8 arguments.
using WindowsLaunchEntry = std::function<int(int argc, char** argv, const std::vector<std::string>& utf8Arguments)>;

// Splits commandLine and returns entry's result; -1 at once, without calling entry, when the
// line cannot be split.
int launchFromCommandLine(const wchar_t* commandLine, const WindowsLaunchEntry& entry);

// The absolute path of the running executable as UTF-8 (GetModuleFileNameW, however long the
// path); empty when it cannot be had.
std::string runningExecutableUtf8Path();

}  // namespace tavrosa

#endif
