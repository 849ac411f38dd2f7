# The shared library exports exactly the functions of the export table.
# Skipped when cross-compiling for Windows: a DLL has no ELF symbol table to list.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32 AND NOT APPLE)
  find_program(TIVRA_NM nm)
  if(TIVRA_NM)
    add_test(NAME symbols_exported
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_symbols.sh $<TARGET_FILE:tivra1>
                     ${PROJECT_SOURCE_DIR}/src/platform/tivra1.def)
    set_tests_properties(symbols_exported PROPERTIES LABELS symbols)
  endif()
endif()
