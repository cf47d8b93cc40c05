# meshload_bench: vx3dLoad3DModel on a generated sphere of about one million
# triangles against tinyobjloader's parse of the same file. tinyobjloader is a
# benchmark-only dependency (Debian: libtinyobjloader-dev); without it the
# benchmark is not built.
find_package(tinyobjloader CONFIG QUIET)
if(TARGET tinyobjloader::tinyobjloader)
  add_executable(meshload_bench ${CMAKE_CURRENT_LIST_DIR}/meshload_bench.cpp)
  target_link_libraries(meshload_bench PRIVATE vexelgl_static tinyobjloader::tinyobjloader)
  vx_own_target(meshload_bench)
else()
  message(STATUS "tinyobjloader not found: meshload_bench is not built")
endif()
