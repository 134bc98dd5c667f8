// Runs Uninstall.exe against the machine's real registry and Windows Installer: the tests write
// their own entries under the uninstall root, start the program beside this test executable and
// follow it and every process it starts as a debugger does, which gives each one's image path
// and full exit code (a POSIX host of Windows would see only the low 8 bits).
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cwctype>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kProduct[] = L"Plenvik 3D Pro";
// Codes that no real product uses; the entries are the tests' own and are removed afterwards.
constexpr wchar_t kCode[] = L"{7A5E0000-0000-4000-8000-00000000C0DE}";
constexpr wchar_t kLaterCode[] = L"{7A5E0000-0000-4000-8000-00000000C0DF}";
constexpr wchar_t kEarlierCode[] = L"{7A5E0000-0000-4000-8000-00000000A000}";
constexpr wchar_t kOtherCode[] = L"{7A5E0000-0000-4000-8000-00000000B000}";
constexpr const wchar_t* kTestKeys[] = {kCode, kLaterCode, kEarlierCode, kOtherCode, L"Tavrosa test entry",
                                        L"{7A5E0000-0000-4000-8000-00000000D000}"};
// Windows Installer's answer to a removal of a product it does not know.
constexpr DWORD kUnknownProduct = 1605;
constexpr DWORD kTimeoutMs = 120000;

std::string narrow(const std::wstring& text)
{
    std::string out;
    for (const wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

std::wstring lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring folderOfThisProgram()
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    std::wstring path(buffer.data(), length);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

bool setKeySecurity(HKEY parent, const wchar_t* name, PSECURITY_DESCRIPTOR descriptor)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name, 0, WRITE_DAC, &key) != ERROR_SUCCESS)
        return false;
    const bool done = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
    RegCloseKey(key);
    return done;
}

// The key's access list: with denyAll an empty one, so that nobody may read the key and only
// its owner may still change the list; otherwise no list at all, which grants every access.
bool setKeyAccess(HKEY parent, const wchar_t* name, bool denyAll)
{
    SECURITY_DESCRIPTOR descriptor;
    ACL emptyList;
    return InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)
           && InitializeAcl(&emptyList, sizeof emptyList, ACL_REVISION)
           && SetSecurityDescriptorDacl(&descriptor, TRUE, denyAll ? &emptyList : nullptr, FALSE)
           && setKeySecurity(parent, name, &descriptor);
}

// Whether this program runs on 64-bit Windows, as a 64-bit program or a 32-bit one under WoW64:
// the machine then has two registry views and a second system folder for 32-bit programs.
bool isEmulated32BitProcess()
{
#ifdef _WIN64
    return false;
#else
    BOOL emulated = FALSE;
    return IsWow64Process(GetCurrentProcess(), &emulated) && emulated;
#endif
}

bool hasTwoRegistryViews()
{
#ifdef _WIN64
    return true;
#else
    return isEmulated32BitProcess();
#endif
}

// The registry views: this program's own (the 32-bit one for a 32-bit program), the 64-bit
// view of 64-bit Windows, whatever this program's own is, and the one of 32-bit programs. On
// 32-bit Windows the view flags are ignored: all three are its one view.
constexpr REGSAM kOwnView = 0;
constexpr REGSAM k64BitView = KEY_WOW64_64KEY;
constexpr REGSAM k32BitView = KEY_WOW64_32KEY;

HKEY openRoot(REGSAM access, REGSAM view = kOwnView)
{
    HKEY root = nullptr;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRoot, 0, access | view, &root) == ERROR_SUCCESS ? root : nullptr;
}

void removeEntry(const wchar_t* name)
{
    for (const REGSAM view : {k64BitView, k32BitView}) {
        if (HKEY root = openRoot(KEY_ALL_ACCESS, view)) {
            setKeyAccess(root, name, false);
            RegDeleteTreeW(root, name);
            RegDeleteKeyExW(root, name, view, 0);
            RegCloseKey(root);
        }
    }
}

struct Child {
    std::wstring image;
    DWORD exitCode = STILL_ACTIVE;
};

struct UninstallRun {
    bool finished = false;          // Uninstall and every installer it started have ended
    DWORD exitCode = STILL_ACTIVE;  // Uninstall's
    std::vector<Child> started;     // the processes Uninstall started, in order
    std::string errorOutput;
};

bool isInstaller(const std::wstring& image)
{
    const std::wstring name = lower(image.substr(image.find_last_of(L"\\/") + 1));
    return name == L"msiexec.exe";
}

DWORD parentOf(DWORD processId)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == processId)
            parent = entry.th32ParentProcessID;
    CloseHandle(snapshot);
    return parent;
}

