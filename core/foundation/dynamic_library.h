#ifndef TAVROSA_CORE_FOUNDATION_DYNAMIC_LIBRARY_H
#define TAVROSA_CORE_FOUNDATION_DYNAMIC_LIBRARY_H

// A library loaded at run time (a plug-in). Copies share one reference count; the library is
// released when the last copy goes, so a plug-in stays loaded while anyone keeps a handle on it.
// Failures go to standard error, not to the engine's log. Handles are made, copied and destroyed
// on one thread: the count is a plain integer.

#include <string>

namespace tavrosa {

class dynamicLoadedLibrary_t {
public:
    dynamicLoadedLibrary_t() = default;
    // Loads the library by its UTF-8 path (as UTF-16 on Windows, where a library named by a full
    // path finds the libraries it imports beside itself first). On failure
    // writes "failed to open <path>, LoadLibrary error: <reason> (<code>)" and stays closed.
    explicit dynamicLoadedLibrary_t(const std::string& library);
    dynamicLoadedLibrary_t(const dynamicLoadedLibrary_t& other);
    dynamicLoadedLibrary_t& operator=(const dynamicLoadedLibrary_t& other);
    ~dynamicLoadedLibrary_t();

    bool isOpen() const { return handle != nullptr; }
    // The exported symbol's address; null at once when closed. A missing symbol writes
    // "GetProcAddress error: <reason>" and gives null; the handle stays open.
    void* getSymbol(const char* name);

protected:
    bool isUsed() const { return refCount && *refCount > 0; }
    void addReference() { ++*refCount; }
    void removeReference() { --*refCount; }
    // Drops this handle's reference and releases the library when it was the last one.
    void release();
    bool open(const std::string& library);
    bool close();

    int* refCount = nullptr;
    void* handle = nullptr;
};

} // namespace tavrosa

#endif
