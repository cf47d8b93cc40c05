# batch_bench: the cost of a row of zelhost batch against the same render
# repeated in one process (its start-up paid once), in one run; and
# batch_cli.sh: 100 titles through one zelhost batch against 100 zelhost
# render processes on two cores, five-second PAL rows, and the resident
# memory across 1,000 rows. Run with
#   ninja -C build batch_bench_run     or     bench/batch/batch_cli.sh build
if(TARGET zelhost_core)
  add_executable(batch_bench ${CMAKE_CURRENT_LIST_DIR}/batch_bench.cpp)
  target_link_libraries(batch_bench PRIVATE zelhost_core)
  vx_own_target(batch_bench)
  add_custom_target(batch_bench_run
                    COMMAND ${CMAKE_CURRENT_LIST_DIR}/batch_cli.sh ${CMAKE_BINARY_DIR}
                    DEPENDS zelhost batch_bench
                    USES_TERMINAL
                    COMMENT "zelhost batch: rows against separate renders")
endif()
