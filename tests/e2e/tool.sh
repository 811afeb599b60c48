#!/usr/bin/env bash
# setup161-tool as a new user meets it: export the factory setting, edit one
# key's line, import it, and diff against the original.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
tool="$BUILD/setup161-tool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# No DEFAULT.MAP here: the installed factory copy is read, as the editor does.
"$tool" export DEFAULT.MAP > keys.txt || fail "export exited $?"
grep -qx 'country USA' keys.txt || fail "no readable country line"
grep -q '^key 59 Normal: 31 .*# a$' keys.txt || fail "no readable key line with its legend"

# Key 59 (the A key of the factory setting) now sends "ab".
sed -i 's/^key 59 Normal: 31 .*/key 59 Normal: 31 50/' keys.txt
"$tool" import keys.txt -o EDITED.MAP || fail "import exited $?"
[ -s EDITED.MAP ] || fail "EDITED.MAP not written"
"$tool" check EDITED.MAP || fail "check of the edited file exited $?"

set +e
out=$("$tool" diff DEFAULT.MAP EDITED.MAP)
status=$?
set -e
[ "$status" -eq 1 ] || fail "diff exited $status, expected 1"
[ "$out" = "key 59 Normal: a -> ab" ] || fail "diff printed: $out"

# Unchanged text gives the factory file back byte for byte.
"$tool" export DEFAULT.MAP | "$tool" import - -o AGAIN.MAP
cmp -s AGAIN.MAP "$BUILD/data/DEFAULT.MAP" || fail "round trip differs from the factory file"
"$tool" diff DEFAULT.MAP AGAIN.MAP || fail "diff of equal files exited $?"

# Bad text: an error with its line number, and nothing written.
printf 'setup161-text 1\nkey 59 Normal: 300\n' > bad.txt
set +e
err=$("$tool" import bad.txt -o BAD.MAP 2>&1)
status=$?
set -e
[ "$status" -eq 2 ] || fail "import of bad text exited $status"
[[ "$err" == *"bad.txt: line 2: \"300\" is not a key code"* ]] || fail "import error: $err"
[ ! -e BAD.MAP ] || fail "BAD.MAP written despite errors"

# Both programs say when what they print cannot be written.
for prog in setup161 setup161-tool; do
  for args in --help --version; do
    set +e
    err=$("$BUILD/$prog" $args 2>&1 >/dev/full)
    status=$?
    set -e
    [ "$status" -eq 2 ] || fail "$prog $args > /dev/full exited $status"
    [[ "$err" == *"No space left on device"* ]] || fail "$prog $args > /dev/full said: $err"
  done
done

# The report for a terminal: UTF-8 with LF, which the terminal's own line
# discipline turns into CR LF (the printer's CR LF would become CR CR LF).
script -qec "'$tool' report DEFAULT.MAP" /dev/null > tty.txt < /dev/null
grep -q 'Setup file name' tty.txt || fail "no report on the terminal"
! grep -q $'\r\r' tty.txt || fail "the printer's CR LF went to the terminal"
"$tool" report DEFAULT.MAP --utf8 | grep -q $'^\t\t59 :a$' || fail "report line of key 59"

# A PDF or a picture is no text for a terminal: refused there, whether
# standard output is the default or asked for with -o -.
for args in "report --pdf DEFAULT.MAP" "report --pdf DEFAULT.MAP -o -" \
  "picture DEFAULT.MAP -o - --format svg" "legends DEFAULT.MAP -o -"; do
  set +e
  script -qec "'$tool' $args" /dev/null > tty.txt < /dev/null
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "$args onto a terminal exited $status"
  grep -q 'standard output is a terminal: name a file with -o, or pipe it' tty.txt ||
    fail "$args onto a terminal said: $(head -c 300 tty.txt)"
  ! grep -aq '%PDF\|<svg' tty.txt || fail "$args wrote its bytes onto the terminal"
done
"$tool" report --pdf DEFAULT.MAP > report.pdf || fail "report --pdf into a file exited $?"
[ "$(head -c 5 report.pdf)" = "%PDF-" ] || fail "report --pdf into a file wrote no PDF"
echo "ok"
