# frei0r_tests: the filter's units (plans, parameters, frames) and whole
# instances rendering with the real plug-in and library.
# frei0r_tool_tests: the built filter run by ffmpeg, melt and gst-launch-1.0,
# compared with zelhost render (not in sanitizer builds: the tools are not
# built with the sanitizers, so an instrumented filter cannot load into them).
if(TARGET frei0r_static)
  vx_test_suite(frei0r frei0r_static)
  target_include_directories(frei0r_tests PRIVATE ${PROJECT_SOURCE_DIR}/frei0r/src)
  add_dependencies(frei0r_tests quillon vexelgl frei0r_quillon)  # forms_test.cpp loads the module
endif()

if(TARGET frei0r_quillon AND TARGET zelhost AND NOT VX_SANITIZE)
  file(GLOB frei0r_tool_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tools/*.cpp)
  add_executable(frei0r_tool_tests ${frei0r_tool_sources})
  target_link_libraries(frei0r_tool_tests PRIVATE GTest::gtest GTest::gtest_main zelservices)
  target_compile_definitions(frei0r_tool_tests PRIVATE F0R_FILTER_DIR="$<TARGET_FILE_DIR:frei0r_quillon>"
                             F0R_ZELHOST="$<TARGET_FILE:zelhost>" F0R_TOOLS_DIR="${CMAKE_CURRENT_LIST_DIR}/tools")
  vx_own_target(frei0r_tool_tests)
  add_dependencies(frei0r_tool_tests frei0r_quillon zelhost quillon vexelgl)
  gtest_discover_tests(frei0r_tool_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endif()
