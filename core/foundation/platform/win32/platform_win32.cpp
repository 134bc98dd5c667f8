#include "core/foundation/platform/platform.h"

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
#include <cstdlib>
#include <atomic>
#include <limits>
#include <new>
#include <stdexcept>

namespace tavrosa {
namespace platform {

namespace {

// UTF-8 to UTF-16 for the wide-character calls. The engine checks its paths before they get
// here; a string that still fails raises the same error as the engine's own check.
std::wstring wide(const std::string& utf8)
{
	if (utf8.empty()) return std::wstring();
	if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw std::range_error("bad conversion");
	const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
	if (n <= 0) throw std::range_error("bad conversion");
	std::wstring out(static_cast<std::size_t>(n), L'\0');
	::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
	return out;
}

// UTF-16 to UTF-8; false for names that hold unpaired surrogates (no UTF-8 form).
bool narrow(const wchar_t* text, std::string& out)
{
	const int len = static_cast<int>(std::wcslen(text));
	out.clear();
	if (len == 0) return true;
	const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, len, nullptr, 0, nullptr, nullptr);
	if (n <= 0) return false;
	out.resize(static_cast<std::size_t>(n));
	::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, len, &out[0], n, nullptr, nullptr);
	return true;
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
	std::string text(64000, '\0');
	const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
	                                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), &text[0],
	                                 static_cast<DWORD>(text.size()), nullptr);
	text.resize(n);
	// The system's texts end in a line break; the caller puts the code after the text.
	while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
	if (text.empty()) text = "unknown error";
	return text;
}

// Fiber-local storage: the system calls the slot's clean-up when a thread ends, independently
// of the C++ runtime's emulated TLS. The callback has the system's calling convention, hence one
// small forwarder per slot.
constexpr int maxThreadSlots = 8;
std::atomic<int> gThreadSlotCount{0};
void (*gThreadSlotExit[maxThreadSlots])(void*) = {};
DWORD gThreadSlotIndex[maxThreadSlots] = {FLS_OUT_OF_INDEXES, FLS_OUT_OF_INDEXES, FLS_OUT_OF_INDEXES,
                                          FLS_OUT_OF_INDEXES, FLS_OUT_OF_INDEXES, FLS_OUT_OF_INDEXES,
                                          FLS_OUT_OF_INDEXES, FLS_OUT_OF_INDEXES};

template <int N>
void NTAPI threadSlotExit(void* value)
{
	if (value) gThreadSlotExit[N](value);
}
const PFLS_CALLBACK_FUNCTION threadSlotForwarders[maxThreadSlots] = {
    threadSlotExit<0>, threadSlotExit<1>, threadSlotExit<2>, threadSlotExit<3>,
    threadSlotExit<4>, threadSlotExit<5>, threadSlotExit<6>, threadSlotExit<7>};

} // namespace

int createThreadSlot(void (*atThreadExit)(void*))
{
	if (!atThreadExit) return -1;
	const int slot = gThreadSlotCount.fetch_add(1);
	if (slot >= maxThreadSlots) return -1;
	gThreadSlotExit[slot] = atThreadExit;
	const DWORD index = ::FlsAlloc(threadSlotForwarders[slot]);
	if (index == FLS_OUT_OF_INDEXES) return -1;
	gThreadSlotIndex[slot] = index;
	return slot;
}

void* threadSlotValue(int slot)
{
	if (slot < 0 || slot >= maxThreadSlots || gThreadSlotIndex[slot] == FLS_OUT_OF_INDEXES) return nullptr;
	return ::FlsGetValue(gThreadSlotIndex[slot]);
}

void setThreadSlotValue(int slot, void* value)
{
	if (slot < 0 || slot >= maxThreadSlots || gThreadSlotIndex[slot] == FLS_OUT_OF_INDEXES) return;
	::FlsSetValue(gThreadSlotIndex[slot], value);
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
	return ::_wfopen(wide(path).c_str(), wide(mode ? mode : "").c_str());
}

bool fileExists(const std::string& path, bool mustBeRegularFile)
{
	// The runtime's status call refuses a folder named with a trailing separator ("dir/"), which
	// the POSIX call accepts; the engine builds such names for its plug-in folders.
	std::wstring w = wide(path);
	while (w.size() > 1 && (w.back() == L'/' || w.back() == L'\\') && w[w.size() - 2] != L':') w.pop_back();
	struct _stat64 st;
	if (::_wstat64(w.c_str(), &st) != 0) return false;
	return !mustBeRegularFile || (st.st_mode & _S_IFMT) == _S_IFREG;
}

bool renameFile(const std::string& from, const std::string& to)
{
	// The runtime's rename refuses an existing target; the system call replaces it in one step.
	return ::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool removeFile(const std::string& path)
{
	// As the C library's remove on POSIX: a file, or else an empty folder.
	const std::wstring w = wide(path);
	if (::_wremove(w.c_str()) == 0) return true;
	const DWORD a = ::GetFileAttributesW(w.c_str());
	return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0 && ::_wrmdir(w.c_str()) == 0;
}

bool listDirectory(const std::string& path, bool directories, std::vector<std::string>& names)
{
	WIN32_FIND_DATAW entry;
	HANDLE find = ::FindFirstFileW(wide(path + "/*").c_str(), &entry);
	if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
	do {
		const wchar_t* n = entry.cFileName;
		if (std::wcscmp(n, L".") == 0 || std::wcscmp(n, L"..") == 0) continue;
		const DWORD a = entry.dwFileAttributes;
		const bool isFolder = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
		if (directories ? !isFolder : (isFolder || (a & FILE_ATTRIBUTE_DEVICE) != 0)) continue;
		std::string name;
		if (narrow(n, name)) names.push_back(name);
	} while (::FindNextFileW(find, &entry));
	::FindClose(find);
	std::sort(names.begin(), names.end());
	return true;
}

void* openLibrary(const std::string& path, std::string& error, int* code)
{
	// The loader takes backslashes only as separators; the bytes are otherwise passed unchanged
	// and read in the system code page.
	std::string native = path;
	std::replace(native.begin(), native.end(), '/', '\\');
	// No error dialog for a library that cannot be loaded: the failure is reported as a line.
	DWORD previousMode = 0;
	const BOOL modeSet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
	HMODULE h = ::LoadLibraryA(native.c_str());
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
	// The name is cut to the buffer without an error on older systems: grow until it fits.
	std::wstring name(MAX_PATH, L'\0');
	for (;;)
	{
		const DWORD n = ::GetModuleFileNameW(module, &name[0], static_cast<DWORD>(name.size()));
		if (n == 0) return std::string();
		if (n < name.size())
		{
			name.resize(n);
			break;
		}
		if (name.size() >= 32768) return std::string();  // longer than any Windows path
		name.resize(name.size() * 2);
	}
	const std::size_t slash = name.find_last_of(L"\\/");
	if (slash == std::wstring::npos) return std::string();
	name.resize(slash);
	std::string folder;
	if (!narrow(name.c_str(), folder)) return std::string();
	std::replace(folder.begin(), folder.end(), '\\', '/');
	return folder;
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
