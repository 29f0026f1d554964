#!/usr/bin/env bash
# tovik's --help and --version answer without a display (no DISPLAY,
# WAYLAND_DISPLAY or QT_QPA_PLATFORM), before any window is made; other
# options are still judged once the application runs.
#
#   check_command_line.sh TOVIK VERSION
set -uo pipefail
tovik=$1
version=$2

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# args | status | first line of standard output | on standard error
while IFS='|' read -r args status first stderr_part; do
  # shellcheck disable=SC2086  # the arguments are words
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$tovik" $args >"$out" 2>"$err"
  got=$?
  [[ $got == "$status" ]] || fail "tovik $args: status $got, expected $status: $(cat "$err")"
  [[ $(head -n 1 "$out") == "$first" ]] || fail "tovik $args: first line [$(head -n 1 "$out")], expected [$first]"
  if [[ -z $stderr_part ]]; then
    [[ ! -s $err ]] || fail "tovik $args: standard error [$(cat "$err")]"
  else
    grep -qF -- "$stderr_part" "$err" || fail "tovik $args: standard error [$(cat "$err")] lacks [$stderr_part]"
  fi
done <<TABLE
--help|0|Usage: tovik [options]|
-h|0|Usage: tovik [options]|
--version|0|tovik $version|
-v|0|tovik $version|
-platform offscreen --version|0|tovik $version|
--connect --help|0|Usage: tovik [options]|
TABLE

# The help names every option.
env -u DISPLAY -u WAYLAND_DISPLAY "$tovik" --help >"$out" 2>&1
for option in --connect --retrieve '--screenshot <FILE>' --help --version; do
  grep -qF -- "$option" "$out" || fail "--help does not name $option"
done

# Anything else is judged with the application running (here offscreen).
QT_QPA_PLATFORM=offscreen timeout 30 "$tovik" --frob >"$out" 2>"$err"
got=$?
[[ $got == 1 ]] || fail "tovik --frob: status $got, expected 1"
grep -qF "Unknown option 'frob'" "$err" || fail "tovik --frob: standard error [$(cat "$err")]"

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "tovik --help and --version answer without a display"
