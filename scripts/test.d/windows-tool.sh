#!/usr/bin/env bash
# tivra.exe as the Windows kit ships it: the system DLLs it imports (both
# widths), then, under Wine where the kernel allows, the README's tour on
# docs/sample.bmp, a few failures, a batch and pictures through standard
# input and output, each compared with the Linux build's run: the exit
# status, standard output, standard error and every file made, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/../.."

packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 libcli11-dev wine64 llvm zip unzip python3)
if scripts/kernel-runs-32bit; then packages+=(wine32:i386); fi
scripts/install-missing windows-tool "${packages[@]}"

fail() {
  echo "windows-tool: $*" >&2
  exit 1
}

echo "== the kits and the Linux tool"
scripts/package-windows
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target tivra
linux_tool=$PWD/build/release/tools/tivra/tivra
version=$(sed -n 's/^project(tivra1 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$PWD/build/windows-tool
rm -rf "$work"
for width in win32 win64; do
  mkdir -p "$work/$width"
  unzip -q "build/package/tivra1-$version-$width.zip" bin/tivra.exe -d "$work/$width"
done

echo "== imports"
for width in win32 win64; do
  triplet=i686-w64-mingw32
  [ $width = win64 ] && triplet=x86_64-w64-mingw32
  exe=$work/$width/bin/tivra.exe
  imports=$("$triplet-objdump" -p "$exe" | awk '/^\tDLL Name: / { print tolower($3) }' | sort -u)
  for name in $imports; do
    case "$name" in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | version.dll | shell32.dll) ;;
      *) fail "$width tivra.exe imports $name, which Windows does not provide" ;;
    esac
  done
  echo "$width tivra.exe ($(stat -c %s "$exe") bytes): $(tr '\n' ' ' <<<"$imports")"
done

# shellcheck source=scripts/wine-start.sh
source scripts/wine-start.sh

