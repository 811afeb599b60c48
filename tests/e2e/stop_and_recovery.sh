#!/usr/bin/env bash
# Without a terminal the program refuses at once; when its terminal goes
# away it ends within a second; SIGTERM, SIGHUP and an outside SIGINT with
# an unsaved edit leave the working image in a recovery file (compared here
# with the same edit saved), which the next start names on row 25.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP
cp SHOP.MAP ORIG.MAP

# No terminal: one line on standard error, status 2, nothing on standard
# output; the command-line errors still print their usage there.
st=0
timeout 5 "$BUILD/setup161" SHOP.MAP < /dev/null > out.txt 2> err.txt || st=$?
[ "$st" = 2 ] || fail "stdin from /dev/null: status $st"
[ "$(wc -l < err.txt)" = 1 ] || fail "stderr: $(cat err.txt)"
grep -q "^setup161: standard input is not a terminal" err.txt || fail "stderr: $(cat err.txt)"
[ ! -s out.txt ] || fail "stdout: $(cat out.txt)"
st=0
timeout 5 "$BUILD/setup161" SHOP.MAP /d:1 < /dev/null > out.txt 2> err.txt || st=$?
[ "$st" = 2 ] || fail "/d:1 from /dev/null: status $st"
st=0
timeout 5 "$BUILD/setup161" /x < /dev/null > out.txt 2> err.txt || st=$?
[ "$st" = 0 ] || fail "bad option: status $st"
grep -q "^Invalid command option!" out.txt || fail "bad option: $(cat out.txt)"
grep -q "^Syntax: setup??? \[filename\] \[/d:port\]" out.txt || fail "no usage: $(cat out.txt)"
# Standard output no terminal: refused as well.
e2e_run "'$BUILD/setup161' SHOP.MAP > out.txt 2> err.txt"
e2e_wait_for "exit-status=2" 5
grep -q "^setup161: standard output is not a terminal" err.txt || fail "stderr: $(cat err.txt)"

# The edit every run below makes: main menu 6, delay time 123.
edit() {
  e2e_wait_for "Enter selection function:"
  e2e_keys 6
  e2e_wait_for "Please enter a number (0-255):"
  e2e_keys 1 2 3 Enter
  # The menu's prompt stays visible under the box: the box going says the
  # value is taken.
  e2e_wait_gone "Please enter a number (0-255):"
}
# The working image with that edit, saved the ordinary way.
cp SHOP.MAP EXPECT.MAP
e2e_new_server
e2e_run "'$BUILD/setup161' EXPECT.MAP"
edit
e2e_keys 2
e2e_wait_for "Enter file name to be saved as: EXPECT.MAP"
e2e_keys Enter
e2e_saved
e2e_keys 0
e2e_wait_for "exit-status=0"
cmp -s EXPECT.MAP ORIG.MAP && fail "the edit changed nothing"

# Each signal with the edit unsaved; each recovery file has a name of its
# own, and the next start names the newest.
names=(SHOP.sav SHOP.s01 SHOP.s02)
sigs=(TERM HUP INT)
codes=(143 129 130)
for i in 0 1 2; do
  e2e_new_server
  rm -f pid
  e2e_run "(echo \$BASHPID > pid; exec '$BUILD/setup161' SHOP.MAP)"
  if [ "$i" -gt 0 ]; then
    e2e_wait_for " ${names[i - 1]} holds unsaved changes of an earlier run. Hit any key..."
    e2e_keys x
  fi
  edit
  kill -s "${sigs[i]}" "$(cat pid)"
  e2e_wait_for "exit-status=${codes[i]}" 5
  e2e_wait_for "setup161: unsaved changes written to ${names[i]}"
  cmp -s "${names[i]}" EXPECT.MAP || fail "SIG${sigs[i]}: ${names[i]} is not the working image"
  cmp -s SHOP.MAP ORIG.MAP || fail "SIG${sigs[i]}: the setup file changed"
  [ ! -e SHOP.bak ] || fail "SIG${sigs[i]}: a backup was written"
done
# Opening a recovery file is opening a file.
e2e_new_server
e2e_run "'$BUILD/setup161' SHOP.MAP"
e2e_wait_for " SHOP.s02 holds unsaved changes of an earlier run. Hit any key..."
e2e_keys x
e2e_wait_for "Enter selection function:"
e2e_keys 1
e2e_wait_for "Please enter file name to open:"
e2e_keys SHOP.s02 Enter
e2e_wait_for ">> SHOP.s02"
e2e_keys 0
e2e_wait_for "exit-status=0"

# The terminal goes away (its window closed) while the program is not in
# its session, so that no SIGHUP comes: it ends within a second of it.
rm -f SHOP.s* pid
e2e_new_server
e2e_run "sleep 60"
e2e_tmux new-window -t e2e \
  "cd '$E2E_DIR' && export TERM=tmux-256color LANG=C.UTF-8; setsid sh -c 'echo \$\$ > pid; exec \"$BUILD/setup161\" SHOP.MAP' 2> gone.err; sleep 30"
for ((i = 0; i < 100; i++)); do [ -s pid ] && break; sleep 0.05; done
pid=$(cat pid)
for ((i = 0; i < 100; i++)); do
  e2e_tmux capture-pane -p -t e2e:1 | grep -qF "Enter selection function:" && break
  sleep 0.05
done
e2e_tmux send-keys -t e2e:1 6 1 2 3 Enter
sleep 0.5
e2e_tmux kill-window -t e2e:1
for ((i = 0; i < 20; i++)); do e2e_alive "$pid" || break; sleep 0.05; done
e2e_alive "$pid" && fail "still running a second after its terminal went away"
cmp -s SHOP.sav EXPECT.MAP || fail "terminal gone: SHOP.sav is not the working image"
grep -q "unsaved changes written to SHOP.sav" gone.err || fail "gone: $(cat gone.err)"
echo "ok"
