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

# True when the kernel runs a 32-bit x86 program: a 96-byte static ELF file
# (header, one loadable segment, then mov eax, 1; mov ebx, 42; int 0x80) that
# exits with status 42. Kernels without 32-bit support refuse it with "Exec
# format error".
kernel_runs_32bit() {
  local dir status=0
  dir=$(mktemp -d build/x86-probe.XXXXXX)
  printf '%b' \
    '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
    '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' \
    '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00' \
    '\x00\x00\x00\x00' \
    '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' \
    '\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' \
    '\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >"$dir/probe"
  chmod +x "$dir/probe"
  "$dir/probe" 2>/dev/null || status=$?
  rm -rf "$dir"
  [ "$status" -eq 42 ]
}

mkdir -p build
if kernel_runs_32bit; then runs=yes; else runs=no; fi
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
  ctest --preset linux-x86
  ;;
*)
  echo "x86: TIVRA_X86_PATH must be wine or qemu, not '$path'" >&2
  exit 1
  ;;
esac
echo "x86: 32-bit suites passed under $path"
