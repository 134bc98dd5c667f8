#include "core/foundation/platform/platform.h"
#include "core/foundation/platform/thread_slots.h"
#include "core/foundation/platform/win32/module_path.h"
#include "core/foundation/platform/win32/utf16.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <cstdlib>
#include <atomic>
#include <limits>
#include <new>

namespace tavrosa {
namespace platform {

namespace {

// UTF-8 paths to the wide-character calls. A path that is not valid UTF-8 names no file: the
// call fails (with ERROR_NO_UNICODE_TRANSLATION for the caller that asks), it does not throw.
bool wide(const std::string& utf8, std::wstring& out)
{
	if (win32::utf8ToUtf16(utf8, out)) return true;
	::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
	return false;
}

HANDLE consoleOf(stream_t s) { return ::GetStdHandle(s == stream_t::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }
std::FILE* fileOf(stream_t s) { return s == stream_t::out ? stdout : stderr; }

// The attributes a console had when the engine first coloured it, so that a reset gives back
// the user's own colours. Read once per stream; -1 until then.
std::atomic<int> originalAttributes[2] = {{-1}, {-1}};

// The console's attributes before our first change, or -1 when the stream is no console.
int originalOf(stream_t s)
{
	std::atomic<int>& slot = originalAttributes[s == stream_t::out ? 0 : 1];
	int a = slot.load();
	if (a >= 0) return a;
	CONSOLE_SCREEN_BUFFER_INFO info;
	if (!::GetConsoleScreenBufferInfo(consoleOf(s), &info)) return -1;
	int expected = -1;
	slot.compare_exchange_strong(expected, info.wAttributes & 0xFF);
	return slot.load();
}

// Colour numbers (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white) as
// console attribute bits, which order the channels blue, green, red.
WORD consoleBits(int color)
{
	return static_cast<WORD>(((color & 1) ? FOREGROUND_RED : 0) | ((color & 2) ? FOREGROUND_GREEN : 0) |
	                         ((color & 4) ? FOREGROUND_BLUE : 0));
}

void applyAttributes(stream_t s, WORD attributes)
{
	// Text already buffered belongs to the previous colour.
	std::fflush(fileOf(s));
	::SetConsoleTextAttribute(consoleOf(s), attributes);
}

std::atomic<void (*)()> gInterruptHandler{nullptr};
std::atomic<bool> gControlHandlerInstalled{false};

// Runs on a thread the system starts for the console event. Every event (Ctrl-C, Ctrl-Break,
// closing the console, log-off, shut-down) is passed on alike and counts as handled.
BOOL WINAPI onConsoleControl(DWORD)
{
	if (auto h = gInterruptHandler.load()) {
		h();
		return TRUE;
	}
	return FALSE;
}

std::string trimmedSystemMessage(DWORD code)
{
	// The wide text, turned into UTF-8 like every other line of the log (the ANSI form would put
	// the system code page's bytes there).
	wchar_t* buffer = nullptr;
	const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
	                                 nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
	                                 reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
	std::string text;
	if (n > 0 && buffer) win32::utf16ToUtf8(buffer, n, text);
	if (buffer) ::LocalFree(buffer);
	// The system's texts end in a line break; the caller puts the code after the text.
	while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
	if (text.empty()) text = "unknown error";
	return text;
}

// Fiber-local storage: the system calls the slot's clean-up when a thread ends, independently
// of the C++ runtime's emulated TLS. The callback has the system's calling convention, hence one
// small forwarder per slot.
DWORD gSlotIndex[threadSlots::maxSlots];

template <int N>
void NTAPI slotExit(void* value)
{
	threadSlots::runExit(N, value);
}
const PFLS_CALLBACK_FUNCTION slotExits[threadSlots::maxSlots] = {slotExit<0>, slotExit<1>, slotExit<2>, slotExit<3>,
                                                                 slotExit<4>, slotExit<5>, slotExit<6>, slotExit<7>};

} // namespace

bool threadSlots::systemCreate(int slot)
{
	gSlotIndex[slot] = ::FlsAlloc(slotExits[slot]);
	return gSlotIndex[slot] != FLS_OUT_OF_INDEXES;
}

// The system hands every thread's value to the clean-up here, while the library is still there.
void threadSlots::systemDelete(int slot) { ::FlsFree(gSlotIndex[slot]); }
void* threadSlots::systemGet(int slot) { return ::FlsGetValue(gSlotIndex[slot]); }
void threadSlots::systemSet(int slot, void* value) { ::FlsSetValue(gSlotIndex[slot], value); }

bool threadSlots::systemMayRelease()
{
	// At the process's end the other threads are already stopped, perhaps inside a clean-up's
	// locks: their values are left alone. A library unloaded from a live process releases.
	using shutdown_t = BOOLEAN(NTAPI*)();
	static const auto inProgress = reinterpret_cast<shutdown_t>(
	    reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
	return !(inProgress && inProgress());
}

bool isTerminal(stream_t s)
{
	DWORD mode = 0;
	return ::GetConsoleMode(consoleOf(s), &mode) != 0;
}

void setConsoleColor(stream_t s, int color, bool bright)
{
	const int original = originalOf(s);
	if (original < 0) return;
	if (color < 0 || color > 7) {
		resetConsoleColor(s);
		return;
	}
	applyAttributes(s, static_cast<WORD>((original & 0xF0) | consoleBits(color) | (bright ? FOREGROUND_INTENSITY : 0)));
}

void resetConsoleColor(stream_t s)
{
	const int original = originalOf(s);
	if (original < 0) return;
	applyAttributes(s, static_cast<WORD>(original));
}

void setConsoleColors(stream_t s, int foreground, int background, bool bright)
{
	const int original = originalOf(s);
	if (original < 0) return;
	WORD a = (foreground >= 0 && foreground <= 7) ? consoleBits(foreground) : static_cast<WORD>(original & 0x07);
	if (bright) a |= FOREGROUND_INTENSITY;
	a |= (background >= 0 && background <= 7) ? static_cast<WORD>(consoleBits(background) << 4)
	                                          : static_cast<WORD>(original & 0x70);
	applyAttributes(s, a);
}

int processorCount()
{
	SYSTEM_INFO info;
	::GetSystemInfo(&info);
	return info.dwNumberOfProcessors < 1 ? 1 : static_cast<int>(info.dwNumberOfProcessors);
}

bool localTime(std::time_t t, std::tm& out) { return ::localtime_s(&out, &t) == 0; }

std::FILE* openFile(const std::string& path, const char* mode)
{
	std::wstring w, m;
	if (!wide(path, w) || !wide(mode ? mode : "", m))
	{
		errno = EILSEQ;
		return nullptr;
	}
	return ::_wfopen(w.c_str(), m.c_str());
}

bool fileExists(const std::string& path, bool mustBeRegularFile)
{
	// The runtime's status call refuses a folder named with a trailing separator ("dir/"), which
	// the POSIX call accepts; the engine builds such names for its plug-in folders.
	std::wstring w;
	if (!wide(path, w)) return false;
	while (w.size() > 1 && (w.back() == L'/' || w.back() == L'\\') && w[w.size() - 2] != L':') w.pop_back();
	struct _stat64 st;
	if (::_wstat64(w.c_str(), &st) != 0) return false;
	return !mustBeRegularFile || (st.st_mode & _S_IFMT) == _S_IFREG;
}

bool renameFile(const std::string& from, const std::string& to)
{
	// The runtime's rename refuses an existing target; the system call replaces it in one step.
	std::wstring f, t;
	return wide(from, f) && wide(to, t) && ::MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool removeFile(const std::string& path)
{
	// As the C library's remove on POSIX: a file, or else an empty folder.
	std::wstring w;
	if (!wide(path, w)) return false;
	if (::_wremove(w.c_str()) == 0) return true;
	const DWORD a = ::GetFileAttributesW(w.c_str());
	return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0 && ::_wrmdir(w.c_str()) == 0;
}

bool listDirectory(const std::string& path, bool directories, std::vector<std::string>& names)
{
	std::wstring pattern;
	if (!wide(path + "/*", pattern)) return false;
	WIN32_FIND_DATAW entry;
	HANDLE find = ::FindFirstFileW(pattern.c_str(), &entry);
	if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
	std::vector<std::string> found;
	do {
		const wchar_t* n = entry.cFileName;
		if (std::wcscmp(n, L".") == 0 || std::wcscmp(n, L"..") == 0) continue;
		const DWORD a = entry.dwFileAttributes;
		const bool isFolder = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
		if (directories ? !isFolder : (isFolder || (a & FILE_ATTRIBUTE_DEVICE) != 0)) continue;
		std::string name;
		if (win32::utf16ToUtf8(n, name)) found.push_back(name);
	} while (::FindNextFileW(find, &entry));
	// Only the end of the listing ends it: another failure (a network folder that went away)
	// leaves the listing incomplete, which is no listing.
	const DWORD failure = ::GetLastError();
	::FindClose(find);
	if (failure != ERROR_NO_MORE_FILES)
	{
		::SetLastError(failure);
		return false;
	}
	names.insert(names.end(), found.begin(), found.end());
	std::sort(names.begin(), names.end());
	return true;
}

void* openLibrary(const std::string& path, std::string& error, int* code)
{
	// The loader takes backslashes only as separators.
	std::wstring native;
	if (!wide(path, native))
	{
		error = "the path is not valid UTF-8";
		if (code) *code = static_cast<int>(ERROR_NO_UNICODE_TRANSLATION);
		return nullptr;
	}
	std::replace(native.begin(), native.end(), L'/', L'\\');
	// A library named by a full path finds the libraries it imports beside itself first, as a
	// plug-in that ships its own does; a bare name is searched for the usual way.
	const bool absolute = native.size() > 2 && (native[1] == L':' || (native[0] == L'\\' && native[1] == L'\\'));
	// No error dialog for a library that cannot be loaded: the failure is reported as a line.
	DWORD previousMode = 0;
	const BOOL modeSet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
	HMODULE h = ::LoadLibraryExW(native.c_str(), nullptr, absolute ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
	const DWORD failure = h ? 0 : ::GetLastError();
	if (modeSet) ::SetThreadErrorMode(previousMode, nullptr);
	if (!h) {
		error = trimmedSystemMessage(failure);
		if (code) *code = static_cast<int>(failure);
	}
	return reinterpret_cast<void*>(h);
}

void* librarySymbol(void* handle, const char* name, std::string& error)
{
	FARPROC sym = ::GetProcAddress(static_cast<HMODULE>(handle), name);
	if (!sym) error = std::to_string(::GetLastError());
	return reinterpret_cast<void*>(sym);
}

void closeLibrary(void* handle)
{
	if (handle) ::FreeLibrary(static_cast<HMODULE>(handle));
}

std::string moduleFolder(const void* address)
{
	HMODULE module = nullptr;
	if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
	                          static_cast<LPCWSTR>(address), &module))
		return std::string();
	std::wstring name;
	if (!win32::moduleFileName(module, name)) return std::string();
	const std::size_t slash = name.find_last_of(L"\\/");
	if (slash == std::wstring::npos) return std::string();
	name.resize(slash);
	std::string folder;
	if (!win32::utf16ToUtf8(name, folder)) return std::string();
	std::replace(folder.begin(), folder.end(), '\\', '/');
	return folder;
}

void* holdModule(const void* address)
{
	HMODULE module = nullptr;
	if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(address), &module))
		return nullptr;
	return reinterpret_cast<void*>(module);
}

void releaseModule(void* held)
{
	if (held) ::FreeLibrary(static_cast<HMODULE>(held));
}

void setInterruptHandler(void (*handler)())
{
	gInterruptHandler.store(handler);
	if (handler) {
		if (!gControlHandlerInstalled.exchange(true)) ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
	} else if (gControlHandlerInstalled.exchange(false)) {
		// Only our own routine goes: the application's handlers and the default behaviour stay.
		::SetConsoleCtrlHandler(onConsoleControl, FALSE);
	}
}

void endProcessNow(int code)
{
	// The runtime's _Exit still detaches every DLL, which runs their static destructors.
	::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
	std::abort();  // not reached: the call returns only on failure
}

bool threadsStopBeforeLibraryTeardown() { return true; }

void setConsoleUtf8()
{
	::SetConsoleOutputCP(CP_UTF8);
}

bool flushFileToDisk(std::FILE* f)
{
	if (!f || std::fflush(f) != 0) return false;
	const intptr_t h = ::_get_osfhandle(::_fileno(f));
	return h != -1 && ::FlushFileBuffers(reinterpret_cast<HANDLE>(h)) != 0;
}

void* allocLargeArray(std::size_t bytes)
{
	// Large pages need a privilege that ordinary accounts lack; the alignment is what counts.
	if (bytes > std::numeric_limits<std::size_t>::max() - 64) throw std::bad_alloc();
	void* p = ::_aligned_malloc(bytes ? (bytes + 63) & ~std::size_t(63) : 64, 64);
	if (!p) throw std::bad_alloc();
	return p;
}

void freeLargeArray(void* p)
{
	::_aligned_free(p);
}

} // namespace platform
} // namespace tavrosa
