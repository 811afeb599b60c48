#!/usr/bin/env bash
# The serial download of the real program against kbsim on a pseudo-terminal:
# from the command line on COM2 without a key, ending the program with
# status 0 and leaving the keyboard with the file's image; and from main
# menu key 9 on COM1, where an error reply brings up the prompt and '0'
# returns to the menu.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP

# start_kbsim ARGS...: runs kbsim in the background; sets KB_PID and KB_DEV.
start_kbsim() {
  "$BUILD/kbsim" "$@" > kb.out 2> kb.err &
  KB_PID=$!
  KB_DEV=""
  for ((i = 0; i < 100; i++)); do
    KB_DEV=$(head -n 1 kb.out 2>/dev/null || true)
    [ -n "$KB_DEV" ] && break
    sleep 0.05
  done
  [ -n "$KB_DEV" ] || fail "kbsim printed no device"
}

# Sets KB_STATUS to kbsim's exit status (in this shell: only it can wait for kbsim).
wait_kbsim() {
  KB_STATUS=0
  wait "$KB_PID" || KB_STATUS=$?
}

start_kbsim --out got.map --expect SHOP.MAP
e2e_run "SETUP161_COM1=/nonexistent SETUP161_COM2=$KB_DEV '$BUILD/setup161' SHOP.MAP /d:2"
e2e_wait_for "exit-status=0" 20
wait_kbsim
[ "$KB_STATUS" = 0 ] || fail "kbsim: $(cat kb.out kb.err)"
grep -qF "equal to SHOP.MAP" kb.out || fail "kbsim: $(cat kb.out)"
cmp -s got.map SHOP.MAP || fail "received image differs"
e2e_new_server

start_kbsim --out got2.map --error-at 5
e2e_run "SETUP161_COM1=$KB_DEV '$BUILD/setup161' SHOP.MAP"
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 9
e2e_wait_for "(0=COM1, 1=COM2, 2=Keyboard Interface, Esc=Cancel)"
e2e_keys 0
e2e_wait_for "communication error,"
[[ "$(e2e_row 24)" == "  type '1' to retry, '0' to cancel"* ]] || fail "prompt row 24"
e2e_keys 0
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 0
e2e_wait_for "exit-status=0"
# The program let go of the port at its exit; the keyboard saw no end frame.
wait_kbsim
[ "$KB_STATUS" = 1 ] || fail "kbsim: $(cat kb.out kb.err)"
echo "ok"
