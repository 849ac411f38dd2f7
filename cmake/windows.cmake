# Windows specifics: tivra1.dll with its fixed export table, and GoogleTest
# built from source with the cross compiler for the test suites.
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
