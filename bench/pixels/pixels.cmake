# pixels_bench: read-back conversion against memcpy, and CPU mip chains.
add_executable(pixels_bench ${CMAKE_CURRENT_LIST_DIR}/pixels_bench.cpp)
target_link_libraries(pixels_bench PRIVATE vexelgl_static)
target_include_directories(pixels_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
vx_own_target(pixels_bench)
