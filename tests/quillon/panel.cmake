# The panel's end-to-end tests run the command-line host (zelhost edit) and
# read the JSON it writes.
if(TARGET quillon_tests AND TARGET zelhost)
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(quillon_tests PRIVATE nlohmann_json::nlohmann_json)
  target_compile_definitions(quillon_tests PRIVATE QL_ZELHOST="$<TARGET_FILE:zelhost>")
  add_dependencies(quillon_tests zelhost)
endif()
