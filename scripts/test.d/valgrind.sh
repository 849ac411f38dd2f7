#!/usr/bin/env bash
# The BMP and exported-operation suites under valgrind memcheck, once per
# run: the plain release build, with no sanitizer in the way, must show no
# invalid access, no use of uninitialised bytes and no leak.
#   VALGRIND_FILTER='Bmp*' scripts/test.d/valgrind.sh   # a gtest filter
set -euo pipefail
cd "$(dirname "$0")/../.."

command -v valgrind >/dev/null || scripts/setup valgrind

suites=(test_bmp test_api)
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target "${suites[@]}"

status=0
for suite in "${suites[@]}"; do
  exe=build/release/tests/$suite
  log=build/release/valgrind-$suite.log
  start=$(date +%s)
  if valgrind --quiet --error-exitcode=1 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes \
      "$exe" --gtest_filter="${VALGRIND_FILTER:-*}" --gtest_brief=1 >"$log" 2>&1; then
    echo "$suite: no report ($(( $(date +%s) - start )) s)"
  else
    echo "$suite: valgrind report or failure (log: $log)"
    grep -E '==[0-9]+==|FAILED' "$log" | head -30
    status=1
  fi
done
exit $status
