# End-to-end tests of the tivra tool: shell scripts that run the built
# binary on pictures made by a small generator of our own. The suite of
# tests/cli/*.cpp links the tool's parts.
if(TARGET test_cli)
  target_link_libraries(test_cli PRIVATE tivra_tool)
endif()
if(NOT TARGET tivra OR CMAKE_CROSSCOMPILING)
  return()
endif()

add_executable(tivra_make_fixture ${PROJECT_SOURCE_DIR}/tests/cli/make_fixture.c)
target_compile_options(tivra_make_fixture PRIVATE ${TIVRA_WARNINGS})
target_compile_definitions(tivra_make_fixture PRIVATE _DEFAULT_SOURCE)
target_link_libraries(tivra_make_fixture PRIVATE m)

foreach(script subcommands batch errors files lines info_json manual)
  add_test(NAME cli_${script}
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/cli/${script}.sh
            $<TARGET_FILE:tivra> $<TARGET_FILE:tivra_make_fixture>)
  set_tests_properties(cli_${script} PROPERTIES LABELS cli TIMEOUT 900)
endforeach()
