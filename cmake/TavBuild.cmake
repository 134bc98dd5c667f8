# Warnings, sanitizers and dependency checks shared by every target.

add_compile_options(-Wall -Wextra)

# The geometry relies on exactly rounded arithmetic: a fused multiply-add (GCC contracts by
# default wherever the target has FMA, as with -march=native) lets rays slip through shared
# edges and changes which side of a split plane a hit is on. Pinned here, after the user's own
# flags, so that no -march changes results.
add_compile_options(-ffp-contract=off)
# 32-bit x86: SSE2 arithmetic, not the x87 unit's excess precision, for the same reason. Every
# x86 that runs a supported Windows has SSE2.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()

if(TAV_SANITIZE)
  set(_tav_san -fsanitize=${TAV_SANITIZE} -fno-omit-frame-pointer)
  # GCC's "undefined" leaves out float-to-int overflow, which colour and pixel code can meet.
  if(TAV_SANITIZE MATCHES "undefined" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND _tav_san -fsanitize=float-cast-overflow)
  endif()
  if(NOT TAV_SANITIZE MATCHES "thread")
    list(APPEND _tav_san -fno-sanitize-recover=all)
  endif()
  add_compile_options(${_tav_san})
  add_link_options(${_tav_san})
  # For projects built against this build (the install test's): the same instrumentation.
  string(REPLACE ";" " " TAV_SANITIZE_FLAGS "${_tav_san}")
endif()

# tav_require(<find_package name> <debian package> [extra find_package args...])
# Stops the configure step with the package to install when a dependency is missing.
macro(tav_require name debpkg)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} not found: install the Debian package '${debpkg}' (apt-get install ${debpkg})")
  endif()
endmacro()

# tav_add_plugin(<target> <sources...>): a run-time plug-in module in the plug-in folder.
function(tav_add_plugin target)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${TAV_PLUGIN_DIR})
  target_link_libraries(${target} PRIVATE tavrosa_v3_core)
endfunction()
