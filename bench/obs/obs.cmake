# obs_bench: the 3D Title source in OBS's own render of a 1280x720 30 fps
# scene (the libobs host of tests/obs under Xvfb): CPU per frame with the
# title standing against the scene without it, a moving title's frame rate
# and OBS's lagged and skipped frames, and memory over a long run of
# titles played in and out. Run on two cores with
#   bench/obs/obs_bench.sh build [seconds per phase] [minutes of the long run] [rounds]
if(TARGET obs_title AND TARGET obs_host_tests)
  find_package(X11 REQUIRED)
  find_package(PNG REQUIRED)
  add_executable(obs_bench ${CMAKE_CURRENT_LIST_DIR}/obs_bench.cpp ${PROJECT_SOURCE_DIR}/tests/obs/obshost.cpp)
  target_include_directories(obs_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/obs)
  target_link_libraries(obs_bench PRIVATE PkgConfig::LIBOBS X11::X11 PNG::PNG)
  target_compile_definitions(obs_bench PRIVATE VX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             VX_BINARY_DIR="${CMAKE_BINARY_DIR}"
                             OBS_SYSTEM_MODULES="${VX_OBS_SYSTEM_MODULES}" OBS_SYSTEM_MODULE_DATA="${VX_OBS_SYSTEM_MODULE_DATA}")
  vx_own_target(obs_bench)
  add_dependencies(obs_bench obs_title quillon vexelgl)
endif()
