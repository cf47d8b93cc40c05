# plugin_bench: fields per second of the title plug-in driven through its
# two exports, as a host drives it.
add_executable(plugin_bench ${CMAKE_CURRENT_LIST_DIR}/plugin_bench.cpp)
target_include_directories(plugin_bench PRIVATE ${PROJECT_SOURCE_DIR}/quillon/include ${CMAKE_CURRENT_LIST_DIR}/../common)
target_link_libraries(plugin_bench PRIVATE zelservices ${CMAKE_DL_LIBS})
target_compile_definitions(plugin_bench PRIVATE VX_OPS_DIR="${VX_OPS_DIR}")
vx_own_target(plugin_bench)
if(TARGET quillon)
  add_dependencies(plugin_bench quillon vexelgl)
endif()
