# letters_bench: a field of a 100-letter title whose letters cascade, beside
# the same title moving as a whole, through quillon.so's two exports.
add_executable(letters_bench ${CMAKE_CURRENT_LIST_DIR}/letters_bench.cpp)
target_include_directories(letters_bench PRIVATE ${PROJECT_SOURCE_DIR}/quillon/include ${CMAKE_CURRENT_LIST_DIR}/../common)
target_link_libraries(letters_bench PRIVATE zelservices ${CMAKE_DL_LIBS})
target_compile_definitions(letters_bench PRIVATE VX_OPS_DIR="${VX_OPS_DIR}")
vx_own_target(letters_bench)
if(TARGET quillon)
  add_dependencies(letters_bench quillon vexelgl)
endif()
