#!/bin/sh
# Runs a command on a private session bus with a real gnome-keyring-daemon,
# its login keyring made in a fresh directory and unlocked with the password
# "tovik-test" (headless: no prompt, no display). The command finds the bus in
# DBUS_SESSION_BUS_ADDRESS; TOVIK_TEST_KEYRING=1 tells tests the keyring is
# theirs. The bus, the daemon and the directory go away with the command, and
# the whole run is bounded in time.
#
#   with_keyring.sh COMMAND [ARGS...]
set -eu
limit=${TOVIK_KEYRING_LIMIT:-240}
home=$(mktemp -d "${TMPDIR:-/tmp}/tovik-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/data"
mkdir -m 700 "$home/run"
export XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" TOVIK_TEST_KEYRING=1
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
status=0
timeout -k 5 "$limit" dbus-run-session -- sh -c '
  printf %s tovik-test | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || exit 3
  exec "$@"' sh "$@" || status=$?
exit "$status"
