# panel_bench: how soon the control panel's preview follows a slider, on a
# 1280x720 screen, through quillon.so's exports and the scripted toolkit.
add_executable(panel_bench ${CMAKE_CURRENT_LIST_DIR}/panel_bench.cpp)
target_include_directories(panel_bench PRIVATE ${PROJECT_SOURCE_DIR}/quillon/include ${CMAKE_CURRENT_LIST_DIR}/../common)
target_link_libraries(panel_bench PRIVATE zelservices ${CMAKE_DL_LIBS})
target_compile_definitions(panel_bench PRIVATE VX_OPS_DIR="${VX_OPS_DIR}")
vx_own_target(panel_bench)
if(TARGET quillon)
  add_dependencies(panel_bench quillon vexelgl)
endif()
