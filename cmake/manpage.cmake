# manpage.cmake: zelhost.1, made by help2man from the built program's own
# --help and --version, with the help of every command as further sections,
# so the manual says exactly what the program says. Without help2man the
# build goes on and installs no manual.
find_program(VX_HELP2MAN help2man)
if(NOT VX_HELP2MAN)
  message(STATUS "help2man not found: zelhost.1 is not made (scripts/bootstrap installs it)")
  return()
endif()
set(zelhost_man ${CMAKE_BINARY_DIR}/man/zelhost.1)
add_custom_command(
  OUTPUT ${zelhost_man}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:zelhost> -DHELP2MAN=${VX_HELP2MAN} -DOUT=${zelhost_man}
          -P ${CMAKE_CURRENT_LIST_DIR}/make_manpage.cmake
  DEPENDS zelhost ${CMAKE_CURRENT_LIST_DIR}/make_manpage.cmake
  COMMENT "Writing the zelhost manual page")
add_custom_target(zelhost_manpage ALL DEPENDS ${zelhost_man})
install(FILES ${zelhost_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
