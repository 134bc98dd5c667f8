# Cross build for 32-bit Windows (x86) with MinGW-w64. Compiled and linked only: running it
# would take 32-bit Wine, which needs the machine's i386 architecture.
set(TAV_MINGW_TRIPLE i686-w64-mingw32)
set(TAV_MINGW_ARCH x86)
set(TAV_WINDOWS_DEPS "" CACHE PATH "Prefix of the third-party libraries built for this target")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
