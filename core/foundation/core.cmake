# Foundation extras: the CIE 1931 2-degree colour-matching table, generated from the data file
# at build time.
set(_tav_cie_csv ${PROJECT_SOURCE_DIR}/data/cie1931_2deg_1nm.csv)
set(_tav_cie_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/cie1931_table.cpp)
add_custom_command(
  OUTPUT ${_tav_cie_cpp}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${_tav_cie_csv} -DOUTPUT=${_tav_cie_cpp}
          -DSYMBOL=cie1931ColorMatching -DNAMESPACE=tavrosa -DROWS=471 -DCOLUMNS=4
          -P ${PROJECT_SOURCE_DIR}/cmake/csv_table.cmake
  DEPENDS ${_tav_cie_csv} ${PROJECT_SOURCE_DIR}/cmake/csv_table.cmake
  COMMENT "Generating the CIE 1931 colour-matching table"
  VERBATIM)
target_sources(tavrosa_v3_core PRIVATE ${_tav_cie_cpp})
