# Windows specifics: tivra1.dll with its fixed export table, and GoogleTest
# built from source with the cross compiler for the test suites.
if(NOT WIN32)
  return()
endif()

# tivra1.dll: no "lib" prefix, and the module-definition file as the only
# source of exports. Each entry names the exported symbol (with its leading
# underscore) and its ordinal; automatic export stays off.
set(TIVRA_DEF_FILE ${PROJECT_SOURCE_DIR}/src/platform/tivra1.def)
set_target_properties(tivra1 PROPERTIES PREFIX "" OUTPUT_NAME tivra1)
target_link_options(tivra1 PRIVATE -Wl,--exclude-all-symbols -Wl,--no-undefined)
# GetFileVersionInfoA and VerQueryValueA live in version.dll.
target_link_libraries(tivra1 PRIVATE version)
target_link_libraries(tivra1_static PUBLIC version)

# While some exports are still missing from the sources, the DLL is linked
# with the entries whose functions exist so the rest can be built and tested;
# the export-table check (scripts/test.d/windows.sh) insists on all of them.
file(STRINGS ${TIVRA_DEF_FILE} tivra_def_lines)
set(tivra_sources_text "")
foreach(source ${TIVRA_SOURCES})
  file(READ ${source} text)
  string(APPEND tivra_sources_text "\n${text}")
endforeach()
set(tivra_def_kept "")
set(tivra_def_missing "")
foreach(line ${tivra_def_lines})
  if(line MATCHES "^[ \t]+_[A-Za-z0-9_]+[ \t]*=[ \t]*([A-Za-z0-9_]+)[ \t]+@[0-9]+")
    set(function ${CMAKE_MATCH_1})
    # A definition: the name, its parameter list, noexcept and an opening brace.
    if(NOT tivra_sources_text MATCHES "[ \t\n*]${function}\\([^;{}]*\\)[ \t\n]*(TIVRA_NOEXCEPT|noexcept)[ \t\n]*{")
      list(APPEND tivra_def_missing ${function})
      continue()
    endif()
  endif()
  string(APPEND tivra_def_kept "${line}\n")
endforeach()
if(tivra_def_missing)
  list(LENGTH tivra_def_missing count)
  message(WARNING "tivra1.dll is linked without ${count} exports not defined yet: ${tivra_def_missing}")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tivra1.def CONTENT "${tivra_def_kept}")
  set(TIVRA_DEF_FILE ${CMAKE_BINARY_DIR}/tivra1.def)
endif()
target_sources(tivra1 PRIVATE ${TIVRA_DEF_FILE})

# GoogleTest from Debian's source package, compiled with the cross compiler;
# find_package(GTest) in tests/ picks up these targets through a redirect.
if(TIVRA_TESTS)
  set(TIVRA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TIVRA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
       "# GoogleTest is part of this build (cmake/windows.cmake).\n")
endif()
