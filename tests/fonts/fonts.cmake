# Test fonts: generated at build time into ${CMAKE_BINARY_DIR}/tests/fonts by
# make_test_fonts.py and make_hostile_fonts.py (needs Python 3 with fontTools, Debian package
# python3-fonttools). Tests find them through VX_TEST_FONT_DIR.
set(VX_TEST_FONT_DIR ${CMAKE_BINARY_DIR}/tests/fonts)
set(VX_TEST_FONTS ${VX_TEST_FONT_DIR}/vx_test_glyf.ttf ${VX_TEST_FONT_DIR}/vx_test_cff.otf
                  ${VX_TEST_FONT_DIR}/vx_test_bitmap.ttf ${VX_TEST_FONT_DIR}/vx_test_bitmap.bdf)

# The first python3 on PATH may be a private interpreter without the
# distribution's packages, so try it and then the system one.
if(NOT VX_FONT_PYTHON)
  find_program(VX_PYTHON_ON_PATH NAMES python3)
  foreach(candidate IN ITEMS "${VX_PYTHON_ON_PATH}" /usr/bin/python3)
    if(candidate AND EXISTS "${candidate}")
      execute_process(COMMAND "${candidate}" -c "import fontTools" RESULT_VARIABLE vx_fonttools_missing
                      OUTPUT_QUIET ERROR_QUIET)
      if(vx_fonttools_missing EQUAL 0)
        set(VX_FONT_PYTHON "${candidate}" CACHE FILEPATH "Python 3 interpreter with fontTools")
        break()
      endif()
    endif()
  endforeach()
endif()
if(NOT VX_FONT_PYTHON)
  message(FATAL_ERROR "The test fonts need Python 3 with fontTools (python3-fonttools); "
                      "set VX_FONT_PYTHON or build with -DVX_TESTS=OFF")
endif()

add_custom_command(
  OUTPUT ${VX_TEST_FONTS}
  COMMAND "${VX_FONT_PYTHON}" ${CMAKE_CURRENT_LIST_DIR}/make_test_fonts.py ${VX_TEST_FONT_DIR}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_test_fonts.py
  COMMENT "Generating test fonts"
  VERBATIM)
# Fonts whose glyphs test the bounds on a glyph's work.
set(VX_HOSTILE_FONTS ${VX_TEST_FONT_DIR}/vx_hostile_glyphs.ttf ${VX_TEST_FONT_DIR}/vx_hostile_notdef.ttf)
add_custom_command(
  OUTPUT ${VX_HOSTILE_FONTS}
  COMMAND "${VX_FONT_PYTHON}" ${CMAKE_CURRENT_LIST_DIR}/make_hostile_fonts.py ${VX_TEST_FONT_DIR}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_hostile_fonts.py ${CMAKE_CURRENT_LIST_DIR}/make_test_fonts.py
  COMMENT "Generating hostile test fonts"
  VERBATIM)
# A fontconfig configuration of hundreds of faces for the fallback tests.
set(VX_FALLBACK_FONTS_CONF ${VX_TEST_FONT_DIR}/fallback/fonts.conf)
add_custom_command(
  OUTPUT ${VX_FALLBACK_FONTS_CONF}
  COMMAND "${VX_FONT_PYTHON}" ${CMAKE_CURRENT_LIST_DIR}/make_fallback_fonts.py ${VX_TEST_FONT_DIR}/fallback
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_fallback_fonts.py ${CMAKE_CURRENT_LIST_DIR}/make_test_fonts.py
  COMMENT "Generating the fallback test fonts"
  VERBATIM)
add_custom_target(vx_test_fonts ALL DEPENDS ${VX_TEST_FONTS} ${VX_HOSTILE_FONTS} ${VX_FALLBACK_FONTS_CONF})

foreach(suite IN ITEMS vexelgl_tests quillon_tests services_tests)
  if(TARGET ${suite})
    add_dependencies(${suite} vx_test_fonts)
    target_compile_definitions(${suite} PRIVATE VX_TEST_FONT_DIR="${VX_TEST_FONT_DIR}")
  endif()
endforeach()
