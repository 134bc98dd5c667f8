# Cross build for 64-bit Windows with MinGW-w64; tests run under Wine.
#   cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DTAV_WINDOWS_DEPS=<prefix>
set(TAV_MINGW_TRIPLE x86_64-w64-mingw32)
set(TAV_MINGW_ARCH AMD64)
set(TAV_WINDOWS_DEPS "" CACHE PATH "Prefix of the third-party libraries built for this target")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
