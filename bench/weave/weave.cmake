# weave_bench: a field rendered over the input woven into its frame, against
# the rule pixel by pixel and a memcpy of the rendered field.
add_executable(weave_bench ${CMAKE_CURRENT_LIST_DIR}/weave_bench.cpp)
target_link_libraries(weave_bench PRIVATE zelhost_core)
target_include_directories(weave_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
vx_own_target(weave_bench)
