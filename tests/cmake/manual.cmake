# The library's manual (docs/api.md): every export has a section whose
# synopsis is the header's and whose example compiles, its tables are those
# the library prints, and the manual page made from it renders without a
# warning.
if(NOT TARGET tivra_manual)
  return()
endif()
add_test(NAME manual_source
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/manual/manual.py check
          --tables ${PROJECT_BINARY_DIR}/manual/tables.md
          --def ${PROJECT_SOURCE_DIR}/src/platform/tivra1.def
          --include ${PROJECT_SOURCE_DIR}/include --cc ${CMAKE_C_COMPILER}
          ${PROJECT_SOURCE_DIR}/docs/api.md)
set_tests_properties(manual_source PROPERTIES LABELS manual)
# ... and fails on a manual spoilt in each of those ways.
add_test(NAME manual_check_catches
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/manual/mutations.sh $<TARGET_FILE:Python3::Interpreter>
          ${PROJECT_SOURCE_DIR}/tools/manual/manual.py ${PROJECT_BINARY_DIR}/manual/tables.md
          ${PROJECT_SOURCE_DIR}/src/platform/tivra1.def ${PROJECT_SOURCE_DIR}/include
          ${CMAKE_C_COMPILER} ${PROJECT_SOURCE_DIR}/docs/api.md)
set_tests_properties(manual_check_catches PROPERTIES LABELS manual)
find_program(TIVRA_GROFF groff)
if(TIVRA_GROFF)
  add_test(NAME manual_page
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/manual/render.sh ${TIVRA_GROFF}
            ${PROJECT_BINARY_DIR}/manual/tivra1.3)
  set_tests_properties(manual_page PROPERTIES LABELS manual)
endif()
