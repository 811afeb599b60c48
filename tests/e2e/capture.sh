#!/usr/bin/env bash
# Key code entry by pressing keys in an ordinary terminal (tmux speaks no
# kitty protocol, so the terminal byte stream is the source), as a new user
# meets it: the prompt names Ctrl+N for code mode, keys and a typed key
# number make a list, Backspace takes one back, the list is confirmed, shown
# by the editor and saved.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"

e2e_main_menu
e2e_add_key_01
e2e_wait_for "Enter key codes to be sent. (max 20)"
[[ "$(e2e_row 25)" == " Enter=Done, ESC=Cancel, '0'=Null Code, Ctrl+N=Toggle Mode"* ]] ||
  fail "row 25 does not name the code mode key"

e2e_keys a
e2e_wait_for "New contents :a"
e2e_keys F5 Up x
e2e_wait_for "New contents :a<F5><Up>x"
e2e_keys BSpace
for ((i = 0; i < 100; i++)); do [[ "$(e2e_row 23)" == "New contents :a<F5><Up>" ]] && break; sleep 0.05; done
[[ "$(e2e_row 23)" == "New contents :a<F5><Up>" ]] || fail "Backspace did not take x back"
# Code mode: the Enter key's number typed, then back to direct mode.
e2e_keys C-n
e2e_wait_for "Mode: Code"
e2e_wait_for "Enter Code:"
e2e_keys 4 3
e2e_wait_for "Enter Code:43"
e2e_keys Enter
e2e_wait_for "New contents :a<F5><Up><Entr>"
e2e_keys C-n
e2e_wait_for "Mode: Direct"
e2e_keys Enter
e2e_wait_for "Accept it ?"
[[ "$(e2e_row 23)" == "New contents :a<F5><Up><Entr>"* ]] || fail "confirmation row 23"
e2e_keys Enter
e2e_wait_for "Enter key location number:"
e2e_keys Escape
e2e_wait_for "1-Edit  2-Add  3-Move"

# The editor shows what was stored.
e2e_keys 1
e2e_wait_for "Enter key location number to edit:"
e2e_keys 0 1 Enter
e2e_wait_for "Current contents"
[[ "$(e2e_row 24)" == *"Current contents"*"a<F5><Up><Entr>"* ]] || fail "contents not shown"
[[ "$(e2e_row 25)" == *"Ctrl+N=Toggle mode"* ]] || fail "edit prompt does not name Ctrl+N"
e2e_keys Escape
e2e_wait_for "Enter key location number to edit:"
e2e_keys Escape
e2e_wait_for "1-Edit  2-Add  3-Move"
e2e_save_from_key_map
# Location 01 at Normal: L = 8, type 01, single key cap of 01, four codes:
# a (31), F5 (72), Up (86), Enter (43).
[[ "$(head -c 9 DEFAULT.MAP | od -An -tu1 | tr -s ' ')" == " 8 1 1 1 4 31 72 86 43" ]] ||
  fail "record of 01: $(head -c 9 DEFAULT.MAP | od -An -tu1)"

e2e_keys 0
e2e_wait_for "exit-status=0"
echo "ok"
