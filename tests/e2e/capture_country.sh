#!/usr/bin/env bash
# Key-press entry in an ordinary terminal (tmux) with a national keyboard, as
# a new user meets it: with the country Germany, z, Z, ö, ß and - typed into
# a key are the German keyboard's keys, and the tool's export shows those
# legends. A word with capitals, Ctrl combinations and a shifted character
# store what was typed.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"

e2e_main_menu
e2e_keys 7
e2e_wait_for "3-Germany"
e2e_keys 3
e2e_wait_for "W.GERMANY"
e2e_keys 0
e2e_wait_for "Enter selection function:"
e2e_add_key_01
e2e_keys z Z ö ß -
e2e_wait_for "New contents :zZÖß-"
e2e_keys Enter
e2e_wait_for "Accept it ?"
e2e_keys Enter

e2e_wait_for "Enter key location number:"
e2e_keys 0 2 Enter
e2e_wait_for "Enter another key number:"
e2e_keys Enter
e2e_wait_for "Mode: Direct"
e2e_keys H e l l o C-c C-v '!'
e2e_wait_for "New contents :Hello{<CTRL>c}{<CTRL>v}!"
# @ is no key of the German keyboard (it is AltGr+Q): a beep, nothing stored.
e2e_keys @ Enter
e2e_wait_for "Accept it ?"
[[ "$(e2e_row 23)" == "New contents :Hello{<CTRL>c}{<CTRL>v}!"* ]] || fail "row 23 after @"
e2e_keys Enter
e2e_wait_for "Enter key location number:"
e2e_keys Escape
e2e_wait_for "1-Edit  2-Add  3-Move"
e2e_save_from_key_map

"$BUILD/setup161-tool" export DEFAULT.MAP > keys.txt || fail "export exited $?"
grep -qx 'country GERMANY' keys.txt || fail "country: $(grep '^country' keys.txt)"
grep -qE '^key 01 Normal: 22 44 22 44 40 12 55 +# zZÖß-$' keys.txt ||
  fail "key 01: $(grep '^key 01 Normal' keys.txt)"
grep -qE '^key 02 Normal: 44 36 44 19 39 39 25 30 48 30 30 49 30 44 2 44 +# Hello\{<CTRL>c\}\{<CTRL>v\}!$' keys.txt ||
  fail "key 02: $(grep '^key 02 Normal' keys.txt)"

e2e_keys 0
e2e_wait_for "exit-status=0"
echo "ok"
