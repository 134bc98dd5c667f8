# Shared part of the MinGW-w64 toolchain files. The caller sets TAV_MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TAV_MINGW_ARCH})

# The -posix variants: the win32-thread compilers have no std::thread.
set(CMAKE_C_COMPILER ${TAV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAV_MINGW_TRIPLE}-windres)

# Third-party libraries cross-built for this target (tools/tavrosa.sh windows) are found there
# before the compiler's own sysroot; host programs are never taken from either.
set(CMAKE_FIND_ROOT_PATH ${TAV_WINDOWS_DEPS} /usr/${TAV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC runtime (libstdc++, libgcc, winpthread) is linked as DLLs, one copy for the whole
# process: the core, the interface library, the plug-ins and the programs then share one
# std::cout, one heap of the C++ runtime and one exception machinery, as on Linux. The build
# copies those DLLs beside its programs (cmake/TavMinGW.cmake).
#
# A DLL without dllexport marks exports every symbol it defines, the way a shared object does;
# what comes from static libraries (FreeType, libpng, expat) stays private to the DLL.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--exclude-libs,ALL")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,--exclude-libs,ALL")

# zlib (beneath libpng) is linked statically: a C library without process-wide state, so each
# module may carry its own copy, and no zlib1.dll has to ship (a bare Windows has none).
set(ZLIB_LIBRARY_RELEASE /usr/${TAV_MINGW_TRIPLE}/lib/libz.a CACHE FILEPATH "zlib, linked statically" FORCE)
