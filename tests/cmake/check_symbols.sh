#!/usr/bin/env bash
# Checks that a shared library exports exactly the functions of the export
# table (the module-definition file), nothing more and nothing less.
# Usage: check_symbols.sh path/to/libtivra1.so path/to/tivra1.def
set -euo pipefail
lib="$1"
def="$2"

# The C names of the table: "_name = name @ordinal" lines after EXPORTS.
want=$(awk '/^EXPORTS/ { table = 1; next } table && $2 == "=" { print $3 }' "$def" | sort)
count=$(printf '%s\n' "$want" | grep -c . || true)
if [ "$count" -ne 39 ]; then
  echo "$def: export table holds $count names, want 39" >&2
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
