# tivra1.dll as an application loads it: tivra1_loader (tests/dll/loader.c)
# finds every export by name and by ordinal and calls each one. It runs in
# three folders that differ in the sibling libraries beside the DLL:
#   versioned  tivra.dll with product version 4.3.2.1, and ravel.dll
#   plain      tivra.dll without a version resource
#   alone      no sibling at all
if(NOT WIN32)
  return()
endif()

enable_language(RC)
set(TIVRA_DLL_TEST_DIR ${CMAKE_CURRENT_BINARY_DIR}/dll)

add_library(tivra_sibling_versioned SHARED ${CMAKE_CURRENT_SOURCE_DIR}/dll/sibling.c
                                           ${CMAKE_CURRENT_SOURCE_DIR}/dll/sibling_version.rc)
add_library(tivra_sibling_plain SHARED ${CMAKE_CURRENT_SOURCE_DIR}/dll/sibling.c)
set_target_properties(tivra_sibling_versioned tivra_sibling_plain PROPERTIES
  PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${TIVRA_DLL_TEST_DIR}/siblings)

# The loader's export table comes from the module-definition file (read by
# cmake/exports.cmake): export_table.h holds each exported name at its
# ordinal and an ORDINAL_<name> constant per function.
set(export_names "")
set(export_ordinals "")
set(export_count 0)
foreach(symbol function ordinal IN ZIP_LISTS
        TIVRA_EXPORT_SYMBOLS TIVRA_EXPORT_FUNCTIONS TIVRA_EXPORT_ORDINALS)
  string(APPEND export_names "    [${ordinal}] = \"${symbol}\",\n")
  string(APPEND export_ordinals "#define ORDINAL_${function} ${ordinal}\n")
  if(ordinal GREATER export_count)
    set(export_count ${ordinal})
  endif()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/dll_generated/export_table.h CONTENT
"/* Made from src/platform/tivra1.def when the build is configured. */
#define EXPORT_COUNT ${export_count}
${export_ordinals}
static const char *const export_names[EXPORT_COUNT + 1] = {
${export_names}};
")

add_executable(tivra1_loader ${CMAKE_CURRENT_SOURCE_DIR}/dll/loader.c)
target_include_directories(tivra1_loader PRIVATE ${PROJECT_SOURCE_DIR}/include
                                                 ${CMAKE_CURRENT_BINARY_DIR}/dll_generated)
target_compile_options(tivra1_loader PRIVATE ${TIVRA_WARNINGS})
set_target_properties(tivra1_loader PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TIVRA_DLL_TEST_DIR})

# The three folders, refreshed whenever one of the libraries is rebuilt.
set(folders ${TIVRA_DLL_TEST_DIR}/versioned ${TIVRA_DLL_TEST_DIR}/plain ${TIVRA_DLL_TEST_DIR}/alone)
set(placed
  ${TIVRA_DLL_TEST_DIR}/versioned/tivra1.dll ${TIVRA_DLL_TEST_DIR}/versioned/tivra.dll
  ${TIVRA_DLL_TEST_DIR}/versioned/ravel.dll ${TIVRA_DLL_TEST_DIR}/plain/tivra1.dll
  ${TIVRA_DLL_TEST_DIR}/plain/tivra.dll ${TIVRA_DLL_TEST_DIR}/alone/tivra1.dll)
set(copy ${CMAKE_COMMAND} -E copy)
add_custom_command(OUTPUT ${placed}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${folders}
  COMMAND ${copy} $<TARGET_FILE:tivra1> ${TIVRA_DLL_TEST_DIR}/versioned/tivra1.dll
  COMMAND ${copy} $<TARGET_FILE:tivra_sibling_versioned> ${TIVRA_DLL_TEST_DIR}/versioned/tivra.dll
  COMMAND ${copy} $<TARGET_FILE:tivra_sibling_plain> ${TIVRA_DLL_TEST_DIR}/versioned/ravel.dll
  COMMAND ${copy} $<TARGET_FILE:tivra1> ${TIVRA_DLL_TEST_DIR}/plain/tivra1.dll
  COMMAND ${copy} $<TARGET_FILE:tivra_sibling_plain> ${TIVRA_DLL_TEST_DIR}/plain/tivra.dll
  COMMAND ${copy} $<TARGET_FILE:tivra1> ${TIVRA_DLL_TEST_DIR}/alone/tivra1.dll
  DEPENDS tivra1 tivra_sibling_versioned tivra_sibling_plain
  VERBATIM)
add_custom_target(tivra1_loader_folders ALL DEPENDS ${placed})
add_dependencies(tivra1_loader tivra1_loader_folders)

# Product version 4.3.2.1: 0x00040003 + 0x00020001 = 393220.
add_test(NAME dll_versioned COMMAND tivra1_loader versioned 393220 13)
add_test(NAME dll_plain COMMAND tivra1_loader plain 0 0)
add_test(NAME dll_alone COMMAND tivra1_loader alone 0 0)
