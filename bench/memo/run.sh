#!/usr/bin/env bash
# The cost of appending to a memo as it grows (the error list after a long run).
#
#   bench/memo/run.sh [BUILD_DIR] [LINES]     (default: build-bench, Release; 16000)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build-bench}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_memo -j 2 >/dev/null
"$build/bench/memo/bench_memo" "${2:-16000}"
