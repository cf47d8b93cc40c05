# glyphbounds_bench: text builds in fonts whose glyphs are past the bounds on
# a glyph's work (the hostile test fonts, so it needs the test suites' font
# generator), against the same title in an ordinary font.
if(TARGET vx_test_fonts)
  add_executable(glyphbounds_bench ${CMAKE_CURRENT_LIST_DIR}/glyphbounds_bench.cpp)
  target_link_libraries(glyphbounds_bench PRIVATE vexelgl_static zelservices)
  target_compile_definitions(glyphbounds_bench PRIVATE VX_TEST_FONT_DIR="${CMAKE_BINARY_DIR}/tests/fonts")
  add_dependencies(glyphbounds_bench vx_test_fonts)
  vx_own_target(glyphbounds_bench)
endif()
