# Cross build for 32-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-i686).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TIVRA_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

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
