# alpha_bench: the title alone against the title over the test clip, the
# 4:2:2 10-bit ProRes path against ffmpeg's transcode, and the resident set
# over a long run. Run with
#   ninja -C build alpha_bench     or     bench/alpha/alpha_bench.sh build
if(TARGET zelhost)
  add_custom_target(alpha_bench
                    COMMAND ${CMAKE_CURRENT_LIST_DIR}/alpha_bench.sh ${CMAKE_BINARY_DIR}
                    DEPENDS zelhost
                    USES_TERMINAL
                    COMMENT "zelhost render --alpha and the kept format: fields per second")
  if(TARGET quillon)
    add_dependencies(alpha_bench quillon vexelgl)
  endif()
endif()
