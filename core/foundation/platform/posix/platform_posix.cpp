#include "core/foundation/platform/platform.h"
#include "core/foundation/platform/thread_slots.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrosa {
namespace platform {

namespace {
int fdOf(stream_t s) { return s == stream_t::out ? STDOUT_FILENO : STDERR_FILENO; }
std::FILE* fileOf(stream_t s) { return s == stream_t::out ? stdout : stderr; }

std::atomic<void (*)()> gInterruptHandler{nullptr};
// Loads the pointer once into a local, so a handler removed between the test and the call cannot
// turn it into a call through null.
extern "C" void onInterrupt(int) {
    if (auto h = gInterruptHandler.load()) h();
}

// The SIGINT disposition found when our handler went in, given back when it goes. Touched only
// by setInterruptHandler, whose callers serialise it.
struct sigaction gPreviousInterrupt;
// True while our disposition is in place. It keeps a second handler from saving onInterrupt itself
// as the previous disposition.
bool gInterruptInstalled = false;
} // namespace

bool isTerminal(stream_t s) { return ::isatty(fdOf(s)) == 1; }

void setConsoleColor(stream_t s, int color, bool bright) {
    if (!isTerminal(s)) return;
    if (color < 0 || color > 7) {
        resetConsoleColor(s);
        return;
    }
    // Color 1 with bright gives "\033[1;31m". Without bright the leading 0 first clears an earlier
    // bold, giving "\033[0;31m".
    std::fprintf(fileOf(s), "\033[%d;%dm", bright ? 1 : 0, 30 + color);
}

void resetConsoleColor(stream_t s) {
    if (!isTerminal(s)) return;
    std::fputs("\033[0m", fileOf(s));
}

int processorCount() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it cannot tell, which becomes 1 here.
    return n < 1 ? 1 : static_cast<int>(n);
}

bool localTime(std::time_t t, std::tm& out) { return ::localtime_r(&t, &out) != nullptr; }

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool fileExists(const std::string& path, bool mustBeRegularFile) {
    struct stat st;
    // stat follows symbolic links, so a link counts as its target and a dangling link as missing.
    if (::stat(path.c_str(), &st) != 0) return false;
    return !mustBeRegularFile || S_ISREG(st.st_mode);
}

bool renameFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool removeFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool listDirectory(const std::string& path, bool directories, std::vector<std::string>& names) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // An entry that vanished since readdir, or a dangling link, is skipped without failing the
        // listing.
        if (::stat((path + "/" + name).c_str(), &st) != 0) continue;
        if (directories ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order. The sort covers the whole vector, including names the caller
    // already had in it.
    std::sort(names.begin(), names.end());
    return true;
}

void* openLibrary(const std::string& path, std::string& error, int* code) {
    // Cleared first so that `code` cannot pick up an error left by an earlier call; it stays 0 if
    // dlopen sets none.
    errno = 0;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's symbols from serving later loads.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        if (code) *code = errno;
        const char* e = ::dlerror();
        error = e ? e : "unknown error";
    }
    return h;
}

void* librarySymbol(void* handle, const char* name, std::string& error) {
    ::dlerror();
    void* sym = ::dlsym(handle, name);
    if (!sym) {
        const char* e = ::dlerror();
        error = e ? e : "symbol not found";
    }
    return sym;
}

void closeLibrary(void* handle) {
    if (handle) ::dlclose(handle);
}

