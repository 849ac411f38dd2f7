# 32-bit Linux build on a 64-bit host (Debian's g++-multilib). The test
# programs run under qemu-i386 (Debian's qemu-user) when it is installed, and
# directly otherwise, which needs a kernel that runs 32-bit programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

find_program(TIVRA_QEMU_I386 qemu-i386)
if(TIVRA_QEMU_I386)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TIVRA_QEMU_I386})
endif()
