# The remote mode of run.sh (sourced by it, after Dovecot has started and the
# "remote" mailbox is written): every client reaches Dovecot through the
# delay relay.
delay_ms=${DELAY_MS:-10}
coproc RELAY { exec "$build/bench/cli/bench_cli_delay_relay" "$port" "$delay_ms"; }
relay_pid=$RELAY_PID
read -r relay_port <&"${RELAY[0]}"
maildir=$mailroot/bench-remote/Maildir
pristine=$state/remote-mail
cp -a "$maildir/new" "$pristine"

ini=$state/tovik.ini
cat >"$ini" <<INI
[SetInfo]
count=1
host1=remote

[remote]
host_pop=127.0.0.1
id=bench-remote
passwd=pass
port=$relay_port
maildir=$scratch/mail
INI

# Puts every message back, for the next --delete run. Dovecot may not see a
# maildir changed within the second it last looked at it, and then shows an
# old count: a login that is not measured waits until all are there again.
refill() {
  rm -f "$maildir"/cur/* "$maildir"/new/*
  cp -a "$pristine"/. "$maildir/new/"
  chown -R "$owner" "$maildir"
  local tries
  for ((tries = 0; tries < 10; tries++)); do
    "$raw" 127.0.0.1 "$port" bench-remote pass >"$state/raw-out"
    [[ $(cut -d' ' -f1 "$state/raw-out") == "$count" ]] && return
    sleep 0.5
    touch "$maildir/new" "$maildir/cur"
  done
  log "Dovecot does not show the refilled mailbox"
  exit 1
}

run_raw() {
  measure raw "$state/raw-out" "$raw" 127.0.0.1 "$relay_port" bench-remote pass
  [[ $(cut -d' ' -f1 "$state/raw-out") == "$count" ]] || { log "raw client: $(cat "$state/raw-out")"; exit 1; }
}
run_fetch() {
  rm -rf "${scratch:?}"/*
  measure "$1" "$state/cli-out" "$cli" fetch "--$1" --ini "$ini" --account remote --dir "$scratch"
  local summary
  summary=$(tail -n 1 "$state/stderr")
  [[ $summary == "$count retrieved, 0 failed of $count" ]] || { log "tovik-cli: $summary"; exit 1; }
}

# Warm-up through the relay: Dovecot indexes the new mail on the first login.
"$raw" 127.0.0.1 "$relay_port" bench-remote pass >"$state/raw-out"
read -r count _ bytes _ _ _ <"$state/raw-out"
log "remote: $count messages, $bytes bytes, ${delay_ms} ms each way; $runs runs each"
for ((r = 1; r <= runs; r++)); do
  run_raw
  run_fetch keep
  refill
  run_fetch delete
  refill
done

cpu=$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')
echo "Machine: $(nproc) cores, $cpu; a relay holding each byte ${delay_ms} ms each way; $runs runs each, medians"
echo
echo "| Client | Wall time (s) | CPU time (s) | Peak RSS (MB) | Time vs raw |"
echo "|---|---|---|---|---|"
declare -A us cputime kb
declare -A name=([raw]="raw client" [keep]="tovik-cli fetch --keep" [delete]="tovik-cli fetch --delete")
for client in raw keep delete; do
  us[$client]=$(cut -d' ' -f1 "$state/$client" | median)
  cputime[$client]=$(cut -d' ' -f3 "$state/$client" | median)
  kb[$client]=$(cut -d' ' -f2 "$state/$client" | sort -n | tail -n 1)
done
for client in raw keep delete; do
  awk -v n="${name[$client]}" -v us="${us[$client]}" -v c="${cputime[$client]}" -v kb="${kb[$client]}" -v r="${us[raw]}" \
    'BEGIN { printf "| %s | %.2f | %.2f | %.1f | %.2f |\n", n, us / 1e6, c, kb / 1024, us / r }'
done
echo
keep_ok=$(awk -v k="${us[keep]}" -v r="${us[raw]}" 'BEGIN { print (k <= 1.3 * r) ? "yes" : "no" }')
delete_ok=$(awk -v d="${us[delete]}" -v k="${us[keep]}" 'BEGIN { print (d <= 1.5 * k) ? "yes" : "no" }')
echo "remote: --keep within 1.3 x raw: $keep_ok ($(awk -v k="${us[keep]}" -v r="${us[raw]}" 'BEGIN { printf "%.2f", k / r }') x);" \
  "--delete within 1.5 x --keep: $delete_ok ($(awk -v d="${us[delete]}" -v k="${us[keep]}" 'BEGIN { printf "%.2f", d / k }') x)"
[[ $keep_ok == yes && $delete_ok == yes ]]