// Starts Uninstall.exe with a pipe as its standard error and follows it, and the processes it
// starts, to their end. What those start in turn (Wine's desktop process, say) is let go.
UninstallRun runUninstall()
{
    UninstallRun run;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 1 << 16))
        return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    const std::wstring program = folderOfThisProgram() + L"Uninstall.exe";
    std::vector<wchar_t> commandLine(program.begin(), program.end());
    commandLine.insert(commandLine.begin(), L'"');
    commandLine.push_back(L'"');
    commandLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = INVALID_HANDLE_VALUE;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL created = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, DEBUG_PROCESS,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!created) {
        CloseHandle(readEnd);
        ADD_FAILURE() << "cannot start " << narrow(program) << ", error " << GetLastError();
        return run;
    }
    DebugSetProcessKillOnExit(FALSE);  // whatever is still followed at the end runs on untouched

    std::map<DWORD, std::size_t> childIndex;  // process id -> entry of run.started
    bool uninstallEnded = false;
    unsigned installersRunning = 0;
    while (!(uninstallEnded && installersRunning == 0)) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, kTimeoutMs))
            break;
        DWORD continuation = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            if (event.dwProcessId == process.dwProcessId)
                break;
            if (parentOf(event.dwProcessId) == process.dwProcessId) {
                wchar_t image[MAX_PATH * 4];
                DWORD length = sizeof image / sizeof image[0];
                Child child;
                if (QueryFullProcessImageNameW(event.u.CreateProcessInfo.hProcess, 0, image, &length))
                    child.image.assign(image, length);
                childIndex[event.dwProcessId] = run.started.size();
                if (isInstaller(child.image))
                    ++installersRunning;
                run.started.push_back(child);
            } else {
                ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
                DebugActiveProcessStop(event.dwProcessId);
                continue;
            }
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            // Breakpoints are the debugger's own; everything else goes back to the process.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                continuation = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            if (event.dwProcessId == process.dwProcessId) {
                uninstallEnded = true;
                run.exitCode = event.u.ExitProcess.dwExitCode;
            } else if (const auto found = childIndex.find(event.dwProcessId); found != childIndex.end()) {
                Child& child = run.started[found->second];
                child.exitCode = event.u.ExitProcess.dwExitCode;
                if (isInstaller(child.image))
                    --installersRunning;
            }
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
    }
    run.finished = uninstallEnded && installersRunning == 0;
    for (const auto& [id, index] : childIndex)
        if (run.started[index].exitCode == STILL_ACTIVE)
            DebugActiveProcessStop(id);
    if (!uninstallEnded)
        TerminateProcess(process.hProcess, 99);
    DebugActiveProcessStop(process.dwProcessId);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    char buffer[512];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0)
        run.errorOutput.append(buffer, read);
    CloseHandle(readEnd);
    return run;
}

std::string startedLine(const wchar_t* code)
{
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    return "Uninstall: started " + narrow(std::wstring(system, length)) + "\\msiexec.exe /x " + narrow(code) + "\n";
}

// The uninstall root is one for the whole machine: one test at a time writes to it, whatever
// runs the tests in parallel, and each starts and ends with none of the tests' entries there.
class UninstallProgramOnWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lock = CreateMutexW(nullptr, FALSE, L"Local\\TavrosaUninstallTestEntries");
        ASSERT_NE(lock, nullptr);
        const DWORD waited = WaitForSingleObject(lock, kTimeoutMs);
        ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) << "the test entries stay locked";
        locked = true;
        for (const REGSAM view : {k64BitView, k32BitView}) {
            HKEY root = nullptr;
            ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRoot, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &root,
                                      nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(root);
        }
        if (HKEY readable = openRoot(KEY_READ))
            RegCloseKey(readable);
        else
            setKeyAccess(HKEY_LOCAL_MACHINE, kRoot, false);  // a test died while the root was locked away
        for (const wchar_t* name : kTestKeys)
            removeEntry(name);
    }

    void TearDown() override
    {
        if (locked) {
            for (const wchar_t* name : kTestKeys)
                removeEntry(name);
            ReleaseMutex(lock);
        }
        if (lock)
            CloseHandle(lock);
    }

    // An entry under the uninstall root; without displayName it has no "DisplayName" value.
    static void addEntry(const wchar_t* name, const wchar_t* displayName, REGSAM view = kOwnView)
    {
        HKEY root = openRoot(KEY_ALL_ACCESS, view);
        ASSERT_NE(root, nullptr);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, name, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"Publisher", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Tavrosa tests"),
                       sizeof L"Tavrosa tests");
        if (displayName) {
            EXPECT_EQ(RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(displayName),
                                     static_cast<DWORD>((wcslen(displayName) + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
        RegCloseKey(root);
    }

    // The entry's subkey can no longer be opened for reading (checked here, so that a system
    // that ignores key security fails this test rather than passing it for the wrong reason).
    static void denyReading(HKEY parent, const wchar_t* name)
    {
        ASSERT_TRUE(setKeyAccess(parent, name, true));
        HKEY key = nullptr;
        const LONG status = RegOpenKeyExW(parent, name, 0, KEY_READ, &key);
        if (status == ERROR_SUCCESS)
            RegCloseKey(key);
        ASSERT_EQ(status, ERROR_ACCESS_DENIED);
    }

    HANDLE lock = nullptr;
    bool locked = false;
};

// The program runs the system folder's msiexec itself, with /x and the code as its arguments;
// Windows Installer, which knows no such product, answers 1605: proof that it ran. A 32-bit
// program on 64-bit Windows names the system folder too, and the system gives it the 32-bit
// programs' folder, syswow64.
TEST_F(UninstallProgramOnWindows, StartsTheSystemInstallerWithTheProductCode)
{
    addEntry(kCode, kProduct);
    const UninstallRun run = runUninstall();
    ASSERT_TRUE(run.finished) << run.errorOutput;
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.errorOutput, startedLine(kCode));
    ASSERT_EQ(run.started.size(), 1u);
    wchar_t system[MAX_PATH];
    const UINT length = isEmulated32BitProcess() ? GetSystemWow64DirectoryW(system, MAX_PATH)
                                                 : GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(lower(run.started[0].image), lower(std::wstring(system, length) + L"\\msiexec.exe"));
    EXPECT_EQ(run.started[0].exitCode, kUnknownProduct);
}

TEST_F(UninstallProgramOnWindows, PassesOverEntriesThatDoNotMatch)
{
    addEntry(L"Tavrosa test entry", kProduct);   // the name, but not a product code
    addEntry(kEarlierCode, nullptr);             // no display name
    addEntry(kOtherCode, L"plenvik 3d pro");     // the name in other letters
    addEntry(L"{7A5E0000-0000-4000-8000-00000000D000}", L"Plenvik 3D Pro ");
    addEntry(kLaterCode, kProduct);
    addEntry(kCode, kProduct);  // enumerated before kLaterCode: the first match is the one removed
    const UninstallRun run = runUninstall();
    ASSERT_TRUE(run.finished) << run.errorOutput;
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.errorOutput, startedLine(kCode));
    ASSERT_EQ(run.started.size(), 1u);
    EXPECT_EQ(run.started[0].exitCode, kUnknownProduct);
}

