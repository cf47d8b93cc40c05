# Stand-in rendering libraries for the binding tests: operator directories
# whose longterm/vexelgl.so exports every bound name (stand_in_ops) or all
# but the last (partial_ops).
if(TARGET quillon_tests)
  set(quillon_test_ops ${CMAKE_CURRENT_BINARY_DIR}/quillon)
  foreach(variant IN ITEMS stand_in partial)
    set(target quillon_${variant}_library)
    add_library(${target} SHARED ${CMAKE_CURRENT_LIST_DIR}/stand_in_library.c)
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME vexelgl
                          LIBRARY_OUTPUT_DIRECTORY ${quillon_test_ops}/${variant}_ops/longterm)
    vx_own_target(${target})
    add_dependencies(quillon_tests ${target})
  endforeach()
  target_compile_definitions(quillon_partial_library PRIVATE QL_LACK_LAST_NAME)
  # The binding test also checks the real library and each slot's type
  # against the library's header.
  add_dependencies(quillon_tests vexelgl)
  target_include_directories(quillon_tests PRIVATE ${PROJECT_SOURCE_DIR}/vexelgl/include)
  target_compile_definitions(quillon_tests PRIVATE QL_STAND_IN_OPS_DIR="${quillon_test_ops}/stand_in_ops"
                             QL_PARTIAL_OPS_DIR="${quillon_test_ops}/partial_ops")
endif()

# The test host loads the built plug-in from the operator directory.
if(TARGET quillon_tests AND TARGET quillon)
  add_dependencies(quillon_tests quillon vexelgl)
endif()
