#!/usr/bin/env bash
# The terminal comes back after SIGTERM, SIGHUP and SIGINT, and a lone Esc
# is a key of its own.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"

for sig in TERM HUP INT; do
  e2e_new_server
  rm -f pid stty.before stty.after
  e2e_run "stty -g > stty.before; (echo \$BASHPID > pid; exec '$BUILD/setup161'); stty -g > stty.after"
  e2e_wait_for "PROGRAMMABLE KEYBOARD"
  kill -s "$sig" "$(cat pid)"
  e2e_wait_for "exit-status=" 5
  cmp -s stty.before stty.after || fail "terminal modes not restored after SIG$sig"
  e2e_screen | grep -q "PROGRAMMABLE KEYBOARD" && fail "alternate screen not left after SIG$sig"
done

# Esc at the start-up prompt ends the program at once with status 0.
e2e_new_server
e2e_run "'$BUILD/setup161'"
e2e_wait_for "PROGRAMMABLE KEYBOARD"
e2e_keys Escape
e2e_wait_for "exit-status=0" 2
echo "ok"
