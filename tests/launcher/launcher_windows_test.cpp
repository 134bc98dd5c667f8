// The launcher's Windows start-up steps: the command line split into the application's ANSI
// argument vector, WinMain's -1, and the running executable's own path.
#include "launcher/win32/start_win32.h"

#include "core/foundation/platform/win32/utf16.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tavrosa::AnsiArgumentVector;

// The wide Windows calls in these tests need UTF-16, while the launcher reports its path as UTF-8.
std::wstring wideFromUtf8(const std::string& text)
{
    std::wstring wide;
    tavrosa::platform::win32::utf8ToUtf16(text, wide);
    return wide;
}

// Goes by count() and not by the null entry, so the tests check that entry separately.
std::vector<std::string> ansiTexts(AnsiArgumentVector& arguments)
{
    std::vector<std::string> texts;
    for (int i = 0; i < arguments.count(); ++i)
        texts.emplace_back(arguments.vector()[i]);
    return texts;
}

TEST(AnsiArgumentVector, SplitsByTheSystemsRulesWithANullEntryAfterTheLast)
{
    struct Case {
        const wchar_t* line;
        std::vector<std::string> arguments;
    };
    // In the last line, three backslashes and a quote inside a\\\"b give one backslash and a
    // literal quote. The two before the quote that ends "c\\" give one backslash and close the
    // quoting, so the space after it separates arguments again. The third line's trailing space
    // adds no empty argument, but a quoted "" does.
    const Case cases[] = {
        {L"launcher.exe", {"launcher.exe"}},
        {L"\"C:\\Program Files\\Plenvik\\launcher.exe\" --scene \"a b.xml\" \"\"",
         {"C:\\Program Files\\Plenvik\\launcher.exe", "--scene", "a b.xml", ""}},
        {L"p   spaced\tout ", {"p", "spaced", "out"}},
        // 2n+1 backslashes before a quote: n and a literal quote; 2n: n and quoting toggles;
        // elsewhere backslashes are literal.
        {L"p a\\\\\\\"b \"c\\\\\" d\\e", {"p", "a\\\"b", "c\\", "d\\e"}},
    };
    for (const Case& c : cases) {
        AnsiArgumentVector arguments;
        ASSERT_TRUE(arguments.assign(c.line));
        EXPECT_EQ(ansiTexts(arguments), c.arguments);
        EXPECT_EQ(arguments.vector()[arguments.count()], nullptr);
        // Every text here is ASCII, which has the same bytes in the ANSI and UTF-8 copies, so one
        // expected list serves both.
        EXPECT_EQ(arguments.utf8(), c.arguments);
    }
}

// The application library gets the ANSI code page's text, with its default character for what
// it cannot hold; the UTF-8 copy, which a restart passes on, loses nothing.
TEST(AnsiArgumentVector, CharactersOutsideTheAnsiCodePageBecomeItsDefaultCharacter)
{
    // The expected bytes below hold for code page 1252 only.
    if (GetACP() != 1252)
        GTEST_SKIP() << "expects the Western code page 1252, not " << GetACP();
    AnsiArgumentVector arguments;
    ASSERT_TRUE(arguments.assign(L"p Gr\u00FC\u00DFe \u65E5\u672C caf\u00E9\u20AC"));
    // The two Japanese characters become one question mark each, while the euro sign exists in
    // 1252 as the byte 80. The literal is split before the e because e is a hex digit and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(ansiTexts(arguments),
              (std::vector<std::string>{"p", "Gr\xFC\xDF" "e", "??", "caf\xE9\x80"}));
    EXPECT_EQ(arguments.utf8(), (std::vector<std::string>{"p", "Gr\xC3\xBC\xC3\x9F" "e", "\xE6\x97\xA5\xE6\x9C\xAC",
                                                          "caf\xC3\xA9\xE2\x82\xAC"}));
}

TEST(AnsiArgumentVector, NullLineIsRefusedAndLeavesNoArguments)
{
    AnsiArgumentVector arguments;
    // Filled first, so that the refused line has earlier arguments to clear.
    ASSERT_TRUE(arguments.assign(L"p a b"));
    EXPECT_FALSE(arguments.assign(nullptr));
    EXPECT_EQ(arguments.count(), 0);
    EXPECT_EQ(arguments.vector()[0], nullptr);
    EXPECT_TRUE(arguments.utf8().empty());
}

TEST(LaunchFromCommandLine, EntryGetsTheVectorAndItsResultIsReturnedUnchanged)
{
    // 300 and 1024 do not fit in 8 bits (they would become 44 and 0), so any narrowing on the way
    // back would show.
    for (const int result : {0, 1, -5, 300, 1024}) {
        int calls = 0;
        const int returned = tavrosa::launchFromCommandLine(
            L"launcher.exe \"two words\"", [&](int argc, char** argv, const std::vector<std::string>& utf8) {
                // Without the count, the expectations in here would pass unnoticed if the entry
                // were never called.
                ++calls;
                EXPECT_EQ(argc, 2);
                EXPECT_STREQ(argv[0], "launcher.exe");
                EXPECT_STREQ(argv[1], "two words");
                EXPECT_EQ(argv[2], nullptr);
                EXPECT_EQ(utf8, (std::vector<std::string>{"launcher.exe", "two words"}));
                return result;
            });
        EXPECT_EQ(returned, result);
        EXPECT_EQ(calls, 1);
    }
}

