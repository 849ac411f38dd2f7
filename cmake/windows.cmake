# Windows specifics: tivra1.dll with its fixed export table.
if(NOT WIN32)
  return()
endif()

# tivra1.dll: no "lib" prefix, and the module-definition file as the only
# source of exports. Each entry names the exported symbol (with its leading
# underscore) and its ordinal; automatic export stays off.
set_target_properties(tivra1 PROPERTIES PREFIX "" OUTPUT_NAME tivra1)
target_sources(tivra1 PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/tivra1.def)
target_link_options(tivra1 PRIVATE -Wl,--exclude-all-symbols -Wl,--no-undefined)
# GetFileVersionInfoA and VerQueryValueA live in version.dll.
target_link_libraries(tivra1 PRIVATE version)
target_link_libraries(tivra1_static PUBLIC version)

