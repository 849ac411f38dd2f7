#!/usr/bin/env bash
# run_perf.sh - put this library's `tivra` tool beside the established image tools.
#
#   bench/run_perf.sh [run_peers.sh options: -o OP,.. -t TOOL,.. -r RUNS -i IRUNS -H -1 -W -I]
#
# Builds the release preset's `tivra` tool and `tivra_bench`, makes the harness's inputs
# (PERF_INPUTS, default /tmp/perf-inputs) when absent, and runs the shared harness
# (PERF_HARNESS, default ../shared/perf beside the source tree) with bench/tivra.cmds as
# one more column. The table is printed and kept in /tmp/perf-out/table.txt.
# With Debian's libvips-dev present, bench/vips_inproc.c is built too (build/peers/vips_inproc,
# or VIPS_INPROC) and gives the in-process table a libvips column (bench/libvips.cmds).
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
HARNESS=${PERF_HARNESS:-$SRC/../shared/perf}
[ -x "$HARNESS/run_peers.sh" ] || { echo "run_perf.sh: no harness at $HARNESS (set PERF_HARNESS)" >&2; exit 1; }

cd "$SRC"
# TIVRA / TIVRA_BENCH in the environment: binaries built elsewhere, nothing is built.
if [ -z "${TIVRA:-}" ] || [ -z "${TIVRA_BENCH:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j2 --target tivra tivra_bench >/dev/null
fi
export TIVRA=${TIVRA:-$SRC/build/release/tools/tivra/tivra}
export TIVRA_BENCH=${TIVRA_BENCH:-$SRC/build/release/bench/tivra_bench}
export HERE_TIVRA=$SRC/bench
# The libvips C API column: built here only, never a dependency of the library's build.
if [ -z "${VIPS_INPROC:-}" ] && pkg-config --exists vips 2>/dev/null; then
  VIPS_INPROC=$SRC/build/peers/vips_inproc
  if [ ! -x "$VIPS_INPROC" ] || [ "$SRC/bench/vips_inproc.c" -nt "$VIPS_INPROC" ]; then
    mkdir -p "$SRC/build/peers"
    # shellcheck disable=SC2046 # pkg-config prints several words
    cc -O2 $(pkg-config --cflags vips) -o "$VIPS_INPROC" "$SRC/bench/vips_inproc.c" \
      $(pkg-config --libs vips) || { echo "run_perf.sh: vips_inproc did not build" >&2; VIPS_INPROC=""; }
  fi
fi
export VIPS_INPROC=${VIPS_INPROC:-}
export PERF_INPUTS=${PERF_INPUTS:-/tmp/perf-inputs}
[ -s "$PERF_INPUTS/in24.bmp" ] && [ -s "$PERF_INPUTS/in8rle.bmp" ] || "$HARNESS/make_inputs.sh"

# The machine's load goes with the table: figures taken on a busy machine are not comparable.
load() { echo "tivra $(git -C "$SRC" describe --always --dirty 2>/dev/null || echo unknown): $1 $(uptime | sed 's/.*load average/load average/')"; }
load "before:"
PERF_EXTRA_TOOLS=$SRC/bench "$HARNESS/run_peers.sh" "$@"
status=$?
load "after: "
exit $status
