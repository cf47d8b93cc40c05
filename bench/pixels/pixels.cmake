# pixels_bench: read-back conversion against memcpy, and CPU mip chains.
add_executable(pixels_bench ${CMAKE_CURRENT_LIST_DIR}/pixels_bench.cpp)
target_link_libraries(pixels_bench PRIVATE vexelgl_static)
vx_own_target(pixels_bench)
