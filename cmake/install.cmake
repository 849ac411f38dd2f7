# Installation: the header, the shared and the static library with its
# manual page tivra1(3), the tool with its manual page and bash completion, a CMake package (find_package(tivra1)
# -> tivra1::tivra1, tivra1::tivra1_static)
# and a pkg-config file. `cpack -G DEB` packs the same tree as three Debian
# packages, one per component: libtivra1-1 (runtime: the shared library),
# libtivra1-dev (development: header, static library, tivra1(3), the CMake
# and pkg-config files) and tivra (tool: the tool, tivra(1), completion).
include(CMakePackageConfigHelpers)

set(TIVRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tivra1)

install(TARGETS tivra1 tivra1_static EXPORT tivra1Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tivra1.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(TARGET tivra_manual)
  install(FILES ${PROJECT_BINARY_DIR}/manual/tivra1.3
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
endif()
if(TARGET tivra)
  install(TARGETS tivra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/tivra/tivra.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/tivra/tivra.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tivra COMPONENT tool)
endif()

install(EXPORT tivra1Targets NAMESPACE tivra1:: FILE tivra1Targets.cmake
  DESTINATION ${TIVRA_CMAKE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tivra1Config.cmake.in
  ${PROJECT_BINARY_DIR}/tivra1Config.cmake INSTALL_DESTINATION ${TIVRA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tivra1ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tivra1Config.cmake ${PROJECT_BINARY_DIR}/tivra1ConfigVersion.cmake
  DESTINATION ${TIVRA_CMAKE_DIR} COMPONENT development)

# The .pc file finds its prefix from its own place, so the tree can move.
file(RELATIVE_PATH TIVRA_PC_TO_PREFIX
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" TIVRA_PC_TO_PREFIX "${TIVRA_PC_TO_PREFIX}")
# CMAKE_DL_LIBS holds bare names (`dl`); pkg-config hands its lines to the
# linker as they stand, so each becomes a -l flag.
set(TIVRA_PC_DL_LIBS "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND TIVRA_PC_DL_LIBS " -l${lib}")
endforeach()
if(NOT WIN32)
  string(APPEND TIVRA_PC_DL_LIBS " -pthread")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tivra1.pc.in ${PROJECT_BINARY_DIR}/tivra1.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tivra1.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

set(CPACK_PACKAGE_NAME tivra1)
set(CPACK_PACKAGE_VENDOR "tivra1 developers")
set(CPACK_PACKAGE_CONTACT "tivra1 developers <tivra1@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Executables and shared libraries go in stripped.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET tivra)
  list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Native packages: the developers package their own releases, so the
# version has no Debian revision.
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the binaries need; a shlibs file for the library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# Descriptions: the synopsis, then the extended text (CPack indents it).
set(TIVRA_DEB_ABOUT "It reads Windows Bitmap files of every depth in wide use, writes
uncompressed ones, identifies 16 formats by their first bytes, and
converts, resizes, rotates and filters pictures; its interface is 39
plain C functions over one caller-allocated record.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtivra1-1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "BMP picture library with a C interface
${TIVRA_DEB_ABOUT}

This package holds the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtivra1-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "BMP picture library with a C interface - development files
${TIVRA_DEB_ABOUT}

This package holds the header, the static library, the manual page
tivra1(3), the CMake package and the pkg-config file.")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME tivra)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "command-line tool for BMP pictures
The tivra tool converts, resizes, rotates, crops and filters BMP files,
one or many at a time, and identifies picture files. The library it is
built on is linked into it.")

# Each package gets its copyright file and changelog, and its manual pages
# compressed, as Debian keeps them.
set(CPACK_TIVRA_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-files.cmake)
# CPack runs ldconfig from postinst and postrm of the library's package;
# Debian does it with a dpkg trigger, and the package needs no scripts.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-trigger.cmake)
include(CPack)
