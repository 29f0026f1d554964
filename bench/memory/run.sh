#!/usr/bin/env bash
# Peak resident memory of "tovik-cli fetch --keep" above idle for one message
# with a line of 250 MiB in its header, one with a line of 250 MiB in its body,
# and one of 1 GiB (short lines) over the default max_message_mb (256). Each
# runs in a process of its own against bench_memory_server, a server of ours on
# 127.0.0.1 that makes the message as it sends it. Idle is the same fetch of a
# one-line message. Peak RSS is /usr/bin/time's maximum resident size.
#
#   bash bench/memory/run.sh        (LINE_MB=250 MESSAGE_MB=1024 BUILD_DIR=...)
#
# Targets: a long line costs at most 1.5 times its length plus 16 MiB; the
# message over the limit at most the limit plus 16 MiB (it is read to its end
# and not kept).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-memory-rel}
line_mb=${LINE_MB:-250}
message_mb=${MESSAGE_MB:-1024}
limit_mb=256  # tovik's default max_message_mb
slack_mb=16

log() { echo "run.sh: $*" >&2; }

# A build directory already configured (BUILD_DIR=build) is used as it is.
if [[ ! -f $build/CMakeCache.txt ]]; then
  log "configuring Release in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIK_SANITIZE=OFF >/dev/null
fi
cmake --build "$build" --target tovik-cli bench_memory_server >/dev/null
cli=$build/src/cli/tovik-cli
server=$build/bench/memory/bench_memory_server

state=$(mktemp -d /tmp/tovik-bench-memory-XXXXXX)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$state"
}
trap cleanup EXIT

# fetch SHAPE BYTES EXPECTED_SUMMARY: peak RSS in KiB of one fetch of that message.
fetch() {
  local shape=$1 bytes=$2 summary=$3
  rm -f "$state/port"
  "$server" "$shape" "$bytes" >"$state/port" &
  server_pid=$!
  local port=
  for _ in $(seq 50); do
    port=$(head -n 1 "$state/port" 2>/dev/null || true)
    [[ -n $port ]] && break
    sleep 0.1
  done
  [[ -n $port ]] || { log "the server did not start"; exit 1; }
  cat >"$state/tovik.ini" <<INI
[SetInfo]
count=1
host1=bench

[bench]
host_pop=127.0.0.1
id=bench
passwd=pass
port=$port
INI
  chmod 600 "$state/tovik.ini"
  mkdir -p "$state/files"
  rm -rf "${state:?}/files/"*
  /usr/bin/time -f "%M" -o "$state/rss" "$cli" fetch --keep --ini "$state/tovik.ini" --account bench \
    --dir "$state/files" >/dev/null 2>"$state/stderr" || true
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  local got
  got=$(tail -n 1 "$state/stderr")
  [[ $got == "$summary" ]] || { log "$shape: tovik-cli said: $(cat "$state/stderr")"; exit 1; }
  tail -n 1 "$state/rss"
}

mib=$((1024 * 1024))
idle_kb=$(fetch body 5 "1 retrieved, 0 failed of 1")
header_kb=$(fetch header $((line_mb * mib)) "1 retrieved, 0 failed of 1")
body_kb=$(fetch body $((line_mb * mib)) "1 retrieved, 0 failed of 1")
over_kb=$(fetch lines $((message_mb * mib)) "0 retrieved, 1 failed of 1")

line_target=$(awk -v l="$line_mb" -v s="$slack_mb" 'BEGIN { print 1.5 * l + s }')
over_target=$((limit_mb + slack_mb))
verdict=0
cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
echo "Machine: $(nproc) cores, $cpu; load $(cut -d' ' -f1-3 /proc/loadavg); idle RSS of tovik-cli fetch $((idle_kb / 1024)) MB"
echo
echo "| Message | Peak RSS above idle (MiB) | Target (MiB) | Met |"
echo "|---|---|---|---|"
row() {
  local what=$1 kb=$2 target=$3
  local above ok
  above=$(awk -v k="$kb" -v i="$idle_kb" 'BEGIN { printf "%.1f", (k - i) / 1024 }')
  ok=$(awk -v a="$above" -v t="$target" 'BEGIN { print (a <= t) ? "yes" : "no" }')
  [[ $ok == yes ]] || verdict=1
  echo "| $what | $above | $target | $ok |"
}
row "header line of $line_mb MiB" "$header_kb" "$line_target"
row "body line of $line_mb MiB" "$body_kb" "$line_target"
row "$message_mb MiB over the $limit_mb MiB limit" "$over_kb" "$over_target"
exit $verdict
