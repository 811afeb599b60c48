#!/usr/bin/env bash
# setup161-tool download as a new user meets it, in a terminal: four kbsim
# keyboards loaded at once with the progress redrawn in place; Ctrl+C in the
# middle of a download; and the JSON summary of a run with a failing port.
. "$(dirname "$0")/lib/tmux.sh"
. "$(dirname "$0")/lib/kbsim.sh"
e2e_start "$1"
tool="$BUILD/setup161-tool"
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP

# The count of records shown on the progress line of DEV.
count_of() {
  { e2e_screen | grep -F -- "$1 " || true; } | head -n 1 | sed -n 's/.*] *\([0-9]*\)\/658.*/\1/p'
}

# Four keyboards at 38400 bit/s, so that the transfer takes a few seconds.
ports=""
for k in a b c d; do
  kbsim_start "$k" --baud 38400 --out "got-$k.map" --expect SHOP.MAP
  ports+=" --port ${KB_DEV[$k]}"
done
e2e_run "'$tool' download SHOP.MAP$ports"
e2e_wait_for "${KB_DEV[a]} " 10
seen=()
for ((i = 0; i < 200; i++)); do
  n=$(count_of "${KB_DEV[a]}")
  if [ -n "$n" ] && { [ ${#seen[@]} -eq 0 ] || [ "$n" != "${seen[-1]}" ]; }; then seen+=("$n"); fi
  e2e_screen | grep -qF "keyboards loaded" && break
  sleep 0.05
done
[ ${#seen[@]} -ge 3 ] || fail "progress did not move: ${seen[*]}"
for ((i = 1; i < ${#seen[@]}; i++)); do
  [ "${seen[i]}" -ge "${seen[i - 1]}" ] || fail "progress went back: ${seen[*]}"
done
e2e_wait_for "4 of 4 keyboards loaded" 60
e2e_wait_for "exit-status=0" 5
for k in a b c d; do
  dev=${KB_DEV[$k]}
  # Redrawn in place: one progress line and one summary line per port.
  [ "$(e2e_screen | grep -cF -- "$dev ")" = 1 ] || fail "$dev: progress not redrawn in place"
  e2e_screen | grep -qxF -- "$dev: ok" || fail "$dev: no ok in the summary"
  kbsim_wait "$k"
  [ "$KB_STATUS" = 0 ] || fail "kbsim $k: $(cat "$k.out" "$k.err")"
  cmp -s "got-$k.map" SHOP.MAP || fail "kbsim $k received another image"
done
e2e_new_server

# Ctrl+C stops every transfer, closes the ports and tells where each stood.
kbsim_start e --baud 9600 --out got-e.map
kbsim_start f --baud 9600 --out got-f.map
e2e_run "'$tool' download SHOP.MAP --port ${KB_DEV[e]} --port ${KB_DEV[f]}"
for ((i = 0; i < 200; i++)); do
  n=$(count_of "${KB_DEV[f]}")
  [ -n "$n" ] && [ "$n" -ge 5 ] && break
  sleep 0.05
done
e2e_keys C-c
e2e_wait_for "exit-status=130" 10
e2e_screen | grep -qF "download interrupted: 0 of 2 keyboards loaded" || fail "no interrupted summary"
for k in e f; do
  e2e_screen | grep -qF -- "${KB_DEV[$k]}: stopped at record " || fail "$k: not reported stopped"
  # The port was let go: kbsim ends without an end frame.
  kbsim_wait "$k"
  [ "$KB_STATUS" = 1 ] || fail "kbsim $k: $(cat "$k.out" "$k.err")"
done
e2e_new_server

# The JSON summary of a run with a retried keyboard and a missing device.
kbsim_start g --out got-g.map --expect SHOP.MAP --error-at 5
set +e
"$tool" download SHOP.MAP --json --port "${KB_DEV[g]}" --port /nonexistent/ttyZ > summary.json 2> progress.txt
status=$?
set -e
[ "$status" = 1 ] || fail "exit status $status with a missing device"
python3 - "${KB_DEV[g]}" summary.json <<'EOF' || fail "JSON summary: $(cat summary.json)"
import json, sys
d = json.load(open(sys.argv[2]))
g, z = d["ports"]
assert d["ok"] is False and d["interrupted"] is False, d
assert g["device"] == sys.argv[1] and g["status"] == "ok" and g["attempts"] == 2, g
assert g["retried"][0]["text"] == 'error reply "R00509" at record 5', g
assert z["status"] == "failed", z
assert z["failure"]["reason"] == "cannot open /nonexistent/ttyZ: No such file or directory", z
EOF
kbsim_wait g
  [ "$KB_STATUS" = 0 ] || fail "kbsim g: $(cat g.out g.err)"
grep -qF "658/658 ok" progress.txt || fail "no plain progress lines: $(cat progress.txt)"

# nohup: a hang-up that the tool was started to ignore does not stop it;
# without nohup it does (status 128 + SIGHUP). The hang-up comes once both
# transfers run (each keyboard has answered), not after a fixed time: a
# tool still starting would die of it before its handler is there.
kbsim_start h --baud 38400 --out got-h.map --expect SHOP.MAP --verbose
kbsim_start i --baud 9600 --out got-i.map --verbose
nohup "$tool" download SHOP.MAP --quiet --port "${KB_DEV[h]}" > nohup.txt 2>&1 &
held=$!
e2e_own $held
"$tool" download SHOP.MAP --quiet --port "${KB_DEV[i]}" > hup.txt 2>&1 &
plain=$!
e2e_own $plain
for ((n = 0; n < 600; n++)); do [ -s h.err ] && [ -s i.err ] && break; sleep 0.05; done
[ -s h.err ] && [ -s i.err ] || fail "the transfers did not start: $(cat nohup.txt hup.txt)"
kill -HUP $held $plain
set +e
wait $plain
plain_status=$?
wait $held
held_status=$?
set -e
e2e_reaped $held
e2e_reaped $plain
[ "$held_status" = 0 ] || fail "under nohup, status $held_status: $(cat nohup.txt)"
grep -qxF "${KB_DEV[h]}: ok" nohup.txt || fail "under nohup: $(cat nohup.txt)"
[ "$plain_status" = 129 ] || fail "without nohup, status $plain_status: $(cat hup.txt)"
grep -qF "download interrupted" hup.txt || fail "without nohup: $(cat hup.txt)"
kbsim_wait h
[ "$KB_STATUS" = 0 ] || fail "kbsim h: $(cat h.out h.err)"
kbsim_wait i
echo "ok"
