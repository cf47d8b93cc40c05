# colour_bench: the host's per-frame colour conversions against memcpy.
add_executable(colour_bench ${CMAKE_CURRENT_LIST_DIR}/colour_bench.cpp)
target_link_libraries(colour_bench PRIVATE zelservices)
target_include_directories(colour_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
vx_own_target(colour_bench)
