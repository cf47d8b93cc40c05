# frei0r_bench: the frei0r filter inside ffmpeg against zelhost render, in
# fields per second, on two cores and on all. Run with
#   ninja -C build frei0r_bench     or     bench/frei0r/frei0r_bench.sh build
if(TARGET frei0r_quillon AND TARGET zelhost)
  add_custom_target(frei0r_bench
                    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frei0r_bench.sh ${CMAKE_BINARY_DIR}
                    DEPENDS zelhost frei0r_quillon
                    USES_TERMINAL
                    COMMENT "frei0r filter in ffmpeg against zelhost render: fields per second")
endif()

# frei0r_alpha_bench: a transparent input frame (two renders a field)
# against an opaque one, side by side.
if(TARGET frei0r_quillon AND TARGET zelhost)
  add_custom_target(frei0r_alpha_bench
                    COMMAND ${CMAKE_CURRENT_LIST_DIR}/frei0r_alpha_bench.sh ${CMAKE_BINARY_DIR}
                    DEPENDS zelhost frei0r_quillon
                    USES_TERMINAL
                    COMMENT "frei0r filter over transparent and opaque frames: fields per second")
endif()
