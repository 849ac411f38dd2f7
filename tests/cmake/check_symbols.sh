#!/usr/bin/env bash
# Checks that a shared library exports exactly the 39 functions of the
# export table, nothing more and nothing less.
# Usage: check_symbols.sh path/to/libtivra1.so
set -euo pipefail
lib="$1"

# The export table, by ordinal.
expected="
bmprocess Pic_RGB24 Pic_Dither Pic_Crop Pic_Rotate bmpprocess bmpcrop bmprotate
bmpresize bmpsharpen bmpremap bmpmerge bmpinsert Pic_Write bmptoanys Pic_Convert
Pic_GetSaveFormat Pic_GetSaveFormats checkbmp Pic_Read anytobmps anytoalpha anytogrey
anyto256 Pic_Valid Pic_ValidExt Pic_ExtValid Pic_Read_Alpha Pic_Description
Pic_Extension Pic_Pattern Pic_Copyright Pic_Count LoadAsBitmap FreeBitmapMemory
tivraver LoadAsDIB LoadAsDIB2 Pic_Extensions
"

want=$(printf '%s\n' $expected | sort)
count=$(printf '%s\n' "$want" | wc -l)
if [ "$count" -ne 39 ]; then
  echo "export table holds $count names, want 39" >&2
  exit 1
fi

# Defined symbols of the dynamic table, code and data alike; the names the
# linker itself adds to every shared object are not exports.
have=$(nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' |
       grep -v -x -E '_init|_fini|_edata|_end|__bss_start' | sort -u)

missing=$(comm -23 <(printf '%s\n' "$want") <(printf '%s\n' "$have"))
extra=$(comm -13 <(printf '%s\n' "$want") <(printf '%s\n' "$have"))
status=0
if [ -n "$missing" ]; then
  echo "not exported:" $missing >&2
  status=1
fi
if [ -n "$extra" ]; then
  echo "exported but not in the table:" $extra >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "$lib exports exactly the 39 functions"
exit "$status"
