# What both MinGW-w64 cross builds share; cmake/mingw-i686.cmake and
# cmake/mingw-x86_64.cmake set TIVRA_MINGW_TRIPLET and include this.
# The -posix compilers carry the thread model that std::mutex (and GoogleTest) needs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TIVRA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TIVRA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TIVRA_MINGW_TRIPLET}-windres)

# The C and C++ runtimes are linked in, so the DLL and the test programs need
# only the system's own DLLs.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${TIVRA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
