# Host library pieces beyond the globbed sources: the libraries the host
# modules use, and the image pool with its two generated default pictures.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)

# zelfonts.h hands out FreeType faces, so FreeType is part of the interface.
target_link_libraries(zelservices PUBLIC Freetype::Freetype PRIVATE Fontconfig::Fontconfig JPEG::JPEG PNG::PNG)

set(ZEL_IMAGEPOOL_DIR ${CMAKE_BINARY_DIR}/imagepool)
target_compile_definitions(zelservices PRIVATE ZEL_DEFAULT_IMAGEPOOL="${ZEL_IMAGEPOOL_DIR}")

add_executable(make_pictures ${CMAKE_CURRENT_SOURCE_DIR}/tools/make_pictures.cpp)
target_link_libraries(make_pictures PRIVATE JPEG::JPEG)
set_target_properties(make_pictures PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
vx_own_target(make_pictures)

set(ZEL_DEFAULT_PICTURES ${ZEL_IMAGEPOOL_DIR}/color/sys/colorful_plasma_smooth_w.jpg
    ${ZEL_IMAGEPOOL_DIR}/grey/sys/gold_smooth.jpg)
add_custom_command(OUTPUT ${ZEL_DEFAULT_PICTURES}
                   COMMAND make_pictures ${ZEL_IMAGEPOOL_DIR}
                   DEPENDS make_pictures
                   COMMENT "Drawing the image pool's default pictures")
add_custom_target(zel_imagepool ALL DEPENDS ${ZEL_DEFAULT_PICTURES})
# Whatever links the host library finds the pool filled.
add_dependencies(zelservices zel_imagepool)

# The GUI toolkit: drawing with cairo (text through its FreeType back end),
# the interactive window with SDL2.
pkg_check_modules(ZEL_GUI REQUIRED IMPORTED_TARGET cairo cairo-ft sdl2)
target_link_libraries(zelservices PRIVATE PkgConfig::ZEL_GUI)
