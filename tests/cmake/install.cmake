# The installed tree serves a C consumer through the CMake package and
# through pkg-config. Sanitizer builds are skipped: their libraries need the
# sanitizer runtime in every program that links them.
if(TIVRA_SANITIZE OR CMAKE_CROSSCOMPILING OR NOT TARGET tivra_make_fixture)
  return()
endif()
add_test(NAME install_consumer
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/run.sh ${PROJECT_BINARY_DIR}
          $<TARGET_FILE:tivra_make_fixture>)
set_tests_properties(install_consumer PROPERTIES LABELS install TIMEOUT 300)
