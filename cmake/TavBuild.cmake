# Warnings, sanitizers and dependency checks shared by every target.

add_compile_options(-Wall -Wextra)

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
