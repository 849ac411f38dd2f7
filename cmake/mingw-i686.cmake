# Cross build for 32-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-i686).
# The -posix compilers carry the thread model that std::mutex (and GoogleTest) needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TIVRA_MINGW_TRIPLET i686-w64-mingw32)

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

# Test programs run under Wine's 32-bit loader (Debian's wine32:i386, kept in
# Wine's own library folder) in a 32-bit prefix of their own inside the build
# folder, made by `wine wineboot --init` before the suites start. Without a
# display Wine's message boxes return at once.
find_program(TIVRA_WINE32 NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(TIVRA_WINE32)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
          WINEARCH=win32 WINEPREFIX=${CMAKE_BINARY_DIR}/wine32 ${TIVRA_WINE32})
endif()
