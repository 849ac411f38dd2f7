# GoogleTest from Debian's source package, compiled with the build's own
# compiler, for cross builds (Windows, 32-bit Linux) whose tests cannot link
# the system's libraries. find_package(GTest) in tests/ picks up these targets
# through a redirect.
set(TIVRA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TIVRA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
     "# GoogleTest is part of this build (cmake/googletest.cmake).\n")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The same libstdc++ false positive as in the project's own flags.
  target_compile_options(gtest PRIVATE -Wno-restrict)
endif()
