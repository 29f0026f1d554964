#!/usr/bin/env bash
# A private Dovecot that takes OAuth2 only (XOAUTH2 and OAUTHBEARER through its
# oauth2 passdb), and the authorization server of ours that it asks.
#
#   oauth2_dovecot.sh start STATE_DIR
#   oauth2_dovecot.sh stop STATE_DIR
#
# STATE_DIR/env tells, besides what scripts/dovecot.sh writes,
# TOVIK_OAUTH2_URL (https://127.0.0.1:PORT), TOVIK_OAUTH2_CA (the private CA
# of its certificate) and TOVIK_OAUTH2_STATE (its control files and request
# log, see oauth2_server.py).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dovecot_sh=$here/../../scripts/dovecot.sh

log() { echo "oauth2_dovecot.sh: $*" >&2; }

stop_server() {
  local state=$1 pid
  if [[ -f "$state/oauth2/pid" ]]; then
    pid=$(cat "$state/oauth2/pid")
    kill "$pid" 2>/dev/null || true
    rm -f "$state/oauth2/pid"
  fi
}

cmd_start() {
  local state=$1
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  stop_server "$state"
  bash "$dovecot_sh" stop "$state"
  rm -rf "$state/oauth2"
  mkdir -p "$state/oauth2"
  local tls=$state/oauth2/tls
  bash "$dovecot_sh" certs "$tls" "IP:127.0.0.1"

  # The daemon must not hold the caller's output open (ctest waits for it).
  setsid python3 "$here/oauth2_server.py" --cert "$tls/server.pem" --key "$tls/server.key" \
    --state "$state/oauth2" </dev/null >>"$state/oauth2/server.log" 2>&1 &
  echo $! >"$state/oauth2/pid"
  local waited
  for waited in $(seq 1 100); do
    [[ -s "$state/oauth2/port" ]] && break
    sleep 0.1
  done
  if [[ ! -s "$state/oauth2/port" ]]; then
    log "the authorization server did not start:"
    cat "$state/oauth2/server.log" >&2 || true
    stop_server "$state"
    exit 1
  fi
  local url
  url=https://127.0.0.1:$(cat "$state/oauth2/port")

  cat >"$state/oauth2/passdb.conf.ext" <<CONF
introspection_url = $url/introspect
introspection_mode = post
force_introspection = yes
username_attribute = username
active_attribute = active
active_value = true
tls_ca_cert_file = $tls/ca.pem
timeout_msecs = 10000
CONF
  cat >"$state/auth.conf" <<CONF
auth_mechanisms = xoauth2 oauthbearer
passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $state/oauth2/passdb.conf.ext
}
CONF
  if ! bash "$dovecot_sh" start "$state"; then
    stop_server "$state"
    exit 1
  fi
  if [[ -f "$state/env" ]]; then
    {
      echo "TOVIK_OAUTH2_URL=$url"
      echo "TOVIK_OAUTH2_CA=$tls/ca.pem"
      echo "TOVIK_OAUTH2_STATE=$state/oauth2"
    } >>"$state/env"
  fi
  log "authorization server on $url"
}

cmd_stop() {
  local state=$1
  [[ -d "$state" ]] || return 0
  state=$(cd "$state" && pwd)
  bash "$dovecot_sh" stop "$state"
  stop_server "$state"
  rm -f "$state/auth.conf"
}

case "${1:-}" in
  start) cmd_start "$2" ;;
  stop) cmd_stop "$2" ;;
  *)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