std::string moduleFolder(const void* address) {
    Dl_info info;
    if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return std::string();
    // The loader's name may be relative to the working folder of the time; resolve it now.
    std::string file = info.dli_fname;
    if (char* resolved = ::realpath(info.dli_fname, nullptr)) {
        file = resolved;
        std::free(resolved);
    }
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return std::string();
    // "/opt/a/libx.so" gives "/opt/a"; a file directly under the root keeps "/" rather than
    // becoming empty.
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

void* holdModule(const void* address) {
    Dl_info info;
    if (::dladdr(address, &info) == 0 || !info.dli_fname) return nullptr;
    // Opening a loaded library by its own name again counts one more reference to it.
    return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

void releaseModule(void* held) {
    if (held) ::dlclose(held);
}

void setInterruptHandler(void (*handler)()) {
    // Stored before the signal setup changes: a first signal already finds its handler, and during
    // removal a late one finds null and does nothing. Replacing one handler by another needs only
    // this store.
    gInterruptHandler.store(handler);
    if (handler && !gInterruptInstalled) {
        struct sigaction ours;
        std::memset(&ours, 0, sizeof ours);
        ours.sa_handler = onInterrupt;
        sigemptyset(&ours.sa_mask);
        gInterruptInstalled = ::sigaction(SIGINT, &ours, &gPreviousInterrupt) == 0;
    } else if (!handler && gInterruptInstalled) {
        ::sigaction(SIGINT, &gPreviousInterrupt, nullptr);
        gInterruptInstalled = false;
    }
}

namespace {
// pthread keys: the system hands each ending thread's values to the slots' clean-ups, again for a
// slot that a clean-up filled (a message logged from it), a bounded number of times.
pthread_key_t gSlotKeys[threadSlots::maxSlots];

template <int N>
void slotExit(void* value) { threadSlots::runExit(N, value); }
void (*const slotExits[threadSlots::maxSlots])(void*) = {slotExit<0>, slotExit<1>, slotExit<2>, slotExit<3>,
                                                         slotExit<4>, slotExit<5>, slotExit<6>, slotExit<7>};
} // namespace

bool threadSlots::systemCreate(int slot) { return ::pthread_key_create(&gSlotKeys[slot], slotExits[slot]) == 0; }
void threadSlots::systemDelete(int slot)
{
    // The thread that unloads the library (or ends the process) ends later: its own value is
    // handed over now, as the system does for the values of every thread on Windows.
    if (void* value = ::pthread_getspecific(gSlotKeys[slot])) {
        ::pthread_setspecific(gSlotKeys[slot], nullptr);
        runExit(slot, value);
    }
    ::pthread_key_delete(gSlotKeys[slot]);
}
void* threadSlots::systemGet(int slot) { return ::pthread_getspecific(gSlotKeys[slot]); }
void threadSlots::systemSet(int slot, void* value) { ::pthread_setspecific(gSlotKeys[slot], value); }
bool threadSlots::systemMayRelease() { return true; }

void setConsoleUtf8() {}

void endProcessNow(int code) { std::_Exit(code); }

bool threadsStopBeforeLibraryTeardown() { return false; }

bool flushFileToDisk(std::FILE* f) {
    // fsync sees only what the kernel holds, so the C library's buffer must go out first.
    if (!f || std::fflush(f) != 0) return false;
    return ::fsync(::fileno(f)) == 0;
}

void* allocLargeArray(std::size_t bytes)
{
    constexpr std::size_t large = std::size_t(1) << 21;
    // Rounding a size this close to the top of the range up would wrap to a tiny block.
    if (bytes > std::numeric_limits<std::size_t>::max() - large) throw std::bad_alloc();
    if (bytes >= large) {
        // Rounds up to a multiple of the alignment, as aligned_alloc expects: 3 MB becomes 4 MB.
        const std::size_t size = (bytes + large - 1) & ~(large - 1);
        void* p = std::aligned_alloc(large, size);
        if (!p) throw std::bad_alloc();
        ::madvise(p, size, MADV_HUGEPAGE);  // advice only: without large pages it changes nothing
        return p;
    }
    void* p = std::aligned_alloc(64, (bytes + 63) & ~std::size_t(63));
    if (!p) throw std::bad_alloc();
    return p;
}

void freeLargeArray(void* p)
{
    std::free(p);
}

void setConsoleColors(stream_t s, int foreground, int background, bool bright)
{
    if (!isTerminal(s)) return;
    // Start from the terminal's own attributes so that a layer left at -1 shows its own colour.
    const int fg = (foreground >= 0 && foreground <= 7) ? 30 + foreground : 39;
    const int bg = (background >= 0 && background <= 7) ? 40 + background : 49;
    // Foreground 1, background -1 and bright give "\033[0;1;31;49m".
    std::fprintf(fileOf(s), "\033[0;%s%d;%dm", bright ? "1;" : "", fg, bg);
}

} // namespace platform
} // namespace tavrosa
