#!/usr/bin/env bash
# Runs a command in a private desktop session of its own: a virtual X display
# (Xvfb), a session bus (dbus-run-session) and dunst as the notification
# server. dbus-monitor writes what is said to and by the notification service
# into the file named by $TOVIK_NOTIFY_LOG for the command to read. Nothing
# reaches the desktop of whoever runs it; every wait is bounded.
#   desktop-session.sh COMMAND [ARGS...]
set -euo pipefail

if [[ -z ${TOVIK_DESKTOP_SESSION:-} ]]; then
  export TOVIK_DESKTOP_SESSION=1
  exec timeout -k 10 600 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d)
dunst_pid=
monitor_pid=
cleanup() {
  [[ -n $monitor_pid ]] && kill "$monitor_pid" 2>/dev/null
  [[ -n $dunst_pid ]] && kill "$dunst_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS COMMAND...: polls every 0.1 s.
wait_for() {
  local tries=$(($1 * 10))
  shift
  while ((tries-- > 0)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

notifications_served() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q 'boolean true'
}

# Notifications stay until clicked or replaced, so the command finds them.
cat >"$work/dunstrc" <<'CONF'
[global]
    font = Monospace 8
    timeout = 0
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
CONF
dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 &
dunst_pid=$!
if ! wait_for 20 notifications_served; then
  echo "desktop-session.sh: dunst did not take org.freedesktop.Notifications" >&2
  cat "$work/dunst.log" >&2
  exit 1
fi

export TOVIK_NOTIFY_LOG=$work/notify.log
dbus-monitor --session "interface='org.freedesktop.Notifications'" "type='method_return'" "type='error'" \
  >"$TOVIK_NOTIFY_LOG" 2>"$work/monitor.err" &
monitor_pid=$!
# The monitor writes its own NameAcquired line once it listens.
if ! wait_for 10 grep -q NameAcquired "$TOVIK_NOTIFY_LOG"; then
  echo "desktop-session.sh: dbus-monitor did not start" >&2
  cat "$work/monitor.err" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
