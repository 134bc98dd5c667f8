# kdtree_vs_embree: our triangle kd-tree against Embree 3 (single thread, single rays). Embree is
# only a yardstick here: nothing the project delivers links it.
find_package(embree 3 QUIET)
if(NOT embree_FOUND)
  message(STATUS "Embree 3 not found (Debian package libembree-dev): kdtree_vs_embree is not built")
  return()
endif()
add_executable(kdtree_vs_embree ${CMAKE_CURRENT_SOURCE_DIR}/kdtree_vs_embree.cpp)
target_link_libraries(kdtree_vs_embree PRIVATE tavrosa_v3_core embree)
