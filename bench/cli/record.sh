#!/usr/bin/env bash
# What the record of delivered messages costs and saves: "tovik-cli fetch
# --keep" of the 2,000-message "mixed" mailbox into a Maildir on the disk,
# first into an empty mailbox (every message delivered, one synced record
# line each) and then again (nothing delivered twice).
#
#   bash bench/cli/record.sh     (BUILD_DIR=build, RUNS=3, DISK_DIR=/var/tmp,
#                                 OTHER_CLI=path of a tovik-cli to compare)
#
# Uses the programs of an existing build; prints the median wall time of
# each, and of OTHER_CLI when given (for instance one built from main).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-3}
cli=$build/src/cli/tovik-cli
gen=$build/bench/cli/bench_cli_mailgen
for program in "$cli" "$gen"; do
  [[ -x $program ]] || { echo "record.sh: build $program first" >&2; exit 2; }
done

state=$(mktemp -d /tmp/tovik-bench-XXXXXX)
work=$(mktemp -d "${DISK_DIR:-/var/tmp}/tovik-bench-record-XXXXXX")
cleanup() {
  bash "$root/scripts/dovecot.sh" stop "$state" >/dev/null 2>&1 || true
  rm -rf "$state" "$work"
}
trap cleanup EXIT
bash "$root/scripts/dovecot.sh" start "$state" >/dev/null 2>&1 || { echo "record.sh: Dovecot did not start" >&2; exit 1; }
# shellcheck disable=SC1091
source "$state/env"
maildir=$TOVIK_DOVECOT_MAILROOT/bench-mixed/Maildir
mkdir -p "$maildir/cur" "$maildir/new" "$maildir/tmp"
"$gen" mixed "$maildir/new" >/dev/null
chown -R "$(stat -c %u:%g "$TOVIK_DOVECOT_MAILROOT")" "$TOVIK_DOVECOT_MAILROOT/bench-mixed"
printf '[SetInfo]\r\ncount=1\r\nhost1=mixed\r\n[mixed]\r\nhost_pop=127.0.0.1\r\nid=bench-mixed\r\npasswd=pass\r\nport=%s\r\nmaildir=%s/mail\r\n' \
  "$TOVIK_DOVECOT_PORT" "$work" >"$work/tovik.ini"
chmod 600 "$work/tovik.ini"

seconds() {  # the wall time of one fetch
  /usr/bin/time -o "$work/time" -f %e "$1" fetch --keep --ini "$work/tovik.ini" --dir "$work/att" >/dev/null 2>&1
  cat "$work/time"
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR + 1) / 2)]}'; }

declare -A first again
clients=("$cli")
[[ -n ${OTHER_CLI:-} ]] && clients+=("$OTHER_CLI")
for ((run = 0; run < runs; ++run)); do
  for client in "${clients[@]}"; do
    rm -rf "$work/mail" "$work/att" && mkdir -p "$work/att"
    first[$client]+="$(seconds "$client") "
    again[$client]+="$(seconds "$client") "
  done
done
echo "| tovik-cli | into an empty mailbox (s) | the same mailbox again (s) |"
echo "|---|---|---|"
for client in "${clients[@]}"; do
  echo "| $client | $(tr ' ' '\n' <<<"${first[$client]}" | grep . | median) |" \
    "$(tr ' ' '\n' <<<"${again[$client]}" | grep . | median) |"
done
