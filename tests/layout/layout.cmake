# Layout check: every tests/layout/*.c and *.cpp, and quillon.h as C, must
# compile as 32-bit code. The files assert the host's byte offsets with
# static_assert, so a record that drifts fails to compile.
#
# Included from tests/CMakeLists.txt this file adds the test; the test runs
# this same file as a script (cmake -P), which finds the sources when it
# runs, so a new layout file needs no change here.
if(CMAKE_SCRIPT_MODE_FILE)
  get_filename_component(here ${CMAKE_SCRIPT_MODE_FILE} DIRECTORY)
  file(GLOB c_sources ${here}/*.c)
  file(GLOB cxx_sources ${here}/*.cpp)
  set(includes -I${SOURCE_DIR}/host/include -I${SOURCE_DIR}/vexelgl/include -I${SOURCE_DIR}/quillon/include)
  set(flags -m32 -fsyntax-only -Wall -Wextra -Wpedantic -Werror)
  set(jobs "")
  foreach(source IN LISTS c_sources)
    list(APPEND jobs "${C_COMPILER}|-std=c11|${source}")
  endforeach()
  foreach(source IN LISTS cxx_sources)
    list(APPEND jobs "${CXX_COMPILER}|-std=c++20|${source}")
  endforeach()
  # The plug-in's public header is C as well as C++.
  list(APPEND jobs "${C_COMPILER}|-std=c11 -x c|${SOURCE_DIR}/quillon/include/quillon.h")
  set(failed 0)
  foreach(job IN LISTS jobs)
    string(REPLACE "|" ";" parts "${job}")
    list(GET parts 0 compiler)
    list(GET parts 1 standard)
    list(GET parts 2 source)
    separate_arguments(standard)
    execute_process(COMMAND ${compiler} ${standard} ${flags} ${includes} ${source}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc EQUAL 0)
      message(STATUS "32-bit layout ok: ${source}")
    else()
      message("32-bit layout check failed: ${source}\n${out}${err}")
      set(failed 1)
    endif()
  endforeach()
  if(failed)
    message(FATAL_ERROR "32-bit layout check failed")
  endif()
  return()
endif()

add_test(NAME layout_m32
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DC_COMPILER=${CMAKE_C_COMPILER}
                 -DCXX_COMPILER=${CMAKE_CXX_COMPILER} -P ${CMAKE_CURRENT_LIST_FILE})
