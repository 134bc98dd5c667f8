/*
 * Loads a library through the platform layer and shares it between copies by a counter on the
 * heap. open() creates the counter, copying and assigning raise it, and release() lowers it and
 * unloads the library through close() at zero. A closed handle has both pointers null.
 */
#include "core/foundation/dynamic_library.h"

#include "core/foundation/platform/platform.h"

#include <iostream>

namespace tavrosa {

dynamicLoadedLibrary_t::dynamicLoadedLibrary_t(const std::string& library) { open(library); }

dynamicLoadedLibrary_t::dynamicLoadedLibrary_t(const dynamicLoadedLibrary_t& other)
    : refCount(other.refCount), handle(other.handle) {
    if (handle) addReference();
}

dynamicLoadedLibrary_t& dynamicLoadedLibrary_t::operator=(const dynamicLoadedLibrary_t& other) {
    if (this == &other) return *this;
    // If both sides share one library, the count goes from 2 to 1 and back to 2: the reference
    // held by `other` keeps it loaded in between.
    release();
    handle = other.handle;
    refCount = handle ? other.refCount : nullptr;
    if (handle) addReference();
    return *this;
}

dynamicLoadedLibrary_t::~dynamicLoadedLibrary_t() { release(); }

void dynamicLoadedLibrary_t::release() {
    if (!handle) return;
    removeReference();
    if (!isUsed()) {
        close();
    } else {
        // Another handle keeps the library; this one lets go of it.
        handle = nullptr;
        refCount = nullptr;
    }
}

bool dynamicLoadedLibrary_t::open(const std::string& library) {
    std::string reason;
    int code = 0;
    void* h = platform::openLibrary(library, reason, &code);
    if (!h) {
        std::cerr << "failed to open " << library << ", LoadLibrary error: " << reason << " (" << code << ")"
                  << std::endl;
        return false;
    }
    handle = h;
    refCount = new int(1);
    return true;
}

// Does not look at the count, so no other copy may be left: it would keep pointers to a freed
// counter and an unloaded library.
bool dynamicLoadedLibrary_t::close() {
    if (!handle) return false;
    platform::closeLibrary(handle);
    handle = nullptr;
    delete refCount;
    refCount = nullptr;
    return true;
}

void* dynamicLoadedLibrary_t::getSymbol(const char* name) {
    if (!handle) return nullptr;
    std::string reason;
    void* symbol = platform::librarySymbol(handle, name, reason);
    if (!symbol) std::cerr << "GetProcAddress error: " << reason << std::endl;
    return symbol;
}

} // namespace tavrosa