TEST_F(UninstallProgramOnWindows, EntryThatCannotBeOpenedDoesNotHideTheProduct)
{
    addEntry(kEarlierCode, kProduct);
    addEntry(kCode, kProduct);
    HKEY root = openRoot(KEY_ALL_ACCESS);
    ASSERT_NE(root, nullptr);
    denyReading(root, kEarlierCode);
    RegCloseKey(root);
    const UninstallRun run = runUninstall();
    ASSERT_TRUE(run.finished) << run.errorOutput;
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.errorOutput, "Uninstall: 1 uninstall entries could not be opened; " + startedLine(kCode).substr(11));
    ASSERT_EQ(run.started.size(), 1u);
    EXPECT_EQ(run.started[0].exitCode, kUnknownProduct);
}

// The system's own installer is a 32-bit one, whose entry a 64-bit program sees only when it
// asks for the 32-bit view; where both views hold the product, the 64-bit one's entry wins,
// whatever this program's own view is. 32-bit Windows has one view, where the first entry in
// the enumeration (kCode before kLaterCode) wins.
TEST_F(UninstallProgramOnWindows, FindsTheEntryOfA32BitInstaller)
{
    addEntry(kOtherCode, L"Some Editor", k64BitView);
    addEntry(kCode, kProduct, k32BitView);
    UninstallRun run = runUninstall();
    ASSERT_TRUE(run.finished) << run.errorOutput;
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.errorOutput, startedLine(kCode));
    ASSERT_EQ(run.started.size(), 1u);
    EXPECT_EQ(run.started[0].exitCode, kUnknownProduct);

    addEntry(kLaterCode, kProduct, k64BitView);
    run = runUninstall();
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.errorOutput, startedLine(hasTwoRegistryViews() ? kLaterCode : kCode));
}

TEST_F(UninstallProgramOnWindows, NoMatchingEntryStartsNothingAndExitsWithOne)
{
    addEntry(kCode, L"Plenvik 3D");
    addEntry(kOtherCode, nullptr);
    const UninstallRun run = runUninstall();
    ASSERT_TRUE(run.finished) << run.errorOutput;
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.errorOutput, "Uninstall: no uninstall entry is named \"Plenvik 3D Pro\"\n");
    EXPECT_TRUE(run.started.empty());
}

TEST_F(UninstallProgramOnWindows, UnreadableUninstallRootExitsWithTwo)
{
    addEntry(kCode, kProduct);
    std::vector<BYTE> original(4096);
    HKEY root = openRoot(READ_CONTROL);
    ASSERT_NE(root, nullptr);
    DWORD size = static_cast<DWORD>(original.size());
    const LONG saved = RegGetKeySecurity(root, DACL_SECURITY_INFORMATION, original.data(), &size);
    RegCloseKey(root);
    ASSERT_EQ(saved, ERROR_SUCCESS);

    denyReading(HKEY_LOCAL_MACHINE, kRoot);
    const UninstallRun run = runUninstall();
    ASSERT_TRUE(setKeySecurity(HKEY_LOCAL_MACHINE, kRoot, original.data()));
    ASSERT_TRUE(run.finished) << run.errorOutput;
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.errorOutput, "Uninstall: the uninstall entries cannot be read\n");
    EXPECT_TRUE(run.started.empty());
}

}  // namespace
