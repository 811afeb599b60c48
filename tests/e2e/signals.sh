#!/usr/bin/env bash
# The terminal comes back after every signal whose default action ends the
# program, the stop signals keep an unsaved edit first, and a lone Esc is a
# key of its own.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP

# run_until SIG [edit]: the program ended by SIG, the terminal's modes
# compared before and after.
run_until() {
  local sig=$1 edit=${2:-}
  e2e_new_server
  rm -f pid stty.before stty.after
  e2e_run "stty -g > stty.before; (echo \$BASHPID > pid; exec '$BUILD/setup161' SHOP.MAP); st=\$?; stty -g > stty.after; (exit \$st)"
  e2e_wait_for "Enter selection function:"
  if [ -n "$edit" ]; then
    e2e_keys 6
    e2e_wait_for "Please enter a number (0-255):"
    e2e_keys 1 2 3 Enter
    e2e_wait_for "Enter selection function:"
  fi
  kill -s "$sig" "$(cat pid)"
  e2e_wait_for "exit-status=$((128 + $(kill -l "$sig")))" 5 || fail "SIG$sig: exit status"
  cmp -s stty.before stty.after || fail "terminal modes not restored after SIG$sig"
  e2e_screen | grep -q "SETUP MAIN MENU" && fail "alternate screen not left after SIG$sig"
  return 0
}

for sig in TERM HUP INT QUIT USR1 USR2 PIPE ALRM VTALRM PROF XCPU PWR SYS RTMIN; do
  run_until "$sig"
done

# The stop signals, the resource limit among them, keep an unsaved edit.
for sig in TERM XCPU; do
  rm -f SHOP.sav
  run_until "$sig" edit
  e2e_wait_for "setup161: unsaved changes written to SHOP.sav" 2 || fail "SIG$sig: no recovery"
  "$BUILD/setup161-tool" export SHOP.sav | grep -qx "delay-time 123 ms" || fail "SIG$sig: SHOP.sav"
done
# Another signal ends at once: no recovery file, but the terminal back.
rm -f SHOP.sav
run_until USR1 edit
[ ! -e SHOP.sav ] || fail "SIGUSR1 wrote a recovery file"

# Esc at the start-up prompt ends the program at once with status 0.
e2e_new_server
e2e_run "'$BUILD/setup161'"
e2e_wait_for "PROGRAMMABLE KEYBOARD"
e2e_keys Escape
e2e_wait_for "exit-status=0" 2
echo "ok"
