# A Windows build, as a bare Windows would start it: every program and DLL of the build folder and
# of a `cmake --install` of it finds each DLL it imports among the system's own or those shipped
# with it (under Wine, a missing zlib1.dll or C++ runtime would go unnoticed: Wine brings its own
# zlib1.dll, and the tests put the build's folders first).
set(_tav_check ${PROJECT_SOURCE_DIR}/cmake/TavCheckImports.cmake)
add_test(NAME WindowsImports.BuildFolder
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
                 "-DDIRS=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}$<SEMICOLON>${TAV_PLUGIN_DIR}"
                 -DENGINE=$<TARGET_FILE:tavrosa_v3_core> -P ${_tav_check})
add_test(NAME WindowsImports.InstalledFolder
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
                 "-DDIRS=${CMAKE_INSTALL_BINDIR}$<SEMICOLON>${CMAKE_INSTALL_LIBDIR}"
                 -DENGINE=${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:tavrosa_v3_core>
                 -DINSTALL_BUILD=${PROJECT_BINARY_DIR}
                 -DINSTALL_PREFIX=${CMAKE_CURRENT_BINARY_DIR}/windows-install -P ${_tav_check})
