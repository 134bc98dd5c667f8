#ifndef TAVROSA_CORE_FOUNDATION_PLATFORM_PLATFORM_H
#define TAVROSA_CORE_FOUNDATION_PLATFORM_PLATFORM_H

// The only place that knows the operating system. Everything above it speaks UTF-8 paths,
// plain integers and strings; posix/ and win32/ hold the implementations.

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace tavrosa {
namespace platform {

// Console streams the engine writes to.
enum class stream_t { out, err };

// True when the stream is an interactive terminal (colours are written only then).
bool isTerminal(stream_t s);

// Console colour codes as the logger and the progress bar use them:
// 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, 8 default.
// Writes the escape for the colour (bright or not) when the stream is a terminal; nothing otherwise.
void setConsoleColor(stream_t s, int color, bool bright);
void resetConsoleColor(stream_t s);

// Number of logical processors, at least 1.
int processorCount();

// Broken-down local time, thread-safe; false when the time cannot be converted.
bool localTime(std::time_t t, std::tm& out);

// Files by UTF-8 path. fopen's mode strings are the C runtime's ("rb", "wb", "ab", ...). Where the
// system names files in UTF-16 (Windows), a path that is not valid UTF-8 is a failure.
std::FILE* openFile(const std::string& path, const char* mode);
bool fileExists(const std::string& path, bool mustBeRegularFile);
// Replaces `to` if it exists, in one step where the system allows it.
bool renameFile(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);
// Names (not paths) of the entries of a folder, sorted; files only or folders only.
bool listDirectory(const std::string& path, bool directories, std::vector<std::string>& names);

// Dynamic libraries. On failure the functions return null and put the system's reason in `error`;
// openLibrary also gives the system's error code when `code` is not null.
void* openLibrary(const std::string& path, std::string& error, int* code = nullptr);
void* librarySymbol(void* handle, const char* name, std::string& error);
void closeLibrary(void* handle);
// The folder (UTF-8, without a trailing separator) of the loaded library or program file that
// holds `address`; empty when the system cannot tell.
std::string moduleFolder(const void* address);
// A reference that keeps the library (or program) holding `address` loaded, whoever else lets
// go of it, until releaseModule gives it back; null when the system cannot give one.
void* holdModule(const void* address);
void releaseModule(void* held);

// Console interrupt (Ctrl-C): the handler runs on a signal or a system thread and must only
// set flags. Null removes it and gives back what the process had before the first handler
// (an application's own SIGINT handler, or its own console control handlers).
void setInterruptHandler(void (*handler)());

// Per-thread pointers with a clean-up: `atThreadExit` runs on a thread that ends with a non-null
// pointer in the slot, with that pointer. For state whose clean-up must run at thread end: with
// MinGW's emulated TLS, a thread_local object's storage can be freed before its destructor runs.
// At most eight slots per process; -1 when none is left. get/set take the number returned.
// Unloading the core library releases the slots (the values of threads still alive are handed
// to their clean-ups on Windows, and left on POSIX except the unloading thread's own).
int createThreadSlot(void (*atThreadExit)(void*));
void* threadSlotValue(int slot);
void setThreadSlotValue(int slot, void* value);

// True where ending the process stops every other thread before the libraries' static
// destructors run (Windows, whose loader then also holds the lock a thread needs to end): those
// destructors must not wait for a thread of theirs.
bool threadsStopBeforeLibraryTeardown();

// Ends the process at once with the exit code: no exit handlers, no static destructors, in the
// program and in every loaded library (a Windows DLL's would otherwise run on the caller's thread).
[[noreturn]] void endProcessNow(int code);

// Console output takes UTF-8 (code page 65001 on Windows; terminals elsewhere already do).
void setConsoleUtf8();

// Pushes a stream's buffered bytes to the system and on to the storage device; false when either
// step fails (a full disk, an I/O error). Used before a finished file replaces an older one.
bool flushFileToDisk(std::FILE* f);

// The runtime's shared pseudo-random generator (srand/rand contract): one process-wide state,
// owned by the engine so that sequences do not depend on the C library. Results in [0, 32767].
// Implemented in runtime_random.cpp, the same on every system.
void runtimeSrand(unsigned int seed);
int runtimeRand();

// Storage for large arrays that are read at random, such as kd-tree nodes: 64-byte aligned, and
// where the system offers large pages, regions of 2 MB or more are placed on them (fewer address
// translation misses). Release with freeLargeArray; null is accepted there.
void* allocLargeArray(std::size_t bytes);
void freeLargeArray(void* p);

// Sets the foreground and the background of a terminal stream in one step, from the colour
// numbers of setConsoleColor (0-7); -1 for either layer keeps the terminal's own colour there.
// bright brightens the foreground. Nothing happens when the stream is not a terminal.
void setConsoleColors(stream_t s, int foreground, int background, bool bright);

// Writes a file that replaces `target` whole (replace_file_posix.cpp, replace_file_win32.cpp).
// The bytes go to a temporary file that no other writer uses, created exclusively beside the
// file (a link planted at its name is never followed), which commit then renames over it: the
// target holds the old content or the new, never a mix, whatever else writes it at the same time.
// A target that is a symbolic link has the file it leads to replaced, and stays a link; the
// replaced file's permission bits are kept (a new one gets the system's default). A device or a
// pipe is written in place. A replacement that is not committed removes its temporary.
class fileReplacement_t {
public:
    fileReplacement_t() = default;
    fileReplacement_t(const fileReplacement_t&) = delete;
    fileReplacement_t& operator=(const fileReplacement_t&) = delete;
    ~fileReplacement_t();

    // False, with the reason in `error`, when nothing can be written for the UTF-8 path `target`.
    bool open(const std::string& target, std::string& error);
    // The stream to write, opened in binary mode; null before a successful open and after commit.
    std::FILE* file() const { return stream; }
    // Flushes the bytes to the device, then puts them under the target's name (and on POSIX
    // syncs the folder). False, with the reason, when the target still holds what it held.
    bool commit(std::string& error);
    // Gives the new content up: closes the stream and removes the temporary.
    void abandon();
    // True when the target is a device or a pipe that is written directly.
    bool writesInPlace() const { return inPlace; }

private:
    std::FILE* stream = nullptr;
    std::string destination;  // the file that is replaced (the target with its links resolved)
    std::string temporary;    // empty when writing in place
    bool inPlace = false;
};

} // namespace platform
} // namespace tavrosa

#endif