TEST(LaunchFromCommandLine, LineThatCannotBeSplitReturnsMinusOneWithoutCallingTheEntry)
{
    int calls = 0;
    // The entry would return 0, so -1 can only come from the launcher's own refusal.
    EXPECT_EQ(tavrosa::launchFromCommandLine(nullptr, [&](int, char**, const std::vector<std::string>&) {
                  ++calls;
                  return 0;
              }),
              -1);
    EXPECT_EQ(calls, 0);
}

std::wstring temporaryFolder()
{
    wchar_t buffer[MAX_PATH + 1];
    // The returned length leaves out the terminating null, and the path ends with a backslash, so
    // callers append a name directly.
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, length);
}

// Runs program and returns its standard output; exitCode gets its exit code.
std::string outputOf(const std::wstring& program, DWORD& exitCode)
{
    // Stays in place if the program does not start or does not finish in time, so a caller
    // expecting 0 fails.
    exitCode = STILL_ACTIVE;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 1 << 16))
        return {};
    // Both ends were created inheritable; the child needs only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring line = L"\"" + program + L"\"";
    // CreateProcessW may change the command line in place, so it gets a writable, null-terminated
    // copy.
    std::vector<wchar_t> commandLine(line.begin(), line.end());
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = writeEnd;
    startup.hStdError = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process{};
    const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // While this process holds a write end, the read loop below would never see the end of the
    // output.
    CloseHandle(writeEnd);
    std::string output;
    if (created) {
        char buffer[512];
        DWORD read = 0;
        // Reads before waiting: a child that filled the pipe would block in its write and never
        // exit.
        while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0)
            output.append(buffer, read);
        if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "cannot start the probe, error " << GetLastError();
    }
    CloseHandle(readEnd);
    return output;
}

TEST(RunningExecutableUtf8Path, IsThisProgramsAbsolutePathFromAnyFolder)
{
    const std::string here = tavrosa::runningExecutableUtf8Path();
    ASSERT_GE(here.size(), 3u);
    // A path such as C:\dir\x.exe has the colon and backslash at positions 1 and 2.
    EXPECT_EQ(here.substr(1, 2), ":\\") << here;
    const std::string name = "\\tests_launcher.exe";
    ASSERT_GT(here.size(), name.size());
    // Compares the tail from the last backslash on, so a longer file name with the same ending
    // does not match. Case is ignored.
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, here.c_str() + here.size() - name.size(), -1,
                             name.c_str(), -1),
              CSTR_EQUAL)
        << here;
    EXPECT_NE(GetFileAttributesW(wideFromUtf8(here).c_str()), INVALID_FILE_ATTRIBUTES) << here;

    wchar_t previous[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
    const std::string fromRoot = tavrosa::runningExecutableUtf8Path();
    // The current folder belongs to the whole process, so it is put back before the comparison.
    ASSERT_TRUE(SetCurrentDirectoryW(previous));
    EXPECT_EQ(fromRoot, here);
}

// A program in a folder with letters outside every ANSI code page finds itself exactly. (Paths
// longer than MAX_PATH, for which the path's buffer grows, cannot be tried here: Wine starts no
// program from such a path.)
TEST(RunningExecutableUtf8Path, KeepsLettersOutsideTheAnsiCodePage)
{
    const std::wstring self = wideFromUtf8(tavrosa::runningExecutableUtf8Path());
    // The + 1 keeps the backslash: C:\t\tests_launcher.exe gives C:\t\launcher_path_probe.exe, so
    // the probe must lie beside this program.
    const std::wstring source = self.substr(0, self.find_last_of(L'\\') + 1) + L"launcher_path_probe.exe";
    ASSERT_NE(GetFileAttributesW(source.c_str()), INVALID_FILE_ATTRIBUTES);

    const std::wstring outer = temporaryFolder() + L"tav_launcher_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring inner = outer + L"\\Gr\u00FC\u00DFe \u65E5\u672C \u0394";
    const std::wstring copy = inner + L"\\probe.exe";
    // CreateDirectoryW makes one level at a time, so the outer folder comes first. A folder left
    // by an earlier run with the same process id is accepted.
    ASSERT_TRUE(CreateDirectoryW(outer.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryW(inner.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CopyFileW(source.c_str(), copy.c_str(), FALSE)) << GetLastError();

    DWORD exitCode = 0;
    const std::string printed = outputOf(copy, exitCode);
    // Removed from the inside out, since RemoveDirectoryW takes only empty folders, and before the
    // expectations.
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(inner.c_str());
    RemoveDirectoryW(outer.c_str());

    EXPECT_EQ(exitCode, 0u);
    // The whole output is compared, so even a line break after the path would fail.
    EXPECT_EQ(wideFromUtf8(printed), copy);
}

}  // namespace
