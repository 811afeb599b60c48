#!/usr/bin/env bash
# The real program in a real terminal: title screen, main menu, a save, the
# exit, and the terminal given back as it was.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"

e2e_run "stty -g > stty.before; '$BUILD/setup161'; s=\$?; stty -g > stty.after; (exit \$s)"
e2e_wait_for "PROGRAMMABLE KEYBOARD"
[[ "$(e2e_row 14)" == *"Enter setup file name to be used :"* ]] || fail "prompt row 14"
[[ "$(e2e_row 7)" == "                          PROGRAMMABLE KEYBOARD"* ]] || fail "title column"
# Yellow on blue: bright yellow foreground (93) on blue (44).
e2e_screen_attrs | head -n 7 | grep -q $'\e\[93m\e\[44m\|\e\[93;44m\|\e\[44;93m' || fail "title colour"

e2e_keys Enter
e2e_wait_for "SETUP MAIN MENU"
[[ "$(e2e_row 5)" == *"SETUP MAIN MENU              >> DEFAULT.MAP"* ]] || fail "menu title row"
[[ "$(e2e_row 3)" == "          ┌───"* ]] || fail "menu box corner"

e2e_keys 2
e2e_wait_for "Save setup file and generate backup file with"
[[ "$(e2e_row 13)" == *"Enter file name to be saved as: DEFAULT.MAP"* ]] || fail "save box field"
e2e_keys Enter
e2e_wait_gone "Save setup file and generate backup file with"
[ -s DEFAULT.MAP ] || fail "DEFAULT.MAP not written"
[ -s DEFAULT.bak ] || fail "DEFAULT.bak not written"
cmp -s DEFAULT.MAP "$BUILD/data/DEFAULT.MAP" || fail "saved file differs from the factory file"

e2e_keys 0
e2e_wait_for "exit-status=0"
cmp -s stty.before stty.after || fail "terminal modes not restored"
e2e_screen | grep -q "SETUP MAIN MENU" && fail "alternate screen not left"
echo "ok"
