# The client of tests/windows/client.c on Linux, linked against the shared
# library: its lines are the listing the Windows builds of the same client
# must print (scripts/test.d/windows-kit.sh runs those under Wine).
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()

add_executable(tivra1_client ${PROJECT_SOURCE_DIR}/tests/windows/client.c)
target_compile_options(tivra1_client PRIVATE ${TIVRA_WARNINGS})
target_link_libraries(tivra1_client PRIVATE tivra1)

set(client_dir ${CMAKE_CURRENT_BINARY_DIR}/windows_client)
add_test(NAME windows_client_listing
  COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && cp \"$2\" \"$1/sample.bmp\" && cp \"$3\" \"$1/palette.bmp\" && cd \"$1\" && \"$4\" | diff -u \"$5\" -"
          sh ${client_dir} ${PROJECT_SOURCE_DIR}/docs/sample.bmp
          ${PROJECT_SOURCE_DIR}/tests/data/bmpsuite/g/pal4rle.bmp $<TARGET_FILE:tivra1_client>
          ${PROJECT_SOURCE_DIR}/tests/windows/client.expected)
set_tests_properties(windows_client_listing PROPERTIES LABELS api)
