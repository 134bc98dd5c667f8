# Installation layout: libraries and the plug-in folder under lib/, programs under bin/, the
# public headers under include/tavrosa/ (so that the include lines written from the source tree's
# root, such as "core/geometry/scene.h", stay the same), and the CMake package and pkg-config
# files. Every installed binary finds the engine's libraries relative to its own place, so an
# installation can be moved or installed under any prefix.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAV_INSTALL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/tavrosa)
set(TAV_INSTALL_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/tavrosa-plugins)
set(TAV_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tavrosa)
set(TAV_INSTALL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# A shared library lands with the programs on Windows (DLLs are found beside the executable).
if(WIN32)
  set(TAV_INSTALL_SHARED_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(TAV_INSTALL_SHARED_DIR ${CMAKE_INSTALL_LIBDIR})
endif()

# tav_install_relative(<out var> <from dir> <to dir>): the path from one installation folder to
# another (both relative to the prefix, or absolute); "." when they are the same.
function(tav_install_relative out from to)
  get_filename_component(from_abs ${from} ABSOLUTE BASE_DIR ${CMAKE_INSTALL_PREFIX})
  get_filename_component(to_abs ${to} ABSOLUTE BASE_DIR ${CMAKE_INSTALL_PREFIX})
  file(RELATIVE_PATH rel ${from_abs} ${to_abs})
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(rel ".")
  endif()
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# tav_install_rpath(<target> <destination>): once installed in <destination>, the target looks
# for the engine's shared libraries relative to itself.
function(tav_install_rpath target destination)
  if(WIN32)
    return()
  endif()
  tav_install_relative(rel ${destination} ${TAV_INSTALL_SHARED_DIR})
  if(APPLE)
    set(origin "@loader_path")
  else()
    set(origin "$ORIGIN")
  endif()
  if(rel STREQUAL ".")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${origin}")
  else()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${origin}/${rel}")
  endif()
endfunction()

# tav_install_program(<target>): a companion or demonstration program, installed in bin/.
function(tav_install_program target)
  tav_install_rpath(${target} ${CMAKE_INSTALL_BINDIR})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# tav_install_engine_library(<target> <header folder>): a versioned engine library in the CMake
# package, with the headers of <header folder> (below the source root) under include/tavrosa/.
function(tav_install_engine_library target folder)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                              $<INSTALL_INTERFACE:${TAV_INSTALL_INCLUDE_DIR}>)
  tav_install_rpath(${target} ${TAV_INSTALL_SHARED_DIR})
  install(TARGETS ${target} EXPORT TavrosaTargets
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION ${TAV_INSTALL_INCLUDE_DIR}/${folder}
          FILES_MATCHING PATTERN "*.h"
          # The platform layer's own halves are not part of the interface.
          PATTERN "platform/win32" EXCLUDE PATTERN "platform/posix" EXCLUDE)
endfunction()

# tav_install_package(): the CMake package (find_package(Tavrosa 3 CONFIG)) and the pkg-config
# files "tavrosa-core" (what a plug-in links) and "tavrosa" (an application: interface and core).
function(tav_install_package)
  install(EXPORT TavrosaTargets NAMESPACE Tavrosa:: DESTINATION ${TAV_INSTALL_CMAKE_DIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TavrosaConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/package/TavrosaConfig.cmake
                                INSTALL_DESTINATION ${TAV_INSTALL_CMAKE_DIR}
                                PATH_VARS TAV_INSTALL_PLUGIN_DIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/TavrosaConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/package/TavrosaConfig.cmake
                ${PROJECT_BINARY_DIR}/package/TavrosaConfigVersion.cmake
          DESTINATION ${TAV_INSTALL_CMAKE_DIR})

  # The pkg-config files name their prefix relative to their own folder, like the package.
  tav_install_relative(TAV_PC_PREFIX ${TAV_INSTALL_PKGCONFIG_DIR} .)
  set(TAV_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(TAV_PC_INCLUDEDIR ${TAV_INSTALL_INCLUDE_DIR})
  set(TAV_PC_PLUGINDIR ${TAV_INSTALL_PLUGIN_DIR})
  set(TAV_PC_PRIVATE_LIBS "")
  foreach(lib ${CMAKE_THREAD_LIBS_INIT} ${CMAKE_DL_LIBS})
    if(lib MATCHES "^-")
      string(APPEND TAV_PC_PRIVATE_LIBS " ${lib}")
    else()
      string(APPEND TAV_PC_PRIVATE_LIBS " -l${lib}")
    endif()
  endforeach()
  foreach(pc tavrosa-core tavrosa)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/package/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/package/${pc}.pc DESTINATION ${TAV_INSTALL_PKGCONFIG_DIR})
  endforeach()
endfunction()
