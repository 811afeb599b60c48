#!/usr/bin/env bash
# Two programs on one setup file, their saves slowed (every rename waits):
# two saves at once never lose an edit without the question, and two
# programs stopped at once keep their unsaved edits in recovery files of
# their own, each named in its own message.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"
tool="$BUILD/setup161-tool"
slow="LD_PRELOAD='$BUILD/libslow_rename.so' SLOW_RENAME_MS=300"
# The sanitizer runtime would refuse to come after the preloaded library.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# The second program runs in a session of its own on the same server.
start_b() {
  e2e_tmux -f /dev/null new-session -d -x 80 -y 25 -s e2b \
    "cd '$E2E_DIR' && export TERM=tmux-256color LANG=C.UTF-8 ASAN_OPTIONS='$ASAN_OPTIONS'; $1; echo \"exit-status=\$?\"; sleep 30"
  e2e_tmux set-option -t e2b status off >/dev/null
}
screen_of() { e2e_tmux capture-pane -p -t "$1"; }
wait_in() {
  local i
  for ((i = 0; i < ${3:-10} * 20; i++)); do
    screen_of "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  echo "timed out in $1 waiting for: $2" >&2
  screen_of "$1" >&2
  return 1
}
keys_to() {
  local s=$1
  shift
  e2e_tmux send-keys -t "$s" "$@"
}
# edit SESSION DELAY: main menu 6, the delay time, back at the menu.
edit() {
  wait_in "$1" "Enter selection function:"
  keys_to "$1" 6
  wait_in "$1" "Please enter a number (0-255):"
  keys_to "$1" $(echo "$2" | sed 's/./& /g') Enter
  wait_in "$1" "Enter selection function:"
}
delay_of() { "$tool" export "$1" | sed -n 's/^delay-time \(.*\) ms$/\1/p'; }
start_both() {
  e2e_new_server
  rm -f pid.a pid.b
  e2e_run "(echo \$BASHPID > pid.a; exec env $slow '$BUILD/setup161' $1)"
  start_b "(echo \$BASHPID > pid.b; exec env $slow '$BUILD/setup161' $1)"
}

# Saves at once: Enter reaches both save boxes in one tmux command. The one
# that comes second finds the first one's file and asks; '1' overwrites and
# the backup keeps the first one's edit. Nothing is lost either way.
for run in 1 2 3 4 5; do
  cp "$BUILD/data/DEFAULT.MAP" a.map
  rm -f a.bak
  start_both a.map
  edit e2e 111
  edit e2b 222
  for s in e2e e2b; do
    keys_to "$s" 2
    wait_in "$s" "Enter file name to be saved as: a.map"
  done
  e2e_tmux send-keys -t e2e Enter \; send-keys -t e2b Enter
  asked=""
  for ((i = 0; i < 200; i++)); do
    [ -n "$asked" ] && break
    for s in e2e e2b; do
      screen_of "$s" | grep -qF "a.map was changed by another program: 1=Overwrite, 0=Cancel" &&
        asked=$s
    done
    sleep 0.05
  done
  [ -n "$asked" ] || fail "run $run: neither save asked; a.map holds $(delay_of a.map)"
  other=$([ "$asked" = e2e ] && echo e2b || echo e2e)
  wait_in "$other" "Enter selection function:"
  screen_of "$other" | grep -qF "changed by another program" && fail "run $run: both asked"
  first=$([ "$other" = e2e ] && echo 111 || echo 222)
  second=$([ "$asked" = e2e ] && echo 111 || echo 222)
  [ "$(delay_of a.map)" = "$first" ] || fail "run $run: a.map holds $(delay_of a.map) before the answer"
  keys_to "$asked" 1
  wait_in "$asked" "Enter selection function:"
  for ((i = 0; i < 100; i++)); do [ "$(delay_of a.map)" = "$second" ] && break; sleep 0.05; done
  [ "$(delay_of a.map)" = "$second" ] || fail "run $run: a.map holds $(delay_of a.map), not $second"
  [ "$(delay_of a.bak)" = "$first" ] || fail "run $run: a.bak holds $(delay_of a.bak), not $first"
  for s in e2e e2b; do keys_to "$s" 0; done
  wait_in e2e "exit-status=0"
  wait_in e2b "exit-status=0"
  echo "save run $run: $other first, $asked asked"
done

# Stopped at once, each with an unsaved edit: two recovery files, each one
# edit, each message naming its own.
cp "$BUILD/data/DEFAULT.MAP" a.map
for sig in TERM HUP TERM HUP; do
  rm -f a.sav a.s0*
  start_both a.map
  for s in e2e e2b; do
    # An earlier run's recovery file is named at start-up.
    if screen_of "$s" | grep -qF "holds unsaved changes of an earlier run"; then keys_to "$s" x; fi
  done
  edit e2e 111
  edit e2b 222
  kill -s "$sig" "$(cat pid.a)" "$(cat pid.b)"
  code=$([ "$sig" = TERM ] && echo 143 || echo 129)
  wait_in e2e "exit-status=$code"
  wait_in e2b "exit-status=$code"
  name_a=$(screen_of e2e | sed -n 's/^setup161: unsaved changes written to //p')
  name_b=$(screen_of e2b | sed -n 's/^setup161: unsaved changes written to //p')
  [ -n "$name_a" ] && [ -n "$name_b" ] || fail "SIG$sig: messages '$name_a' '$name_b'"
  [ "$name_a" != "$name_b" ] || fail "SIG$sig: both name $name_a"
  [ "$(delay_of "$name_a")" = 111 ] || fail "SIG$sig: $name_a holds $(delay_of "$name_a")"
  [ "$(delay_of "$name_b")" = 222 ] || fail "SIG$sig: $name_b holds $(delay_of "$name_b")"
  cmp -s a.map "$BUILD/data/DEFAULT.MAP" || fail "SIG$sig: the setup file changed"
  echo "SIG$sig: $name_a and $name_b"
done
leftovers=$(find . -name '*.tmp')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"
echo "ok"
