#!/usr/bin/env bash
# The 32-bit builds, run for real. Where the kernel runs 32-bit programs: the
# test suites and the DLL loader cross-built for 32-bit Windows and run under
# 32-bit Wine in a prefix of their own. Where it refuses them: the library and
# its suites built with -m32 for Linux and run under qemu-i386, so 32-bit
# arithmetic and a 32-bit size_t are tested on every machine.
# TIVRA_X86_PATH=wine or TIVRA_X86_PATH=qemu picks the path instead.
set -euo pipefail
cd "$(dirname "$0")/../.."

install_missing() { scripts/install-missing x86 "$@"; }

mkdir -p build
if scripts/kernel-runs-32bit; then runs=yes; else runs=no; fi
path=${TIVRA_X86_PATH:-}
if [ -z "$path" ]; then
  if [ "$runs" = yes ]; then path=wine; else path=qemu; fi
fi
echo "x86: the kernel runs 32-bit programs: $runs; 32-bit suites: $path"

case "$path" in
wine)
  if [ "$runs" != yes ]; then
    echo "x86: 32-bit Wine needs a kernel that runs 32-bit programs" >&2
    exit 1
  fi
  install_missing g++-mingw-w64-i686 wine32:i386
  echo "== windows-x86: test suites and DLL loader under 32-bit Wine"
  cmake --preset windows-x86 >/dev/null
  cmake --build --preset windows-x86 -j "$(nproc)"
  # The prefix the toolchain names, made once before the suites start side
  # by side.
  wine32=$(dpkg -L wine32:i386 | grep -m1 '/wine/wine$')
  env -u DISPLAY -u WAYLAND_DISPLAY WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    WINEARCH=win32 WINEPREFIX="$PWD/build/windows-x86/wine32" "$wine32" wineboot --init
  ctest --preset windows-x86
  ;;
qemu)
  install_missing g++-multilib qemu-user
  echo "== linux-x86: test suites built with -m32 under qemu-i386"
  cmake --preset linux-x86 >/dev/null
  cmake --build --preset linux-x86 -j "$(nproc)"
  # qemu-i386 emulates signals sent to one thread of a process unreliably:
  # the test that interrupts a copy at each tenth runs in the native builds.
  GTEST_FILTER='-Output.KeptFileRewrittenWholeUnderSignals' ctest --preset linux-x86
  ;;
*)
  echo "x86: TIVRA_X86_PATH must be wine or qemu, not '$path'" >&2
  exit 1
  ;;
esac
echo "x86: 32-bit suites passed under $path"
