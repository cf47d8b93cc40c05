# viewfit_bench: the background plane's scale fit against the former
# step-by-step search, side by side in one run.
add_executable(viewfit_bench ${CMAKE_CURRENT_LIST_DIR}/viewfit_bench.cpp)
target_link_libraries(viewfit_bench PRIVATE vexelgl_static zelservices)
target_include_directories(viewfit_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
vx_own_target(viewfit_bench)
