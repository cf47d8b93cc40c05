# text_bench: building extruded text models (the two-line default title and a
# 1000-character paragraph) against FTGL's FTExtrudeFont on the same texts.
# FTGL is a benchmark-only dependency (Debian: libftgl-dev); without it the
# benchmark is not built.
pkg_check_modules(FTGL QUIET IMPORTED_TARGET ftgl)
if(FTGL_FOUND)
  add_executable(text_bench ${CMAKE_CURRENT_LIST_DIR}/text_bench.cpp)
  target_link_libraries(text_bench PRIVATE vexelgl_static zelservices PkgConfig::FTGL)
  target_include_directories(text_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common)
  vx_own_target(text_bench)
else()
  message(STATUS "FTGL (pkg-config ftgl) not found: text_bench is not built")
endif()
