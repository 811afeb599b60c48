#!/usr/bin/env bash
# The key map editor in a real terminal, as a new user meets it: the picture
# and the command line, an Add of location 01 with two keys, the way back to
# the main menu, and the save.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"

e2e_main_menu

e2e_keys 3
e2e_wait_for "1-Edit  2-Add  3-Move"
[[ "$(e2e_row 3)" == "│  ║01│02│03│04│05│06│07│08│09│0A│8A│8B│8C│8D│8E│8F│90│91│92│93│94│95║  Brimel │" ]] ||
  fail "picture row 3"
[[ "$(e2e_row 20)" == "│  ║ 7D │7E│ 7F │        80        │ 81 │82│ 83 ║ ║ 84║ 85║ 86║ 87║ ║ 88║ 89║  │" ]] ||
  fail "picture row 20"
[[ "$(e2e_row 25)" == "1-Edit  2-Add  3-Move  4-Delete  5-Set Null  6-Repeat:"*"7-Level:N  0-Exit"* ]] ||
  fail "command line"

# Row 3 as escape sequences: the cell of 01 starts after "│  ║".
cell_01() { e2e_screen_attrs | sed -n 3p | sed 's/\x1b\[[0-9;]*m/\n&/g' | grep -F '01' | head -n 1; }
green() { grep -q $'\e\\[\\([0-9;]*;\\)\\?42[;m]'; }
cell_01 | green && fail "01 green before the Add"

e2e_keys 2
e2e_wait_for "Enter key location number:"
e2e_keys 0 1 Enter
e2e_wait_for "Enter another key number:"
e2e_keys Enter
e2e_wait_for "Enter key codes to be sent."
e2e_keys a
e2e_wait_for "New contents :a"
e2e_keys b
e2e_wait_for "New contents :ab"
e2e_keys Enter
e2e_wait_for "Accept it ?"
e2e_keys Enter
# The cycle asks for the next key cap; Esc leaves it.
e2e_wait_for "Enter key location number:"
e2e_keys Escape
e2e_wait_for "1-Edit  2-Add  3-Move"
# Bright white on green: 97 (or bold 37) on 42.
cell_01 | green || fail "01 not green after the Add: $(cell_01 | cat -v)"

e2e_keys 0
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 2
e2e_wait_for "Enter file name to be saved as: DEFAULT.MAP"
e2e_keys Enter
e2e_saved
[ -s DEFAULT.MAP ] || fail "DEFAULT.MAP not written"
# Record 0, location 01 at Normal: L = 6, type 01, single key cap of 01, two
# codes, key numbers 31 (A) and 50 (B).
[[ "$(head -c 7 DEFAULT.MAP | od -An -tu1 | tr -s ' ')" == " 6 1 1 1 2 31 50" ]] ||
  fail "record of 01: $(head -c 8 DEFAULT.MAP | od -An -tu1)"
cmp -s <(tail -c +8 DEFAULT.MAP) <(tail -c +6 "$BUILD/data/DEFAULT.MAP") ||
  fail "records after 01 changed"

e2e_keys 0
e2e_wait_for "exit-status=0"
echo "ok"
