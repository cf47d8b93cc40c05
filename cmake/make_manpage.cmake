# make_manpage.cmake: cmake -DPROGRAM=zelhost -DHELP2MAN=help2man -DOUT=zelhost.1 -P make_manpage.cmake
# The overview comes from `zelhost --help`; `zelhost help COMMAND` for each
# command becomes a section of its own.
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
set(include ${OUT}.sections)
file(WRITE ${include} "")
foreach(command render settings pattern probe batch templates plan join)
  execute_process(COMMAND ${PROGRAM} help ${command} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} help ${command} failed")
  endif()
  string(TOUPPER ${command} title)
  # help2man reads lines starting with a dot as roff requests.
  string(REGEX REPLACE "(^|\n)\\." "\\1\\\\&." text "${text}")
  file(APPEND ${include} "[COMMAND ${title}]\n${text}\n")
endforeach()
execute_process(COMMAND ${HELP2MAN} --no-info --name "put animated 3D titles over video" --section 1
                        --include ${include} --output ${OUT} ${PROGRAM} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
file(REMOVE ${include})