# The runs: the tour's commands as the README gives them, then the rest.
# A line is `STDIN | ARGS`: STDIN is a file fed through a pipe (- for
# none), and standard output always goes into a pipe too.
# shellcheck disable=SC2016
mapfile -t tour < <(sed -n 's/^| `tivra \([^`]*\)` |.*/\1/p' README.md)
[ ${#tour[@]} -ge 15 ] || fail "README.md: the tour has ${#tour[@]} commands"
runs=()
for args in "${tour[@]}"; do runs+=("- | $args"); done
runs+=(
  "- | copy missing.bmp out.bmp"
  "- | resize --bogus 3 docs/sample.bmp bogus.bmp"
  "- | copy docs/sample.bmp"
  "- | info docs"
  "- | info $PWD/docs/sample.bmp"
  "- | rotate --degrees 20 docs/sample.bmp nofolder/tilted.bmp"
  "- | effect sepia -j 2 -o sepia docs/sample.bmp grey.bmp"
  "- | convert --grey -j 1 -v -o greys docs/sample.bmp copy.bmp"
  "docs/sample.bmp | copy - -"
  "bytes.bmp | copy - -"
  "bytes.bmp | convert --grey - -"
  "bytes.bmp | info -"
  "- | copy bytes.bmp -"
)
# A picture holding every byte value, CR, LF and Ctrl-Z among them (what a
# text-mode stream would change or stop at): 16x16 pixels, 24 bits.
python3 - "$work/bytes.bmp" <<'PY'
import struct, sys
pixels = bytes(range(256)) * 3
header = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 54 + len(pixels), 0, 0, 54, 40, 16, 16, 1, 24,
                     0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + pixels)
PY

# run_all DIR TOOL...: every run in DIR (a copy of docs/sample.bmp in it),
# its outputs kept as DIR/.runs/N.{out,err,status}.
run_all() {
  local dir=$1
  shift
  mkdir -p "$dir/docs" "$dir/.runs"
  cp docs/sample.bmp "$dir/docs/"
  cp "$work/bytes.bmp" "$dir/"
  local i=0 line input args
  for line in "${runs[@]}"; do
    input=${line%% | *} args=${line#* | }
    [ "$input" = - ] && input=/dev/null
    # A pipe in, a pipe out.
    # shellcheck disable=SC2086,SC2002
    (cd "$dir" && set +e && cat "$input" | "$@" $args 2>".runs/$i.err" | cat >".runs/$i.out"
     echo "${PIPESTATUS[1]}" >".runs/$i.status")
    i=$((i + 1))
  done
}

began=$SECONDS
run_all "$work/linux" "$linux_tool"
for width in win32 win64; do
  wine=$wine64
  if [ $width = win32 ]; then
    if [ -z "$wine32" ]; then
      echo "$width tivra.exe: not run (this kernel does not run 32-bit programs, or 32-bit Wine is missing)"
      continue
    fi
    wine=$wine32
  fi
  echo "== $width tivra.exe under Wine"
  run_all "$work/$width/run" "${wine_env[@]}" "$wine" "$work/$width/bin/tivra.exe"
  printf '%-78s %5s %5s  %s\n' "command" "linux" "wine" "bytes"
  differ=0
  i=0
  for line in "${runs[@]}"; do
    linux_status=$(cat "$work/linux/.runs/$i.status")
    wine_status=$(cat "$work/$width/run/.runs/$i.status")
    same=equal
    for part in out err; do
      cmp -s "$work/linux/.runs/$i.$part" "$work/$width/run/.runs/$i.$part" || same="std$part differs"
    done
    [ "$linux_status" = "$wine_status" ] || same="status differs"
    [ "$same" = equal ] || differ=1
    input=${line%% | *} shown="tivra ${line#* | }"
    [ "$input" = - ] || shown+=" < $input"
    printf '%-78s %5s %5s  %s\n' "$shown" "$linux_status" "$wine_status" "$same"
    i=$((i + 1))
  done
  # Every file the runs made, by name and bytes.
  if ! diff -r "$work/linux" "$work/$width/run" >"$work/$width/files.diff"; then
    cat "$work/$width/files.diff" >&2
    differ=1
  fi
  [ $differ -eq 0 ] || fail "$width tivra.exe differs from the Linux tool"
  echo "$width tivra.exe: every run as on Linux, $(find "$work/linux" -type f -not -path '*/.runs/*' | wc -l) files byte-identical"
done
echo "runs under Wine and on Linux: $((SECONDS - began)) s"

echo "== win64 tivra.exe: a name outside ASCII"
# Under a UTF-8 locale Wine names files in Unicode and hands a program its
# arguments in the ANSI code page (1252): é is the one byte 0xe9, which the
# tool passes to the library as it came (and shows escaped, not being UTF-8).
acp=$work/win64/acp
mkdir -p "$acp"
cp docs/sample.bmp "$acp/café.bmp"
(cd "$acp" && LC_ALL=C.UTF-8 "${wine_env[@]}" "$wine64" "$work/win64/bin/tivra.exe" copy café.bmp été.bmp &&
  LC_ALL=C.UTF-8 "${wine_env[@]}" "$wine64" "$work/win64/bin/tivra.exe" info été.bmp >info.txt) ||
  fail "tivra.exe could not copy café.bmp to été.bmp"
cmp "$acp/été.bmp" "$work/linux/copy.bmp" || fail "été.bmp differs from the Linux tool's copy"
grep -q '^\\xe9t\\xe9\.bmp: Windows Bitmap' "$acp/info.txt" ||
  fail "info été.bmp: $(cat "$acp/info.txt")"
echo "café.bmp -> été.bmp: the Linux copy's bytes; info names it $(cut -d: -f1 "$acp/info.txt")"

echo "== win64 tivra.exe: Ctrl-C"
# Wine hands a console program SIGINT as the console's Ctrl-C. The batch is
# interrupted once its first temporary file exists (the work goes on for
# seconds after): the files made so far go, the status is 128 + SIGINT.
began=$SECONDS
prefix=${WINEPREFIX:-$HOME/.wine}
stop=$work/win64/stop
mkdir -p "$stop"
python3 - "$stop/b1.bmp" <<'PY'
import struct, sys
width = height = 2000
pixels = bytes((i * 7) & 255 for i in range(width * 3)) * height
header = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 54 + len(pixels), 0, 0, 54, 40, width, height,
                     1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + pixels)
PY
for i in 2 3 4 5 6; do ln "$stop/b1.bmp" "$stop/b$i.bmp"; done
# The temporary files there are, but those an earlier run left behind.
temps() {
  find "$prefix/drive_c/users" "$stop" -name 'tivra-*' -o -name '.tv*.tmp' 2>/dev/null | sort |
    comm -23 - <(echo "$before")
}
before=""
before=$(temps)
(cd "$stop" && exec "${wine_env[@]}" "$wine64" "$work/win64/bin/tivra.exe" resize --scale 300 -j 1 \
  -o out b1.bmp b2.bmp b3.bmp b4.bmp b5.bmp b6.bmp </dev/null >/dev/null 2>"$stop/err") &
tool=$!
for _ in $(seq 600); do
  [ -z "$(temps)" ] || break
  sleep 0.05
done
[ -n "$(temps)" ] || fail "the batch made no temporary file"
kill -INT $tool
status=0
wait $tool || status=$?
echo "status $status: $(cat "$stop/err")"
[ $status -eq 130 ] || fail "Ctrl-C ended tivra.exe with status $status"
grep -qx 'tivra: interrupted; unfinished outputs removed' "$stop/err" || fail "no interrupt message"
[ -z "$(temps)" ] || fail "Ctrl-C left $(temps)"
echo "Ctrl-C: unfinished outputs removed, status 130 ($((SECONDS - began)) s)"

echo "== win64 tivra.exe: a reader that goes away"
# Windows has no SIGPIPE: the write fails, and the tool says why (status 1).
set +o pipefail
"${wine_env[@]}" "$wine64" "$work/win64/bin/tivra.exe" copy "$stop/b1.bmp" - 2>"$stop/pipe.err" |
  head -c 10 >/dev/null
status=${PIPESTATUS[0]}
set -o pipefail
echo "status $status: $(cat "$stop/pipe.err")"
if [ "$status" -ne 1 ] || ! grep -qx 'tivra: standard output: not written: Broken pipe' "$stop/pipe.err"; then
  fail "a closed pipe ended tivra.exe with status $status"
fi
