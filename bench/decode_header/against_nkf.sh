#!/usr/bin/env bash
# Whole-process header decoding: tovik-cli decode-header --all beside
# Debian's nkf -m (MIME decoding, as a yardstick only) on the same generated
# file of Subject lines: mostly ISO-2022-JP B words, some UTF-8 B and Q.
# Both read the file from standard input and write to /dev/null; the runs
# alternate, so that a busy machine slows both alike, and each program's best
# run counts. Target: tovik at least 10 times nkf's throughput.
#
#   bench/decode_header/against_nkf.sh [MB]     (default 50)
#
# BUILD_DIR selects the build directory (default build-jconv-rel, Release).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$repo/build-jconv-rel}
mb=${1:-50}
runs=${RUNS:-5}

command -v nkf >/dev/null || { echo "nkf is not installed (scripts/install-packages.sh)" >&2; exit 1; }

build_log=$(mktemp)
trap 'rm -f "$build_log"' EXIT
if ! { [ -f "$build/build.ninja" ] || cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release; } >"$build_log" 2>&1 ||
    ! cmake --build "$build" --target bench_decode_header tovik-cli -j2 >>"$build_log" 2>&1; then
    cat "$build_log" >&2
    exit 1
fi
bench="$build/bench/decode_header/bench_decode_header"
cli="$build/src/cli/tovik-cli"
base="$build/bench/decode_header/nkf-subjects-${mb}mb.txt"
rm -f "$base" "$base.jis" "$base.utf8" "$base.mixed"
"$bench" --generate "$base" "$mb"
data="$base.mixed"
rm -f "$base" "$base.jis" "$base.utf8"
cat "$data" >/dev/null # into the page cache before timing
bytes=$(stat -c %s "$data")

# Wall-clock and processor (user + system) nanoseconds of one run, both
# taken by the shell's own timer around the program alone: a clock read by
# starting `date` before and after would add two process starts, a large
# share of a run of a tenth of a second on a busy machine.
timed() {
    local times
    TIMEFORMAT='%3R %3U %3S'
    times=$({ time "$@" <"$data" >/dev/null; } 2>&1)
    awk -v t="$times" 'BEGIN { split(t, f, " "); printf "%d %d\n", f[1] * 1e9, (f[2] + f[3]) * 1e9 }'
}

best_wall_t="" best_cpu_t="" best_wall_n="" best_cpu_n=""
keep_best() { if [ -z "${!1}" ] || [ "$2" -lt "${!1}" ]; then printf -v "$1" '%s' "$2"; fi; }
for _ in $(seq "$runs"); do
    read -r wall cpu < <(timed "$cli" decode-header --all)
    keep_best best_wall_t "$wall"; keep_best best_cpu_t "$cpu"
    read -r wall cpu < <(timed nkf -m)
    keep_best best_wall_n "$wall"; keep_best best_cpu_n "$cpu"
done

echo "input: $data ($bytes bytes, $(wc -l <"$data") lines), best of $runs alternating runs"
awk -v b="$bytes" -v tw="$best_wall_t" -v tc="$best_cpu_t" -v nw="$best_wall_n" -v nc="$best_cpu_n" 'BEGIN {
    printf "                               wall clock            processor time (user+sys)\n"
    printf "tovik-cli decode-header --all: %8.1f MB/s (%.3f s)  %8.1f MB/s (%.3f s)\n", b / tw * 1e3, tw / 1e9, b / tc * 1e3, tc / 1e9
    printf "nkf -m:                        %8.1f MB/s (%.3f s)  %8.1f MB/s (%.3f s)\n", b / nw * 1e3, nw / 1e9, b / nc * 1e3, nc / 1e9
    printf "tovik against nkf -m:          %8.1fx                  %8.1fx   (target: at least 10x)\n", nw / tw, nc / tc
}'
