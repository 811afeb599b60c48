#!/usr/bin/env bash
# The serial download of the real program against kbsim on a pseudo-terminal:
# from the command line on COM2 without a key, ending the program with
# status 0 and leaving the keyboard with the file's image; and from main
# menu key 9 on COM1, where an error reply brings up the prompt and '0'
# returns to the menu; and a key pressed while a reply is awaited, which
# ends the wait at once.
. "$(dirname "$0")/lib/tmux.sh"
. "$(dirname "$0")/lib/kbsim.sh"
e2e_start "$1"
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP

kbsim_start kb --out got.map --expect SHOP.MAP
e2e_run "SETUP161_COM1=/nonexistent SETUP161_COM2=${KB_DEV[kb]} '$BUILD/setup161' SHOP.MAP /d:2"
e2e_wait_for "exit-status=0" 20
kbsim_wait kb
[ "$KB_STATUS" = 0 ] || fail "kbsim: $(cat kb.out kb.err)"
grep -qF "equal to SHOP.MAP" kb.out || fail "kbsim: $(cat kb.out)"
cmp -s got.map SHOP.MAP || fail "received image differs"
e2e_new_server

kbsim_start kb --out got2.map --error-at 5
e2e_run "SETUP161_COM1=${KB_DEV[kb]} '$BUILD/setup161' SHOP.MAP"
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
kbsim_wait kb
[ "$KB_STATUS" = 1 ] || fail "kbsim: $(cat kb.out kb.err)"
e2e_new_server

# A transfer at the line's pace takes 17 s; a key ends it within a moment.
kbsim_start kc --out got3.map --baud 9600
e2e_run "SETUP161_COM1=${KB_DEV[kc]} '$BUILD/setup161' SHOP.MAP"
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 9
e2e_wait_for "(0=COM1, 1=COM2, 2=Keyboard Interface, Esc=Cancel)"
e2e_keys 0
e2e_wait_for "In communication with Keyboard"
sleep 1
e2e_keys x
e2e_wait_for "communication error," 3
e2e_keys 0
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 0
e2e_wait_for "exit-status=0"
kbsim_wait kc
[ "$KB_STATUS" = 1 ] || fail "kbsim kc: $(cat kc.out kc.err)"
echo "ok"
