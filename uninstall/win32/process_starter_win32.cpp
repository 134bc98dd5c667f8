/*
 * Starts a Windows process from UTF-8 arguments, and builds the path of msiexec.exe in the system
 * folder.
 */
#include "uninstall/win32/process_starter_win32.h"

#include "uninstall/win32/text_win32.h"
#include "uninstall/windows_command_line.h"

#include <windows.h>

#include <vector>

namespace tavrosa {

bool Win32ProcessStarter::start(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments.front().empty())
        return false;
    const std::wstring application = wideFromUtf8(arguments.front());
    const std::wstring line = wideFromUtf8(joinWindowsCommandLine(arguments));
    std::vector<wchar_t> commandLine(line.begin(), line.end());  // CreateProcessW may write to it
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The program is passed separately from the line, so Windows does not have to work out its
    // path from the line's text.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process))
        return false;
    // Closing the handles does not end the process; it only gives up the references held here.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

std::string windowsInstallerPath()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // 0 means the call failed; MAX_PATH or more means the folder did not fit the buffer.
    if (length == 0 || length >= MAX_PATH)
        return {};
    return utf8FromWide(std::wstring(folder, length) + L"\\msiexec.exe");
}

}  // namespace tavrosa
