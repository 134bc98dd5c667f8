# MinGW builds: the GCC runtime DLLs that every program and DLL of the build links against are
# copied into the programs' folder, where Windows (and Wine) look for them first, and installed
# there with the programs and the engine's DLLs. A plug-in finds them already loaded by the engine
# DLL that loads it, so the whole process has one C++ runtime.
set(TAV_MINGW_RUNTIME_DLLS "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE _tav_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${_tav_dll}" AND EXISTS "${_tav_dll}")
    file(COPY ${_tav_dll} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    list(APPEND TAV_MINGW_RUNTIME_DLLS ${_tav_dll})
  endif()
endforeach()
install(FILES ${TAV_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
