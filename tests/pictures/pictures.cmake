# Hostile pictures: generated at build time into ${CMAKE_BINARY_DIR}/tests/pictures
# by make_hostile_pictures.py (Python 3, standard library only).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VX_TEST_PICTURE_DIR ${CMAKE_BINARY_DIR}/tests/pictures)
set(VX_HOSTILE_PICTURES ${VX_TEST_PICTURE_DIR}/vx_hostile_8192.png ${VX_TEST_PICTURE_DIR}/vx_hostile_8192.jpg)
add_custom_command(
  OUTPUT ${VX_HOSTILE_PICTURES}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/make_hostile_pictures.py ${VX_TEST_PICTURE_DIR}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_hostile_pictures.py
  COMMENT "Generating hostile test pictures"
  VERBATIM)
add_custom_target(vx_test_pictures ALL DEPENDS ${VX_HOSTILE_PICTURES})
foreach(suite vexelgl_tests services_tests)
  if(TARGET ${suite})
    add_dependencies(${suite} vx_test_pictures)
  endif()
endforeach()
