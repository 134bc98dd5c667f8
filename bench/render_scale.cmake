# render_scale: a whole render through the render interface at 1, 2, 4 and 8 threads. It loads the
# camera plug-ins and the test plug-in of the Monte-Carlo tests (tests/plugins) from the build's
# plug-in folder, so it is only built with the tests.
if(NOT TAV_BUILD_TESTS)
  message(STATUS "render_scale needs the test plug-ins (TAV_BUILD_TESTS=ON): not built")
  return()
endif()
add_executable(render_scale ${CMAKE_CURRENT_SOURCE_DIR}/render_scale.cpp)
target_link_libraries(render_scale PRIVATE tavrosa_v3_plugin tavrosa_v3_core)
target_compile_definitions(render_scale PRIVATE TAV_BENCH_PLUGIN_DIR="${TAV_PLUGIN_DIR}")
function(tav_render_scale_dependencies)
  foreach(plugin pinholeLens mc_test_plugin)
    if(TARGET ${plugin})
      add_dependencies(render_scale ${plugin})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tav_render_scale_dependencies)
