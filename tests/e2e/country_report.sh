#!/usr/bin/env bash
# A new user in a real terminal: key 7 chooses Germany on its reference
# layout, key 8 writes SETUP.PRT with the German legends, and "1=Printer"
# hands the same report, as UTF-8 text with LF line ends (SETUP161_PRINT=text),
# to the print command (with its own arguments from SETUP161_LP).
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"

cat > 'fake lp' <<'LP'
#!/bin/sh
[ "$*" = "-d shop -t DEFAULT.MAP -o document-format=text/plain" ] || exit 3
# Whole or not at all: the test reads it as soon as it is there.
cat > printed.tmp && mv printed.tmp printed.txt
echo "request id is shop-1 (1 file(s))"
LP
chmod +x 'fake lp'

e2e_run "export SETUP161_LP=\"'$E2E_DIR/fake lp' -d shop\" SETUP161_PRINT=text; '$BUILD/setup161'"
e2e_wait_for "Enter setup file name to be used :"
e2e_keys Enter
e2e_wait_for "SETUP MAIN MENU"

e2e_keys 7
e2e_wait_for "PC/AT 101"
[[ "$(e2e_row 4)" == *"║     USA    │" ]] || fail "USA label"
[[ "$(e2e_row 24)" == " 0-Exit     1-USA           2-UK            3-Germany       4-Italy"* ]] ||
  fail "menu row 24"
[[ "$(e2e_row 25)" == "            5-France        6-Switzerland   7-Belgium       8-Spain"* ]] || fail "menu row 25"
e2e_keys 3
e2e_wait_for "W.GERMANY"
[[ "$(e2e_row 7)" == "│ ║^°│1!│2\"│3#│4\$│5%│6&│7/│8(│9)│0=│ß?│'\`│#'│◄─║ ║Eg║P1║Pu║"* ]] ||
  fail "German row 7"
[[ "$(e2e_row 16)" == "│ ║Sht│<>│Y │X │C │V │B │N │M │,;│.:│-_│ Shift ║"* ]] || fail "German row 16"
e2e_keys 0
e2e_wait_for "SETUP MAIN MENU"

e2e_keys 8
e2e_wait_for "Print Setup Data"
[[ "$(e2e_row 10)" == *"> DEFAULT.MAP"* ]] || fail "file name in the print box"
e2e_keys 0
# The menu's title stays visible under the box: the box going says the
# report is written.
e2e_wait_gone "Print Setup Data"
[ -s SETUP.PRT ] || fail "SETUP.PRT not written"
grep -q $'\t\tCountry type    : GERMANY\r\r$' SETUP.PRT || fail "country line"
# Location 4B sends key 22: z on the German layout.
grep -q $'^\t\t4B :z\r\r$' SETUP.PRT || fail "German legend"
[ "$(tail -c 3 SETUP.PRT | od -An -tx1 | tr -d ' ')" = "0d0d0a" ] || fail "CR CR LF ends"

e2e_keys 8
e2e_wait_for "Print Setup Data"
e2e_keys 1
e2e_wait_gone "Print Setup Data"
for _ in $(seq 300); do [ -e printed.txt ] && break; sleep 0.1; done
sed 's/\r\r$//' SETUP.PRT | iconv -f CP437 -t UTF-8 | cmp -s - printed.txt ||
  fail "printed text differs from the file"
grep -q $'^\t\t3B :\xc3\x9f$' printed.txt || fail "German legend in the printed text"
e2e_screen | grep -q "request id" && fail "print command output reached the screen"

e2e_keys 0
e2e_wait_for "save changes?"
e2e_keys 0
e2e_wait_for "exit-status=0"
echo "ok"
