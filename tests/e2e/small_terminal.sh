#!/usr/bin/env bash
# Nothing acts while the terminal is too small to show the program: tried as
# a new user would, at 79x25 with a keyboard on COM1, '9' and '0' (download
# on COM1, which would end the program) send nothing; enlarged, the menu is
# there. At 80x24 '0' (exit), '3' (key map editor) and '2' Enter (save) do
# nothing. A capture
# running when the terminal shrinks takes no key either.
. "$(dirname "$0")/lib/tmux.sh"
. "$(dirname "$0")/lib/kbsim.sh"
e2e_start "$1"
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP

kbsim_start kb --out got.map --idle-ms 4000
E2E_COLS=79 e2e_run "SETUP161_COM1=${KB_DEV[kb]} '$BUILD/setup161' SHOP.MAP"
e2e_wait_for "Please enlarge the terminal to at least 80x25 (now 79x25)."
e2e_keys 9 0
e2e_keys_read
e2e_screen | grep -q "Download setup file to keyboard." && fail "the download box was drawn"
e2e_wait_for "(now 79x25)"
e2e_resize 80 25
e2e_wait_for "SETUP MAIN MENU"
e2e_wait_for "Enter selection function:"
e2e_screen | grep -q "Please enlarge" && fail "the request stayed"
# The keyboard was never spoken to: it gives up waiting for the program.
kbsim_wait kb
[ "$KB_STATUS" = 1 ] || fail "kbsim: $(cat kb.out kb.err)"
cat kb.out kb.err | grep -q "no program opened" || fail "kbsim: $(cat kb.out kb.err)"
[ ! -e got.map ] || fail "the keyboard received an image"
e2e_keys 0
e2e_wait_for "exit-status=0"

# A serial download that is running when the terminal shrinks: the request
# to enlarge stands (it is not cleared away by the resize), and the screen
# comes back whole once the terminal is large enough.
e2e_new_server
kbsim_start kb --out got.map --baud 9600
e2e_run "SETUP161_COM1=${KB_DEV[kb]} '$BUILD/setup161' SHOP.MAP /d:1"
e2e_wait_for "In communication with Keyboard, please wait..."
e2e_resize 79 25
e2e_wait_for "Please enlarge the terminal to at least 80x25 (now 79x25)."
sleep 1
e2e_screen | grep -qF "Please enlarge the terminal" || fail "the request went: $(e2e_screen)"
e2e_resize 80 25
e2e_wait_for "Download setup file to keyboard."
e2e_wait_for "exit-status=0" 90
kbsim_wait kb
[ "$KB_STATUS" = 0 ] || fail "kbsim: $(cat kb.out kb.err)"

# 80x24, the usual default size: exit, the key map editor and the save do
# nothing.
e2e_new_server
E2E_ROWS=24 e2e_run "'$BUILD/setup161' SHOP.MAP"
e2e_wait_for "Please enlarge the terminal to at least 80x25 (now 80x24)."
e2e_keys 0 3 2 Enter
e2e_keys_read
e2e_screen | grep -q "exit-status" && fail "'0' ended the program unseen"
[ ! -e SHOP.bak ] || fail "'2' and Enter saved unseen"
e2e_resize 80 25
e2e_wait_for "SETUP MAIN MENU"
e2e_screen | grep -q "1-Edit  2-Add  3-Move" && fail "'3' opened the key map editor unseen"

# A capture that is running when the terminal shrinks: 'a' and Enter would
# put a key code in the list and end the entry.
e2e_add_key_01
e2e_resize 80 24
e2e_wait_for "(now 80x24)"
e2e_keys a Enter
e2e_keys_read
e2e_resize 80 25
e2e_wait_for "Mode: Direct"
e2e_screen | grep -q "Accept it ?" && fail "Enter ended the entry unseen"
[[ "$(e2e_row 23)" == "New contents :" ]] || fail "a key code was taken unseen: $(e2e_row 23)"
# Input goes on where it stood.
e2e_keys b
e2e_wait_for "New contents :b"
# Esc empties the list, a second one leaves the Add.
e2e_keys Escape
e2e_wait_gone "New contents :b"
e2e_keys Escape
e2e_wait_for "1-Edit  2-Add  3-Move"
e2e_keys 0
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 0
e2e_wait_for "exit-status=0"
echo "ok"
