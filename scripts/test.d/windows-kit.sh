#!/usr/bin/env bash
# The Windows developers' kit as its users meet it: the PicRecord layout
# under the Microsoft ABI, the two zips of scripts/package-windows, and one
# client linked against each zip three ways (MinGW with libtivra1.dll.a,
# lld-link with tivra1.lib, GetProcAddress by name and by ordinal), run under
# Wine where the kernel allows and printing the Linux build's listing.
set -euo pipefail
cd "$(dirname "$0")/../.."

packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 clang lld llvm zip unzip python3)
# 32-bit Wine where the kernel runs 32-bit programs.
if scripts/kernel-runs-32bit; then packages+=(wine32:i386); fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "windows-kit: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "windows-kit: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

fail() {
  echo "windows-kit: $*" >&2
  exit 1
}

echo "== PicRecord under the MinGW and Microsoft ABIs"
# One table of offsets, asserted by every compiler a Windows program may be
# built with; a packing the DLL does not use must break it.
layout=(-std=c11 -fsyntax-only -Wall -Wextra -Werror -Iinclude tests/windows/record_layout.c)
msvc=(-ffreestanding -Itests/windows/msvc)
for triplet in i686-w64-mingw32 x86_64-w64-mingw32; do
  "$triplet-gcc" "${layout[@]}" || fail "$triplet-gcc: PicRecord differs"
done
for target in i686-pc-windows-msvc x86_64-pc-windows-msvc; do
  clang --target=$target "${msvc[@]}" "${layout[@]}" || fail "$target: PicRecord differs"
done
if clang --target=x86_64-pc-windows-msvc -fpack-struct=4 "${msvc[@]}" "${layout[@]}" 2>/dev/null; then
  fail "the layout check accepted a record packed to 4 bytes"
fi
echo "PicRecord: 904 bytes (32-bit), 944 bytes (64-bit), every offset the same under MinGW and MSVC"

