#!/usr/bin/env bash
# setup161-tool serve stopped by SIGTERM, SIGHUP or SIGINT with unsaved
# edits writes them to a recovery file, as the full-screen program does, and
# leaves the setup file alone; with nothing unsaved it writes none. A later
# serve of the file names the recovery file and offers it back: Restore
# makes it the page's image as one step that Undo takes back, Discard
# removes it.
. "$(dirname "$0")/lib/tmux.sh"
. "$(dirname "$0")/lib/serve.sh"
e2e_start "$1"
factory=$BUILD/data/DEFAULT.MAP
edit15='{"location": "15", "level": 0, "codes": [31, 32]}'

for sig in TERM HUP INT; do
  mkdir "$sig"
  cp "$factory" "$sig/KEYS.MAP"
  serve_start "$sig/KEYS.MAP" "$sig/serve"
  serve_post /api/edit/codes "$edit15"
  serve_stop "$sig"
  [ "$serve_status" = 0 ] || fail "SIG$sig: status $serve_status"
  grep -q "unsaved changes written to $sig/KEYS.sav" "$sig/serve.err" ||
    fail "SIG$sig: $(cat "$sig/serve.err")"
  cmp -s "$sig/KEYS.MAP" "$factory" || fail "SIG$sig: the setup file was changed"
  "$BUILD/setup161-tool" export "$sig/KEYS.sav" | grep -q "^key 15 Normal: 31 32 " ||
    fail "SIG$sig: the recovery file lacks the edit"
done

# Nothing unsaved (no edit, or an edit undone, or saved): no recovery file.
mkdir quiet
cp "$factory" quiet/KEYS.MAP
for steps in none undone saved; do
  serve_start quiet/KEYS.MAP quiet/serve
  case $steps in
    undone) serve_post /api/edit/codes "$edit15" && serve_post /api/undo '{}' ;;
    saved) serve_post /api/edit/codes "$edit15" && serve_post /api/save '{}' ;;
  esac
  serve_stop TERM
  [ "$serve_status" = 0 ] || fail "$steps: status $serve_status"
  grep -q "unsaved" quiet/serve.err && fail "$steps: $(cat quiet/serve.err)"
  ls quiet/KEYS.s* > /dev/null 2>&1 && fail "$steps: a recovery file was written"
done

# A recovery file the next serve cannot put beside the file: the edits are
# lost, and the status says so.
mkdir locked
cp "$factory" locked/KEYS.MAP
serve_start locked/KEYS.MAP locked/serve
serve_post /api/edit/codes "$edit15"
chmod a-w locked
serve_stop TERM
chmod u+w locked
if [ "$(id -u)" != 0 ]; then
  [ "$serve_status" != 0 ] || fail "lost edits ended with status 0"
  grep -q "unsaved changes lost" locked/serve.err || fail "locked: $(cat locked/serve.err)"
fi

# Offered back: Restore, one step; Undo goes back to the file as loaded.
serve_start TERM/KEYS.MAP TERM/again
grep -q "TERM/KEYS.sav holds unsaved changes of an earlier run" TERM/again.err ||
  fail "no notice: $(cat TERM/again.err)"
serve_get /api/recovery | grep -q '"file":"KEYS.sav"' || fail "not offered: $(serve_get /api/recovery)"
# The page's notice: its module is loaded and asks the same route.
serve_get / | grep -q 'src="/recovery.js"' || fail "the page does not load the notice"
serve_get /recovery.js | grep -q "'/api/recovery'" || fail "the notice's module is not served"
serve_post /api/recovery '{"restore": "yes"}' 400
serve_post /api/recovery '{"restore": true}'
grep -q '"file":""' answer || fail "still offered: $(cat answer)"
[ ! -e TERM/KEYS.sav ] || fail "the restored recovery file is still there"
serve_get /api/history | grep -q '"undo":"restore KEYS.sav"' || fail "history: $(serve_get /api/history)"
serve_get /api/history | grep -q '"modified":true' || fail "restored but not modified"
serve_post /api/recovery '{"restore": true}' 400
serve_post /api/undo '{}'
serve_get /api/history | grep -q '"modified":false' || fail "undone but modified"
serve_post /api/redo '{}'
serve_post /api/save '{}'
serve_stop TERM
"$BUILD/setup161-tool" export TERM/KEYS.MAP | grep -q "^key 15 Normal: 31 32 " ||
  fail "the restored edit was not saved"

# Discard: the file goes, the image stays as loaded.
serve_start HUP/KEYS.MAP HUP/again
serve_post /api/recovery '{"restore": false}'
[ ! -e HUP/KEYS.sav ] || fail "the discarded recovery file is still there"
serve_get /api/history | grep -q '"modified":false' || fail "discarded but modified"
serve_stop TERM
grep -q "unsaved changes written" HUP/again.err && fail "$(cat HUP/again.err)"
cmp -s HUP/KEYS.MAP "$factory" || fail "a discard changed the setup file"
echo "ok"
