#!/usr/bin/env bash
# A new user in a real terminal: key 5 enters a magnetic stripe header by
# pressing two keys, key 4 turns "Send check digit" on, and both survive a
# save and a fresh start on the saved file.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"

e2e_main_menu

e2e_keys 5
e2e_wait_for "Magnetic Stripe Reader"
[[ "$(e2e_row 8)" == *"│       1. Header   :              "* ]] || fail "empty header field"
e2e_keys 1
e2e_wait_for "Current contents :<Empty>"
e2e_wait_for "Mode: Direct"
e2e_keys a
e2e_wait_for "New contents :a"
e2e_keys b
e2e_wait_for "New contents :ab"
e2e_keys Enter
e2e_wait_for "Accept it ?"
e2e_keys Enter
e2e_wait_for "Magnetic Stripe Reader"
[[ "$(e2e_row 8)" == *"│       1. Header   : ab "* ]] || fail "header in the menu"
[[ "$(e2e_row 10)" == *"│       2. Separator:              "* ]] || fail "separator stays empty"
e2e_keys Escape
e2e_wait_for "SETUP MAIN MENU"

e2e_keys 4
e2e_wait_for "Bar Code Decoder"
[[ "$(e2e_row 10)" == *"2. Send check digit               :  NO "* ]] || fail "check digit before"
e2e_keys 2
e2e_wait_for "Send or not send check digit."
e2e_keys 1
e2e_wait_for "Bar Code Decoder"
[[ "$(e2e_row 10)" == *"2. Send check digit               :  YES"* ]] || fail "check digit after"
e2e_keys Escape
e2e_wait_for "SETUP MAIN MENU"

e2e_keys 2
e2e_wait_for "Enter file name to be saved as: DEFAULT.MAP"
e2e_keys Enter
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 0
e2e_wait_for "exit-status=0"

# The file holds both: record 645 with bit 3 set, record 648 with keys 31
# and 50 (A and B), its record type as it came.
python3 - DEFAULT.MAP "$BUILD/data/DEFAULT.MAP" <<'PY' || fail "saved records"
import sys
def records(path):
    data, out, i = open(path, 'rb').read(), [], 0
    while i < len(data):
        n = data[i]
        out.append(data[i:i + 1 + n])
        i += 1 + n
    return out
saved, factory = records(sys.argv[1]), records(sys.argv[2])
assert saved[645][:2] == bytes([2, 0x03]), saved[645]
assert saved[645][2] == factory[645][2] | 0x08, saved[645]
assert saved[648] == bytes([4, factory[648][1], 2, 31, 50]), saved[648]
for r in range(658):
    if r not in (645, 648):
        assert saved[r] == factory[r], r
PY

e2e_tmux kill-session -t e2e
e2e_run "'$BUILD/setup161' DEFAULT.MAP"
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 5
e2e_wait_for "Magnetic Stripe Reader"
[[ "$(e2e_row 8)" == *"│       1. Header   : ab "* ]] || fail "header after reload"
e2e_keys Escape
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 4
e2e_wait_for "Bar Code Decoder"
[[ "$(e2e_row 10)" == *"2. Send check digit               :  YES"* ]] || fail "check digit after reload"
e2e_keys Escape
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 0
e2e_wait_for "exit-status=0"
echo "ok"