echo "== the zips"
scripts/package-windows
version=$(sed -n 's/^project(tivra1 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
expected_listing="COPYRIGHT.txt
README-windows.txt
bin/
bin/tivra.exe
bin/tivra1.dll
include/
include/tivra1.h
lib/
lib/libtivra1.dll.a
lib/tivra1.def
lib/tivra1.lib"
kit=build/windows-kit
rm -rf "$kit"
for width in win32 win64; do
  zip=build/package/tivra1-$version-$width.zip
  diff -u --label expected --label "$zip" <(echo "$expected_listing") <(unzip -Z1 "$zip" | LC_ALL=C sort) ||
    fail "$zip does not hold the kit"
  mkdir -p "$kit/$width"
  unzip -q "$zip" -d "$kit/$width"
done
echo "zips: $(unzip -Z1 "build/package/tivra1-$version-win32.zip" | grep -v '/$' | tr '\n' ' ')"

# The names a program imports from tivra1.dll, from `objdump -p` on stdin.
tivra_imports() {
  awk '/^\tDLL Name: / { dll = tolower($3); next }
       dll == "tivra1.dll" && /^\t[0-9a-f]+\t/ { print $NF }' | sort | tr '\n' ' '
}
wanted_imports="_FreeBitmapMemory _LoadAsDIB _Pic_Read _bmprocess "

# 32-bit programs run only on kernels that run 32-bit x86 code, and with
# 32-bit Wine; the import tables are checked everywhere.
# shellcheck source=scripts/wine-start.sh
source scripts/wine-start.sh

for width in win32 win64; do
  dir=$kit/$width
  case $width in
  win32) triplet=i686-w64-mingw32 target=i686-pc-windows-msvc machine=x86 dlltool_machine=i386 ;;
  win64) triplet=x86_64-w64-mingw32 target=x86_64-pc-windows-msvc machine=x64 dlltool_machine=i386:x86-64 ;;
  esac
  echo "== $width: three ways to link"
  cflags=(-std=c11 -O1 -Wall -Wextra -Wconversion -Wshadow -Werror -I"$dir/include")
  # MinGW, linked against libtivra1.dll.a.
  "$triplet-gcc" "${cflags[@]}" tests/windows/client.c "$dir/lib/libtivra1.dll.a" \
    -o "$dir/bin/client-mingw.exe"
  # Microsoft's ABI and linker: no C runtime, kernel32 and tivra1.lib only.
  clang --target=$target "${cflags[@]}" "${msvc[@]}" -fno-builtin -DCLIENT_NO_CRT \
    -c tests/windows/client.c -o "$dir/client.obj"
  def=tests/windows/kernel32.def
  [ $width = win64 ] && { sed 's/@[0-9]*$//' $def >"$dir/kernel32.def"; def=$dir/kernel32.def; }
  llvm-dlltool -m $dlltool_machine -k -d $def -l "$dir/kernel32.lib"
  lld-link /nologo /nodefaultlib /subsystem:console /entry:client_entry /machine:$machine \
    "$dir/client.obj" "$dir/lib/tivra1.lib" "$dir/kernel32.lib" /out:"$dir/bin/client-msvc.exe"
  # GetProcAddress by name and by ordinal, no import library.
  "$triplet-gcc" "${cflags[@]}" -DCLIENT_DYNAMIC tests/windows/client.c -o "$dir/bin/client-dynamic.exe"

  # The viewer of examples/windows and the test of its drawing code.
  "$triplet-gcc" "${cflags[@]}" -mwindows -Iexamples/windows examples/windows/viewer.c \
    examples/windows/dib_view.c "$dir/lib/libtivra1.dll.a" -lcomdlg32 -o "$dir/bin/viewer.exe"
  "$triplet-gcc" "${cflags[@]}" -Iexamples/windows tests/windows/gdi.c examples/windows/dib_view.c \
    "$dir/lib/libtivra1.dll.a" -lgdi32 -o "$dir/bin/tivra1_gdi.exe"

  for exe in client-mingw client-msvc; do
    got=$("$triplet-objdump" -p "$dir/bin/$exe.exe" | tivra_imports)
    [ "$got" = "$wanted_imports" ] || fail "$width $exe.exe imports '$got' from tivra1.dll"
  done
  echo "imports from tivra1.dll (MinGW and lld-link): $wanted_imports"
  if [ $width = win32 ]; then
    # All 39 imports of tivra1.lib by their symbol's own name, underscore kept.
    exact=$(llvm-readobj "$dir/lib/tivra1.lib" | grep -c '^Name type: name$' || true)
    [ "$exact" -eq 39 ] || fail "tivra1.lib imports $exact of the 39 functions by their exported names"
    # The library llvm-dlltool makes by itself imports Pic_Read: the check
    # must notice it.
    awk '$2 == "=" { print "    " $3 " " $4; next } { print }' "$dir/lib/tivra1.def" >"$dir/plain.def"
    llvm-dlltool -m i386 -d "$dir/plain.def" -l "$dir/plain.lib"
    lld-link /nologo /nodefaultlib /subsystem:console /entry:client_entry /machine:x86 \
      "$dir/client.obj" "$dir/plain.lib" "$dir/kernel32.lib" /out:"$dir/plain.exe"
    got=$("$triplet-objdump" -p "$dir/plain.exe" | tivra_imports)
    [ "$got" != "$wanted_imports" ] || fail "the import check accepted $got"
    echo "an import library left to llvm-dlltool would import: $got"
  fi

  wine=$wine64
  if [ $width = win32 ]; then
    if [ -z "$wine32" ]; then
      echo "$width: not run (this kernel does not run 32-bit programs, or 32-bit Wine is missing)"
      continue
    fi
    wine=$wine32
  fi
  cp docs/sample.bmp "$dir/bin/"
  cp tests/data/bmpsuite/g/pal4rle.bmp "$dir/bin/palette.bmp"
  for run in client-mingw client-msvc "client-dynamic name" "client-dynamic ordinal"; do
    # shellcheck disable=SC2086
    (cd "$dir/bin" && rm -f turned.bmp && "${wine_env[@]}" "$wine" $run) >"$dir/out.txt" ||
      fail "$width $run failed: $(cat "$dir/out.txt")"
    diff -u --label linux --label "$width $run" tests/windows/client.expected "$dir/out.txt" ||
      fail "$width $run differs from the Linux build"
    echo "$width $run: the Linux listing"
  done

  # Windows' graphics code on the DLL's blocks: one row per kind of BMP,
  # compared with the table recorded in tests/windows/gdi.expected: every
  # block draws the picture Pic_Read gives.
  g=tests/data/bmpsuite/g
  for f in pal1 pal4 pal4rle pal8 pal8rle pal8topdown rgb16 rgb16-565 rgb24 rgb32 rgb32bf; do
    cp "$g/$f.bmp" "$dir/bin/"
  done
  # A 24-bit file stored top row first: rgb24.bmp with its rows reversed.
  python3 - "$g/rgb24.bmp" "$dir/bin/rgb24topdown.bmp" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
(offset,) = struct.unpack_from("<I", data, 10)
width, height = struct.unpack_from("<ii", data, 18)
stride = (width * 24 + 31) // 32 * 4
rows = [data[offset + i * stride : offset + (i + 1) * stride] for i in range(height)]
data[offset : offset + height * stride] = b"".join(reversed(rows))
struct.pack_into("<i", data, 22, -height)
open(sys.argv[2], "wb").write(data)
PY
  (cd "$dir/bin" && "${wine_env[@]}" "$wine" tivra1_gdi.exe pal1.bmp pal4.bmp pal4rle.bmp pal8.bmp \
    pal8rle.bmp pal8topdown.bmp rgb16.bmp rgb16-565.bmp rgb24.bmp rgb24topdown.bmp rgb32.bmp \
    rgb32bf.bmp) | tr -d '\r' | sed 's/ *$//' >"$dir/gdi.txt" || true
  cat "$dir/gdi.txt"
  diff -u --label expected --label "$width" tests/windows/gdi.expected "$dir/gdi.txt" ||
    fail "$width: Windows draws the DLL's blocks differently from the recorded table"
done
