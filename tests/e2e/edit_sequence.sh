#!/usr/bin/env bash
# One sequence of edits made twice, in the full-screen program (tmux, with
# its undo and redo keys) and through the page's API of setup161-tool serve
# (curl), gives byte for byte the same setup file, and the same backup (the
# file as loaded): Shift+A, s, Ctrl+C into 15 at Normal, z x at Shift, 24
# and 25 joined into a dual key cap, 15 moved to 16, two undos, one redo,
# save.
. "$(dirname "$0")/lib/tmux.sh"
. "$(dirname "$0")/lib/serve.sh"
here=$(cd "$(dirname "$0")" && pwd)
e2e_start "$1"
mkdir tui web
cp "$BUILD/data/DEFAULT.MAP" tui/SEQ.MAP
cp "$BUILD/data/DEFAULT.MAP" web/SEQ.MAP

# The full-screen program.
e2e_run "cd tui && '$BUILD/setup161' SEQ.MAP"
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 3
e2e_wait_for "1-Edit  2-Add  3-Move"

# entry TEXT KEYS...: presses KEYS in key-press entry until the contents
# read TEXT, then accepts them.
entry() {
  local text=$1
  shift
  e2e_wait_for "Mode: Direct"
  e2e_keys "$@"
  e2e_wait_for "New contents :$text"
  e2e_keys Enter
  e2e_wait_for "Accept it ?"
  e2e_keys Enter
}

e2e_keys 2
e2e_wait_for "Enter key location number:"
e2e_keys 1 5 Enter
e2e_wait_for "Enter another key number:"
e2e_keys Enter
entry "As{<CTRL>c}" A s C-c
e2e_wait_for "Enter key location number:"
e2e_keys Escape
e2e_wait_for "1-Edit  2-Add  3-Move"

e2e_keys 7
e2e_wait_for "Select key code level"
e2e_keys 2
e2e_wait_for "7-Level:S"
e2e_keys 1
e2e_wait_for "Enter key location number to edit:"
e2e_keys 1 5 Enter
entry "zx" z x
e2e_wait_for "Enter key location number to edit:"
e2e_keys Escape
e2e_wait_for "1-Edit  2-Add  3-Move"

# The dual key cap: Add of 24 and 25 with no codes.
e2e_keys 2
e2e_wait_for "Enter key location number:"
e2e_keys 2 4 Enter
e2e_wait_for "Enter another key number:"
e2e_keys 2 5 Enter
e2e_wait_for "Key cap type: Dual"
e2e_keys Enter
entry ""
e2e_wait_for "Enter key location number:"
e2e_keys Escape
e2e_wait_for "1-Edit  2-Add  3-Move"

e2e_keys 3
e2e_wait_for "move from (Source):"
e2e_keys 1 5 Enter
e2e_wait_for "move to (Target):"
e2e_keys 1 6 Enter
e2e_wait_for "Confirm move?"
e2e_keys 1
e2e_wait_for "move from (Source):"
e2e_keys Escape
e2e_wait_for "1-Edit  2-Add  3-Move"

e2e_keys U
e2e_wait_for " Undone: move 15 to 16"
e2e_keys u
e2e_wait_for " Undone: add 24 25 Shift"
e2e_keys R
e2e_wait_for " Redone: add 24 25 Shift"
e2e_save_from_key_map_as() {
  e2e_keys 0
  e2e_wait_for "SETUP MAIN MENU"
  e2e_keys 2
  e2e_wait_for "Enter file name to be saved as: SEQ.MAP"
  e2e_keys Enter
  e2e_saved
}
e2e_save_from_key_map_as
e2e_keys 0
e2e_wait_for "exit-status=0"

# The same through the API.
serve_start web/SEQ.MAP
serve_post /api/edit/codes '{"location": "15", "level": 0, "codes": [44, 31, 44, 32, 30, 48, 30]}'
serve_post /api/edit/codes '{"location": "15", "level": 1, "codes": [46, 47]}'
serve_post /api/edit/join '{"locations": ["24", "25"]}'
serve_post /api/edit/move '{"source": "15", "target": "16"}'
serve_post /api/undo '{}'
serve_post /api/undo '{}'
serve_post /api/redo '{}'
serve_post /api/save '{}'
serve_stop TERM
[ "$serve_status" = 0 ] || fail "serve ended with status $serve_status"

cmp tui/SEQ.MAP web/SEQ.MAP || fail "the two front ends saved different files"
cmp tui/SEQ.bak "$BUILD/data/DEFAULT.MAP" || fail "the program's backup is not the file as loaded"
cmp web/SEQ.bak "$BUILD/data/DEFAULT.MAP" || fail "the page's backup is not the file as loaded"
"$BUILD/setup161-tool" export tui/SEQ.MAP > export.txt
grep -q "^key 15 Normal: 44 31 44 32 30 48 30 " export.txt || fail "15 at Normal: $(grep '^key 15' export.txt)"
grep -q "^key 15 Shift: 46 47 " export.txt || fail "15 at Shift: $(grep '^key 15' export.txt)"
grep -q "^cap 24 25 " export.txt || fail "no dual key cap 24 25: $(grep '^cap' export.txt)"
grep -q "^key 16 " export.txt && fail "the undone move is in the file"
# The page's browser test checks in what its export must be.
expected=$here/../web/edit_sequence_expected.txt
if [ -f "$expected" ]; then
  diff -u "$expected" export.txt || fail "the export differs from $expected"
fi
echo "ok"
