# The library's export list is src/platform/tivra1.def, one line per export:
# "_name = name @ordinal". Read here into TIVRA_EXPORT_SYMBOLS (the exported
# names), TIVRA_EXPORT_FUNCTIONS (the C functions) and TIVRA_EXPORT_ORDINALS,
# in the file's order. On ELF platforms the shared library is linked with a
# version script made from it, so nothing else is exported whatever the
# compiler instantiates with default visibility.
set(TIVRA_DEF ${PROJECT_SOURCE_DIR}/src/platform/tivra1.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TIVRA_DEF})
file(STRINGS ${TIVRA_DEF} def_lines)
set(TIVRA_EXPORT_SYMBOLS "")
set(TIVRA_EXPORT_FUNCTIONS "")
set(TIVRA_EXPORT_ORDINALS "")
foreach(line IN LISTS def_lines)
  if(line MATCHES "^[ \t]*([A-Za-z0-9_]+)[ \t]*=[ \t]*([A-Za-z0-9_]+)[ \t]*@([0-9]+)")
    list(APPEND TIVRA_EXPORT_SYMBOLS ${CMAKE_MATCH_1})
    list(APPEND TIVRA_EXPORT_FUNCTIONS ${CMAKE_MATCH_2})
    list(APPEND TIVRA_EXPORT_ORDINALS ${CMAKE_MATCH_3})
  endif()
endforeach()

if(NOT WIN32 AND NOT APPLE)
  set(version_script "{\n  global:\n")
  foreach(name IN LISTS TIVRA_EXPORT_FUNCTIONS)
    string(APPEND version_script "    ${name};\n")
  endforeach()
  string(APPEND version_script "  local:\n    *;\n};\n")
  set(map ${PROJECT_BINARY_DIR}/tivra1.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "${version_script}")
  target_link_options(tivra1 PRIVATE -Wl,--version-script=${map})
  set_property(TARGET tivra1 APPEND PROPERTY LINK_DEPENDS ${map})
endif()
