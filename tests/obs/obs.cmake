# obs_host_tests: the OBS source in a libobs host (tests/obs/obshost.h):
# OBS's core on its OpenGL module under Xvfb, the module loaded from the
# build tree, compared with zelhost render; and the source's own logic
# (matte, live clock) without OBS. Only where the module is built, and not
# in sanitizer builds (libobs and its modules are not instrumented and keep
# allocations to the end of the process).
if(TARGET obs_title AND TARGET zelhost AND NOT VX_SANITIZE)
  find_package(PNG REQUIRED)
  find_package(X11 REQUIRED)
  file(GLOB obs_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
  add_executable(obs_host_tests ${obs_test_sources} ${CMAKE_CURRENT_LIST_DIR}/obshost.cpp)
  target_link_libraries(obs_host_tests PRIVATE GTest::gtest GTest::gtest_main obs_title_logic PkgConfig::LIBOBS
                        PNG::PNG X11::X11)
  target_include_directories(obs_host_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(obs_host_tests PRIVATE VX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             VX_BINARY_DIR="${CMAKE_BINARY_DIR}"
                             OBS_SYSTEM_MODULES="${VX_OBS_SYSTEM_MODULES}" OBS_SYSTEM_MODULE_DATA="${VX_OBS_SYSTEM_MODULE_DATA}" OBS_ZELHOST="$<TARGET_FILE:zelhost>")
  vx_own_target(obs_host_tests)
  add_dependencies(obs_host_tests obs_title zelhost quillon vexelgl)
  # One libobs per process: the whole suite runs in one test, on a virtual
  # X server of its own.
  add_test(NAME obs_host_tests COMMAND xvfb-run -a -s "-screen 0 1280x720x24" $<TARGET_FILE:obs_host_tests>)
  set_tests_properties(obs_host_tests PROPERTIES TIMEOUT 900 ENVIRONMENT "LP_NUM_THREADS=2")
endif()
