#!/usr/bin/env bash
# The keyboard-connector download of the real program against
# kbsim --connector on a pseudo-terminal: from the command line with /d:3,
# two keyboards loaded one after the other, and the program ending only
# after Esc; then from main menu key 9 and choice 2, where an error answer
# brings up the prompt and '0' returns to the menu.
. "$(dirname "$0")/lib/tmux.sh"
. "$(dirname "$0")/lib/kbsim.sh"
e2e_start "$1"
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP

kbsim_start kb --connector --keyboards 2 --out got.map --expect SHOP.MAP
e2e_run "SETUP161_KBD=${KB_DEV[kb]} '$BUILD/setup161' SHOP.MAP /d:3"
e2e_wait_for "Hit '1' to download another keyboard, [Esc] to exit." 30
[[ "$(e2e_row 23)" == "  download successful!"* ]] || fail "row 23: $(e2e_row 23)"
e2e_keys 1
e2e_wait_for "Hit '1' to download another keyboard, [Esc] to exit." 30
# Still there after the second keyboard: only Esc ends it.
sleep 0.3
e2e_screen | grep -qF "exit-status=" && fail "the program ended before Esc"
e2e_keys Escape
e2e_wait_for "exit-status=0"
kbsim_wait kb
[ "$KB_STATUS" = 0 ] || fail "kbsim status $KB_STATUS: $(cat kb.out kb.err)"
[ "$(grep -c "equal to SHOP.MAP" kb.out)" = 2 ] || fail "kbsim: $(cat kb.out)"
cmp -s got.map SHOP.MAP || fail "received image differs"
e2e_new_server

kbsim_start kb --connector --out got2.map --error-answer 5 --idle-ms 1000
e2e_run "SETUP161_KBD=${KB_DEV[kb]} '$BUILD/setup161' SHOP.MAP"
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 9
e2e_wait_for "(0=COM1, 1=COM2, 2=Keyboard Interface, Esc=Cancel)"
e2e_keys 2
e2e_wait_for " ---- error code 1 --- fe"
e2e_keys x
e2e_wait_for "communication error,"
[[ "$(e2e_row 24)" == "  type '1' to retry, '0' to cancel"* ]] || fail "prompt row 24"
e2e_keys 0
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 0
e2e_wait_for "exit-status=0"
kbsim_wait kb
[ "$KB_STATUS" = 1 ] || fail "kbsim status $KB_STATUS: $(cat kb.out kb.err)"
e2e_new_server

# A keyboard that does not answer: the program waits for a key and says so
# on the bottom row within 2 seconds, instead of showing "please wait" for ever.
kbsim_start kb --connector --out got3.map --no-answer setup --idle-ms 3000
e2e_run "SETUP161_KBD=${KB_DEV[kb]} '$BUILD/setup161' SHOP.MAP /d:3"
e2e_wait_for "the keyboard did not answer; press a key to continue" 2
[[ "$(e2e_row 25)" == "the keyboard did not answer; press a key to continue"* ]] ||
  fail "row 25: $(e2e_row 25)"
e2e_keys x
e2e_wait_for "communication error,"
e2e_row 25 | grep -qF "press a key" && fail "the hint outlived the key"
e2e_keys 0
# Cancelled after a failure: the command line's download did not load it.
e2e_wait_for "exit-status=4"
kbsim_wait kb
echo "ok"
