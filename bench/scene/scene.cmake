# render_bench: our per-frame floor and a title-like scene against the naive
# reference pipeline, built from the shared reference sources into the
# build tree (a reference, not project code).
set(VX_NAIVE_FLOOR_SRC ${PROJECT_SOURCE_DIR}/../shared/bench/naive_floor)
set(VX_NAIVE_FLOOR_BIN ${CMAKE_BINARY_DIR}/bench/naive_floor)
if(EXISTS ${VX_NAIVE_FLOOR_SRC}/Makefile)
  add_custom_command(OUTPUT ${VX_NAIVE_FLOOR_BIN}/naive_floor
                     COMMAND make -s -C ${VX_NAIVE_FLOOR_SRC} B=${VX_NAIVE_FLOOR_BIN}
                     DEPENDS ${VX_NAIVE_FLOOR_SRC}/render_floor.cpp ${VX_NAIVE_FLOOR_SRC}/common.h
                             ${VX_NAIVE_FLOOR_SRC}/yuva.h
                     COMMENT "Building the naive reference pipeline")
  add_custom_target(naive_floor DEPENDS ${VX_NAIVE_FLOOR_BIN}/naive_floor)
endif()

add_executable(render_bench ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
target_link_libraries(render_bench PRIVATE vexelgl_static zelservices)
target_include_directories(render_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
target_compile_definitions(render_bench PRIVATE VX_NAIVE_FLOOR="${VX_NAIVE_FLOOR_BIN}/naive_floor")
vx_own_target(render_bench)
if(TARGET naive_floor)
  add_dependencies(render_bench naive_floor)
endif()
