#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz preset, clang) and runs each one on
# its seed corpus for FUZZ_SECONDS (default 60). Any finding fails the step;
# the input that caused it is kept in build/fuzz/findings/.
#
#   FUZZ_SECONDS=3600 scripts/test.d/fuzz.sh             # longer runs
#   FUZZ_ONLY=process_fuzzer scripts/test.d/fuzz.sh      # one harness
#
# New inputs the fuzzer finds go to build/fuzz/corpus/<harness>/, never into
# the repository's corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}

# clang and its fuzzer runtime, installed by scripts/setup when run as root.
if ! command -v clang++ >/dev/null ||
   ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null; then
  scripts/setup clang libclang-rt-dev
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# Undefined behaviour stops a run like a memory error does.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

build=build/fuzz
mkdir -p "$build/findings"
harnesses=()
for exe in "$build"/fuzz/*_fuzzer; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  [ -n "${FUZZ_ONLY:-}" ] && [ "$name" != "$FUZZ_ONLY" ] && continue
  harnesses+=("$name")
done

# The seed corpus fuzz/corpus/<base>/ and dictionary fuzz/<base>.dict of a
# harness <base>_fuzzer; the harnesses that take whole BMP files share the
# BMP header dictionary.
bmp_inputs=" process export "
run_one() {
  local name=$1 base=${1%_fuzzer}
  local work="$build/corpus/$base" log="$build/findings/$base.log"
  local seeds=() dict=()
  mkdir -p "$work"
  [ -d "fuzz/corpus/$base" ] && seeds+=("fuzz/corpus/$base")
  if [ -f "fuzz/$base.dict" ]; then
    dict=(-dict="fuzz/$base.dict")
  elif [ -f fuzz/bmp.dict ] && [[ "$bmp_inputs" == *" $base "* ]]; then
    dict=(-dict=fuzz/bmp.dict)
  fi
  if "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$base-" "${dict[@]}" \
      "$work" "${seeds[@]}" >"$log" 2>&1; then
    echo "$name: $(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}') runs, no finding"
  else
    echo "$name: FINDING (log: $log)"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -5
    return 1
  fi
}

status=0
running=0
for name in "${harnesses[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
