# zelhost_tests: tests of the command-line host. The end-to-end ones make
# short clips with FFmpeg's libraries, run build/bin/zelhost on them and
# decode what it wrote. Most use a stand-in operator (an operator directory
# of its own, whose quillon.so marks every field with its number); the title
# tests use the real plug-in, which the build makes first. The unit tests
# (option and settings parsing) call the program's library zelhost_core.
pkg_check_modules(ZELHOST_TEST_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
vx_test_suite(zelhost PkgConfig::ZELHOST_TEST_FFMPEG zelhost_core)

if(TARGET zelhost_tests)
  set(zelhost_standin_ops ${CMAKE_CURRENT_BINARY_DIR}/zelhost/standin_ops)
  add_library(zelhost_standin_operator SHARED ${CMAKE_CURRENT_LIST_DIR}/standin/standin_operator.cpp)
  target_include_directories(zelhost_standin_operator PRIVATE ${PROJECT_SOURCE_DIR}/quillon/include
                             ${CMAKE_CURRENT_LIST_DIR}/standin)
  target_link_libraries(zelhost_standin_operator PRIVATE zelservices)
  set_target_properties(zelhost_standin_operator PROPERTIES PREFIX "" OUTPUT_NAME quillon
                        LIBRARY_OUTPUT_DIRECTORY ${zelhost_standin_ops} BUILD_RPATH "${CMAKE_BINARY_DIR}/lib")
  vx_own_target(zelhost_standin_operator)

  target_include_directories(zelhost_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/standin)
  target_compile_definitions(zelhost_tests PRIVATE ZH_STANDIN_OPS_DIR="${zelhost_standin_ops}"
                             ZH_PROGRAM="$<TARGET_FILE:zelhost>")
  add_dependencies(zelhost_tests zelhost zelhost_standin_operator quillon vexelgl)
endif()

# The hostile-input tests read clips, playlists and damaged files made by
# hostile/make_inputs.sh with the ffmpeg program, and preload a small library
# that logs fsync and rename calls (built without sanitizers: it only
# forwards them).
if(TARGET zelhost_tests)
  set(zelhost_hostile_dir ${CMAKE_CURRENT_BINARY_DIR}/zelhost/hostile)
  add_custom_command(
    OUTPUT ${zelhost_hostile_dir}/made.stamp
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/hostile/make_inputs.sh ${zelhost_hostile_dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${zelhost_hostile_dir}/made.stamp
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/hostile/make_inputs.sh
    COMMENT "Making the hostile inputs of the zelhost tests"
    VERBATIM)
  add_custom_target(zelhost_hostile_inputs DEPENDS ${zelhost_hostile_dir}/made.stamp)

  add_library(zelhost_filelog SHARED ${CMAKE_CURRENT_LIST_DIR}/preload/filelog.cpp)
  target_compile_options(zelhost_filelog PRIVATE -fno-sanitize=all)
  target_link_options(zelhost_filelog PRIVATE -fno-sanitize=all)
  target_link_libraries(zelhost_filelog PRIVATE ${CMAKE_DL_LIBS})
  set_target_properties(zelhost_filelog PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/zelhost)

  target_compile_definitions(zelhost_tests PRIVATE ZH_HOSTILE_DIR="${zelhost_hostile_dir}"
                             ZH_FILELOG_LIB="$<TARGET_FILE:zelhost_filelog>")
  add_dependencies(zelhost_tests zelhost_hostile_inputs zelhost_filelog)
endif()
