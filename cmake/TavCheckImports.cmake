# Checks that every Windows program and DLL below the given folders finds each DLL it imports on a
# bare Windows: a DLL of the system, or one shipped beside it. A DLL outside the engine's folder is
# a plug-in, which the engine loads: what the engine DLL has loaded by then (itself and what it
# imports, found in its own folder) counts as there too. Prints one line per missing import.
#   cmake -DOBJDUMP=<target objdump> -DDIRS=<folder;...> -DENGINE=<engine DLL>
#         [-DINSTALL_BUILD=<build folder> -DINSTALL_PREFIX=<folder>] -P cmake/TavCheckImports.cmake
# With INSTALL_BUILD, the build is first installed into a fresh INSTALL_PREFIX, and DIRS and
# ENGINE are taken below it.
cmake_minimum_required(VERSION 3.20)
foreach(var OBJDUMP DIRS ENGINE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "TavCheckImports: ${var} is not set")
  endif()
endforeach()

if(DEFINED INSTALL_BUILD)
  file(REMOVE_RECURSE ${INSTALL_PREFIX})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${INSTALL_BUILD} --prefix ${INSTALL_PREFIX}
                  OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "TavCheckImports: installing ${INSTALL_BUILD} failed")
  endif()
  list(TRANSFORM DIRS PREPEND ${INSTALL_PREFIX}/)
  set(ENGINE ${INSTALL_PREFIX}/${ENGINE})
endif()

# The system's own DLLs that the build may import (lower case); anything else has to ship.
set(system_dlls advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll dbghelp.dll gdi32.dll
    imm32.dll iphlpapi.dll kernel32.dll msvcrt.dll ntdll.dll ole32.dll oleaut32.dll psapi.dll
    rpcrt4.dll secur32.dll setupapi.dll shell32.dll shlwapi.dll user32.dll userenv.dll uuid.dll
    version.dll winmm.dll ws2_32.dll)

# imports(<out> <module>): the lower-case names of the DLLs a module imports.
function(imports out module)
  execute_process(COMMAND ${OBJDUMP} -p ${module} OUTPUT_VARIABLE dump RESULT_VARIABLE rc
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "TavCheckImports: cannot read ${module}: ${err}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
  set(names "")
  foreach(line ${lines})
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" name)
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# shipped(<out> <folder>): the lower-case names of the DLLs in a folder.
function(shipped out folder)
  file(GLOB dlls LIST_DIRECTORIES false ${folder}/*.dll ${folder}/*.DLL)
  set(names "")
  foreach(dll ${dlls})
    get_filename_component(name ${dll} NAME)
    string(TOLOWER "${name}" name)
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(is_system out name)
  if(name IN_LIST system_dlls OR name MATCHES "^(api|ext)-ms-win-")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

if(NOT EXISTS ${ENGINE})
  message(FATAL_ERROR "TavCheckImports: no engine DLL ${ENGINE}")
endif()
get_filename_component(engine_dir ${ENGINE} DIRECTORY)
get_filename_component(engine_name ${ENGINE} NAME)
string(TOLOWER "${engine_name}" engine_name)
shipped(engine_folder ${engine_dir})

# What a process has loaded once the engine DLL is in: the engine and, from its folder, what it
# imports, and so on.
set(loaded ${engine_name})
set(todo ${engine_name})
while(todo)
  list(POP_FRONT todo name)
  if(NOT name IN_LIST engine_folder)
    continue()
  endif()
  file(GLOB found LIST_DIRECTORIES false ${engine_dir}/*)
  foreach(f ${found})
    get_filename_component(n ${f} NAME)
    string(TOLOWER "${n}" n)
    if(n STREQUAL name)
      imports(more ${f})
      foreach(m ${more})
        is_system(sys ${m})
        if(NOT sys AND NOT m IN_LIST loaded)
          list(APPEND loaded ${m})
          list(APPEND todo ${m})
        endif()
      endforeach()
    endif()
  endforeach()
endwhile()

set(modules "")
foreach(dir ${DIRS})
  file(GLOB_RECURSE found LIST_DIRECTORIES false ${dir}/*.exe ${dir}/*.dll ${dir}/*.EXE ${dir}/*.DLL)
  list(APPEND modules ${found})
endforeach()
list(REMOVE_DUPLICATES modules)
list(LENGTH modules count)
if(count EQUAL 0)
  message(FATAL_ERROR "TavCheckImports: no program or DLL below ${DIRS}")
endif()

set(missing 0)
foreach(module ${modules})
  get_filename_component(dir ${module} DIRECTORY)
  shipped(beside ${dir})
  imports(names ${module})
  foreach(name ${names})
    is_system(sys ${name})
    if(sys OR name IN_LIST beside)
      continue()
    endif()
    if(NOT dir STREQUAL engine_dir AND name IN_LIST loaded)
      continue()
    endif()
    message("TavCheckImports: ${module} imports ${name}, which is neither a system DLL nor shipped")
    math(EXPR missing "${missing} + 1")
  endforeach()
endforeach()
if(missing GREATER 0)
  message(FATAL_ERROR "TavCheckImports: ${missing} import(s) missing")
endif()
message("TavCheckImports: every import of ${count} programs and DLLs is shipped or the system's")
