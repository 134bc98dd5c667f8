# Cross build for 32-bit Windows (x86) with MinGW-w64. SSE2 is the baseline (the compiler's own
# default is x87 arithmetic, whose excess precision changes geometric results); the third-party
# libraries built with this file get it too.
set(TAV_MINGW_TRIPLE i686-w64-mingw32)
set(TAV_MINGW_ARCH x86)
set(TAV_WINDOWS_DEPS "" CACHE PATH "Prefix of the third-party libraries built for this target")
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
