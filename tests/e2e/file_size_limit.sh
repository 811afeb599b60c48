#!/usr/bin/env bash
# Past the file size limit (ulimit -f) a save fails like one on a full disk:
# the program says so on row 25 and goes on, the tool says why with status
# 2; the files stay as they were and no temporary is left.
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"
tool="$BUILD/setup161-tool"
cp "$BUILD/data/DEFAULT.MAP" a.map
cp a.map orig.map
[ "$(stat -c %s a.map)" -gt 1024 ] || fail "the setup file fits the limit"

# The program, limited to 1 KiB: the save is refused and the edit kept; a
# stop then cannot write the recovery file either and says so, with the
# terminal given back.
e2e_run "stty -g > stty.before; (ulimit -f 2; echo \$BASHPID > pid; exec '$BUILD/setup161' a.map); st=\$?; stty -g > stty.after; (exit \$st)"
e2e_wait_for "Enter selection function:"
e2e_keys 6
e2e_wait_for "Please enter a number (0-255):"
e2e_keys 1 2 3 Enter
e2e_wait_for "Enter selection function:"
e2e_keys 2
e2e_wait_for "Enter file name to be saved as: a.map"
e2e_keys Enter
e2e_wait_for " Unable to save a.bak: File too large. Hit any key..." 5
e2e_keys x
e2e_wait_for "Enter selection function:"
cmp -s a.map orig.map || fail "the setup file changed"
[ ! -e a.bak ] || fail "a backup was left"
kill -TERM "$(cat pid)"
e2e_wait_for "exit-status=143" 5
e2e_wait_for "setup161: unsaved changes lost: cannot write a.sav: File too large"
cmp -s stty.before stty.after || fail "terminal modes not restored"
[ ! -e a.sav ] || fail "a partial recovery file was left"

# The tool: status 2 and the reason.
"$tool" export a.map > a.txt
st=0
(ulimit -f 2; exec "$tool" import a.txt -o b.map) 2> err.txt || st=$?
[ "$st" = 2 ] || fail "import under the limit: status $st"
grep -q "b.map: cannot write: File too large$" err.txt || fail "import: $(cat err.txt)"
[ ! -e b.map ] || fail "import left b.map"
leftovers=$(find . -name '*.tmp')
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"
echo "ok"
