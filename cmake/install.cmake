# Installation: the header, the shared and the static library with its
# manual page tivra1(3), the tool with its manual page and bash completion, a CMake package (find_package(tivra1)
# -> tivra1::tivra1, tivra1::tivra1_static)
# and a pkg-config file. `cpack -G DEB` packs the same tree.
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
  install(TARGETS tivra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/tivra/tivra.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/tivra/tivra.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tivra COMPONENT runtime)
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
set(CPACK_PACKAGE_CONTACT "tivra1 developers <tivra1@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Small BMP picture library with a C interface, and the tivra tool")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
