#!/usr/bin/env bash
# The mailbox figures: group delivery, the list of 10,000 stored messages
# cold and warm, the reader's parse of a 10 MB message, the mailbox window
# and the reader window showing them, and tovik-cli list.
#
#   bench/mailbox/run.sh [COUNT]      (default 10000)
#
# BUILD_DIR selects a Release build directory (default build-bench-rel);
# MAILDIR_BASE where the Maildir is made (default /dev/shm; give a folder
# on the disk for the figure with real syncs).
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$repo/build-bench-rel}
base=${MAILDIR_BASE:-/dev/shm}
count=${1:-10000}

build_log=$(mktemp)
work=$(mktemp -d "$base/tovik-bench-mailbox-XXXXXX")
trap 'rm -f "$build_log"; rm -rf "$work"' EXIT
if ! { [ -f "$build/build.ninja" ] || cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release; } >"$build_log" 2>&1 ||
    ! cmake --build "$build" --target bench_mailbox bench_mailbox_windows tovik-cli -j2 >>"$build_log" 2>&1; then
    cat "$build_log" >&2
    exit 1
fi
"$build/bench/mailbox/bench_mailbox" "$work" "$count"
QT_QPA_PLATFORM=offscreen "$build/bench/mailbox/bench_mailbox_windows" "$work" 2>/dev/null

# tovik-cli list over the same mailbox: with its cache as the run above left
# it, and once more after the cache is thrown away.
ini="$work/tovik.ini"
printf '[SetInfo]\r\ncount=1\r\nhost1=bench\r\n\r\n[bench]\r\nhost_pop=127.0.0.1\r\nid=x\r\npasswd=x\r\nmaildir=%s\r\n' \
    "$work/Maildir" >"$ini"
chmod 600 "$ini"
time_list() {
    local start end
    start=$(date +%s.%N)
    "$build/src/cli/tovik-cli" list --ini "$ini" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}
printf 'tovik-cli list, %s messages, cache: %.3f s   (target 1 s)\n' "$count" "$(time_list)"
rm -f "$work/Maildir/tovik-summaries"
printf 'tovik-cli list, %s messages, no cache: %.3f s\n' "$count" "$(time_list)"
