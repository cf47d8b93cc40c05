# render_cli_bench: fields per second of the zelhost program end to end
# (decode + render + encode) and for rendering alone, at two llvmpipe
# threads on two cores and at the default count. Run with
#   ninja -C build render_cli_bench     or     bench/render/render_cli.sh build
if(TARGET zelhost)
  add_custom_target(render_cli_bench
                    COMMAND ${CMAKE_CURRENT_LIST_DIR}/render_cli.sh ${CMAKE_BINARY_DIR}
                    DEPENDS zelhost
                    USES_TERMINAL
                    COMMENT "zelhost render: fields per second")
  if(TARGET quillon)
    add_dependencies(render_cli_bench quillon vexelgl)
  endif()
endif()
