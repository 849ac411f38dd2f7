#!/usr/bin/env bash
# The Windows DLL: cross-builds tivra1.dll for 32-bit Windows and checks its
# export table and imports, then builds the 64-bit library with its test
# suites (and the tool) and runs the suites under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/install-missing windows g++-mingw-w64-i686 g++-mingw-w64-x86-64 libcli11-dev wine64

# The export table of tivra1.dll as the lines below give it, read from the
# module-definition file: the module name, the size of the address table
# (the highest ordinal, in hexadecimal) and each name with its ordinal.
expected_exports() {
  awk '
    /^LIBRARY/ { print "module " $2 }
    /^EXPORTS/ { table = 1; next }
    table && $2 == "=" {
      ordinal = substr($4, 2) + 0
      print ordinal, $1
      if (ordinal > last) last = ordinal
    }
    END { printf "addresses %08x\n", last }
  ' src/platform/tivra1.def
}

# The export directory as the same lines, from `objdump -p` on stdin: the
# module name, the size of the address table (hexadecimal, as objdump shows
# it: every exported address, named or not) and each name with its ordinal.
actual_exports() {
  awk '
    /^The Export Tables/ { exports = 1 }
    exports && /^Name[ \t]/ { print "module " $NF }
    exports && /^Ordinal Base/ { base = $3 }
    exports && /^\tExport Address Table[ \t]+[0-9a-fA-F]+$/ && !counted { print "addresses " $NF; counted = 1 }
    exports && /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && /^\t\[ *[0-9]+\] / {
      entry = $0
      sub(/^\t\[ */, "", entry)
      split(entry, part, "] ")
      print part[1] + base, part[2]
      next
    }
    names { names = 0; exports = 0 }
  ' | sort -k1,1n -s
}

# Compares an objdump listing (stdin) with the table; prints the differences.
check_exports() {
  diff -u --label expected --label "$1" <(expected_exports | sort -k1,1n -s) <(actual_exports)
}

echo "== windows-x86: tivra1.dll"
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$(nproc)" --target tivra1
dll=build/windows-x86/tivra1.dll
listing=$(i686-w64-mingw32-objdump -p "$dll")

# The check itself must notice a wrong name and a wrong ordinal (objdump
# numbers the names from 0: ordinal 20 shows as [  19]).
wrong_name=$(sed 's/\] _Pic_Read$/] _Pic_Reed/' <<<"$listing")
wrong_ordinal=$(sed -e 's/\[  19\] _Pic_Read$/[  20] _Pic_Read/' -e 's/\[  20\] _anytobmps$/[  19] _anytobmps/' <<<"$listing")
for mutated in "$wrong_name" "$wrong_ordinal"; do
  if check_exports mutated <<<"$mutated" >/dev/null; then
    echo "windows: the export check accepted a wrong table" >&2
    exit 1
  fi
done

if ! check_exports "$dll" <<<"$listing"; then
  echo "windows: $dll does not export exactly the 39 functions by their ordinals" >&2
  exit 1
fi
echo "export table: 39 names and ordinals, module tivra1.dll"

# Only system libraries may be imported: the C and C++ runtimes are linked in.
imports=$(awk '/^\tDLL Name: / { print tolower($3) }' <<<"$listing" | sort -u)
for name in $imports; do
  case "$name" in
    kernel32.dll | user32.dll | msvcrt.dll | version.dll | advapi32.dll) ;;
    *)
      echo "windows: $dll imports $name, which Windows does not provide" >&2
      exit 1
      ;;
  esac
done
echo "imports: $(tr '\n' ' ' <<<"$imports")"

echo "== windows-x64: test suites under Wine"
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j "$(nproc)"
# Wine makes its prefix on first use; done once here, before the suites start
# side by side. No display: a message box returns at once.
# shellcheck source=scripts/wine-start.sh
source scripts/wine-start.sh
ctest --preset windows-x64
