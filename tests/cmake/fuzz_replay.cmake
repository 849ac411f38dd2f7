# The fuzz harnesses built with the suite's own compiler and a plain main
# (fuzz/replay_main.cpp): every seed of fuzz/corpus/<name>/ runs once through
# <name>_fuzzer, so the corpora guard against regressions without clang.
# POSIX only: the harnesses write through fmemopen and a private folder.
if(WIN32)
  return()
endif()

file(GLOB harnesses CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/fuzz/*_fuzzer.cpp)
foreach(source ${harnesses})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzzer$" "" base ${name})
  add_executable(replay_${base} ${source} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_compile_options(replay_${base} PRIVATE ${TIVRA_WARNINGS})
  target_link_libraries(replay_${base} PRIVATE tivra1_internal)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/fuzz/corpus/${base})
    add_test(NAME fuzz_corpus_${base}
             COMMAND replay_${base} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${base})
    set_tests_properties(fuzz_corpus_${base} PROPERTIES LABELS fuzz)
  endif()
endforeach()
