#!/usr/bin/env bash
# Throughput of "tovik-cli fetch --keep" against a private Dovecot on
# 127.0.0.1, next to bench_cli_raw_pop3, a minimal client that pipelines every
# RETR and only counts bytes: the floor set by the server and the loopback.
# The same client sending one RETR at a time, as fetch does, is shown too.
#
#   bash bench/cli/run.sh            (RUNS=5 for more runs, BUILD_DIR=...)
#   bash bench/cli/run.sh remote     the server 20 ms away (see below)
#
# Three mailboxes: "mixed" (2,000 messages: small, medium and ones with
# 100 kB - 1 MB attachments), "big" (20 messages of 5 MB) and "lines" (one
# message of 12 MB of 3-byte lines, for the memory bound). The clients
# take turns, RUNS times each; the table shows the median wall time, MB/s and
# peak RSS, and the ratio of tovik-cli to the raw client. fetch delivers
# every message into the account's mailbox (a Maildir) and writes its
# attachment files, both in a scratch directory (on /dev/shm when there is
# one, so that the disk does not set the pace), emptied before every run.
# One more row shows "mixed" with the mailbox on the disk (DISK_DIR, default
# /var/tmp), each delivery synced there as it is for real.
# Remote mode: a delay relay of our own (bench_cli_delay_relay, 10 ms each
# way, a 20 ms round trip) sits between the clients and Dovecot; 300 mixed
# messages; the raw client, "fetch --keep" and "fetch --delete" take turns
# (the mailbox is filled again before each --delete run).
set -euo pipefail
mode=${1:-loopback}
[[ $mode == loopback || $mode == remote ]] || { echo "usage: run.sh [remote]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-cli-rel}
runs=${RUNS:-3}
[[ $runs -ge 3 ]] || { echo "run.sh: RUNS must be at least 3" >&2; exit 2; }

log() { echo "run.sh: $*" >&2; }

# measure NAME OUTFILE COMMAND...: appends "wall_us rss_kb cpu_s" to $state/NAME.
measure() {
  local name=$1 out=$2
  shift 2
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M %U %S" -o "$state/rss" "$@" >"$out" 2>"$state/stderr" || {
    log "$name failed:"
    cat "$state/stderr" >&2
    exit 1
  }
  end=$(date +%s%N)
  local rss user sys
  read -r rss user sys < <(tail -n 1 "$state/rss")
  echo "$(((end - start) / 1000)) $rss $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >>"$state/$name"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

log "building Release in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIK_SANITIZE=OFF >/dev/null
cmake --build "$build" --target tovik-cli bench_cli_raw_pop3 bench_cli_mailgen bench_cli_delay_relay >/dev/null
cli=$build/src/cli/tovik-cli
raw=$build/bench/cli/bench_cli_raw_pop3
gen=$build/bench/cli/bench_cli_mailgen

state=$(mktemp -d /tmp/tovik-bench-XXXXXX)
scratch_parent=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && scratch_parent=/dev/shm
scratch=$(mktemp -d "$scratch_parent/tovik-bench-files-XXXXXX")
relay_pid=
cleanup() {
  [[ -n $relay_pid ]] && kill "$relay_pid" 2>/dev/null
  bash "$root/scripts/dovecot.sh" stop "$state" >/dev/null 2>&1 || true
  rm -rf "$state" "$scratch"
  [[ -n ${disk_mail:-} ]] && rm -rf "$disk_mail"
  return 0
}
trap cleanup EXIT

bash "$root/scripts/dovecot.sh" start "$state" >/dev/null 2>&1 || { log "Dovecot did not start"; exit 1; }
[[ -f $state/env ]] || { log "Dovecot is not installed (apt-get install dovecot-core dovecot-pop3d)"; exit 1; }
# shellcheck disable=SC1091
source "$state/env"
port=$TOVIK_DOVECOT_PORT
mailroot=$TOVIK_DOVECOT_MAILROOT
owner=$(stat -c %u:%g "$mailroot")

boxes="mixed big lines"
[[ $mode == remote ]] && boxes=remote
for box in $boxes; do
  maildir=$mailroot/bench-$box/Maildir
  mkdir -p "$maildir/cur" "$maildir/new" "$maildir/tmp"
  log "mailbox $box: $("$gen" "$box" "$maildir/new")"
  chown -R "$owner" "$mailroot/bench-$box"
done

if [[ $mode == remote ]]; then
  # shellcheck source=bench/cli/remote.sh
  source "$root/bench/cli/remote.sh"
  exit $?
fi

ini=$state/tovik.ini
cat >"$ini" <<INI
[SetInfo]
count=3
host1=mixed
host2=big
host3=lines

[mixed]
host_pop=127.0.0.1
id=bench-mixed
passwd=pass
port=$port
maildir=$scratch/mail

[big]
host_pop=127.0.0.1
id=bench-big
passwd=pass
port=$port
maildir=$scratch/mail

[lines]
host_pop=127.0.0.1
id=bench-lines
passwd=pass
port=$port
maildir=$scratch/mail
INI
# The same account as "mixed", its mailbox on the disk.
disk_mail=$(mktemp -d "${DISK_DIR:-/var/tmp}/tovik-bench-mail-XXXXXX")
ini_disk=$state/tovik-disk.ini
sed -e "s|^maildir=.*|maildir=$disk_mail/mail|" "$ini" >"$ini_disk"
chmod 600 "$ini_disk"
chmod 600 "$ini"  # else tovik-cli warns that others can read the passwords


run_raw() { measure "raw-$1" "$state/raw-out" "$raw" 127.0.0.1 "$port" "bench-$1" pass; }
run_serial() { measure "serial-$1" "$state/raw-out" "$raw" --serial 127.0.0.1 "$port" "bench-$1" pass; }
run_cli() {
  rm -rf "${scratch:?}"/*
  measure "cli-$1" "$state/cli-out" "$cli" fetch --keep --ini "$ini" --account "$1" --dir "$scratch"
  local summary
  summary=$(tail -n 1 "$state/stderr")
  [[ $summary == "$2 retrieved, 0 failed of $2" ]] || { log "tovik-cli: $summary"; exit 1; }
  [[ $(find "$scratch/mail/new" -type f | wc -l) == "$2" ]] || { log "tovik-cli: not every message delivered"; exit 1; }
}
run_disk() {
  rm -rf "${scratch:?}"/* "${disk_mail:?}"/*
  measure "disk-$1" "$state/cli-out" "$cli" fetch --keep --ini "$ini_disk" --account "$1" --dir "$scratch"
  [[ $(find "$disk_mail/mail/new" -type f | wc -l) == "$2" ]] || { log "tovik-cli: not every message delivered"; exit 1; }
}


# Idle: the client logged in with nothing retrieved.
/usr/bin/time -f "%M %U %S" -o "$state/rss" "$cli" check --ini "$ini" --account mixed >/dev/null
idle_kb=$(tail -n 1 "$state/rss" | cut -d' ' -f1)

declare -A bytes largest count
for box in $boxes; do
  # Warm-up: Dovecot indexes the new mail on the first login.
  "$raw" 127.0.0.1 "$port" "bench-$box" pass >"$state/raw-out"
  read -r count[$box] _ bytes[$box] _ _ largest[$box] <"$state/raw-out"
  log "$box: ${count[$box]} messages, ${bytes[$box]} bytes; $runs runs each"
  # The order turns each round, so no client always runs first.
  for ((r = 1; r <= runs; r++)); do
    case $((r % 3)) in
      1) run_raw "$box"; run_cli "$box" "${count[$box]}"; run_serial "$box" ;;
      2) run_cli "$box" "${count[$box]}"; run_serial "$box"; run_raw "$box" ;;
      0) run_serial "$box"; run_raw "$box"; run_cli "$box" "${count[$box]}" ;;
    esac
    [[ $box == mixed ]] && run_disk "$box" "${count[$box]}"
  done
done
rm -rf "$disk_mail"

cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
echo "Machine: $(nproc) cores, $cpu; $runs runs each, medians; idle RSS of tovik-cli $((idle_kb / 1024)) MB"
echo
echo "| Mailbox | Client | Wall time (s) | MB/s | CPU time (s) | Peak RSS (MB) | Time vs raw |"
echo "|---|---|---|---|---|---|---|"
verdict=0
declare -A us cputime kb
declare -A name=([raw]="raw client" [serial]="raw client, one RETR at a time" [cli]="tovik-cli fetch --keep"
                 [disk]="tovik-cli fetch --keep, mailbox on the disk")
for box in $boxes; do
  clients="raw serial cli"
  [[ $box == mixed ]] && clients="raw serial cli disk"
  for client in $clients; do
    us[$client]=$(cut -d' ' -f1 "$state/$client-$box" | median)
    cputime[$client]=$(cut -d' ' -f3 "$state/$client-$box" | median)
    kb[$client]=$(cut -d' ' -f2 "$state/$client-$box" | sort -n | tail -n 1)
  done
  mb=$(awk -v b="${bytes[$box]}" 'BEGIN { printf "%.1f", b / 1e6 }')
  for client in $clients; do
    awk -v l="$box (${count[$box]} msgs, $mb MB)" -v n="${name[$client]}" -v us="${us[$client]}" -v b="${bytes[$box]}" \
      -v c="${cputime[$client]}" -v kb="${kb[$client]}" -v r="${us[raw]}" \
      'BEGIN { printf "| %s | %s | %.2f | %.0f | %.2f | %.1f | %.2f |\n", l, n, us / 1e6, b / us, c, kb / 1024, us / r }'
  done
  raw_us=${us[raw]} cli_us=${us[cli]} cli_kb=${kb[cli]}
  ratio_ok=$(awk -v c="$cli_us" -v r="$raw_us" 'BEGIN { print (c <= 1.2 * r) ? "yes" : "no" }')
  # One message of short lines is there for the memory bound only.
  [[ $box == lines ]] && ratio_ok=yes
  rss_ok=$(awk -v c="$cli_kb" -v i="$idle_kb" -v l="${largest[$box]}" 'BEGIN { print ((c - i) * 1024 < 3 * l) ? "yes" : "no" }')
  echo "$box: time within 1.2 x raw: $ratio_ok; peak RSS above idle $(awk -v c="$cli_kb" -v i="$idle_kb" 'BEGIN { printf "%.1f", (c - i) / 1024 }') MB," \
    "below 3 x largest message ($(awk -v l="${largest[$box]}" 'BEGIN { printf "%.1f", 3 * l / 1048576 }') MB): $rss_ok" >>"$state/verdicts"
  [[ $ratio_ok == yes && $rss_ok == yes ]] || verdict=1
done
echo
cat "$state/verdicts"
exit $verdict
