#!/usr/bin/env bash
# The committed tree stands alone: a clone in an empty temporary folder, with
# nothing beside it, configures, builds and passes the release suite.
# What it builds is the last commit: changes not yet committed are not in the clone.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q --no-hardlinks "$PWD" "$work/tivra1"
cd "$work/tivra1"
cmake --preset release -DTIVRA_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
ctest --preset release -j "$(nproc)" --output-on-failure | tail -n 3
