#!/usr/bin/env bash
# The page's offer of a recovery file (unsaved edits that serve kept when it
# was stopped), in the system's chromium (tests/web/recovery_check.mjs):
# the notice with "Restore" and "Discard", and Restore as one step that Undo
# names. Usage: recovery.sh BUILD_DIR (exit 77: no browser).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/web/server.sh
. "$here/server.sh"
browser_test_start recovery "$1"

cp "$build/data/DEFAULT.MAP" "$work/KEYS.MAP"
{ "$tool" export "$work/KEYS.MAP"; echo "key 15 Normal: 31 32"; } > "$work/kept.txt"
"$tool" import "$work/kept.txt" -o "$work/KEYS.sav"
start_server "$work/KEYS.MAP"
cat > "$work/cfg.json" << JSON
{ $(browser_fields) }
JSON
timeout 100 node "$here/recovery_check.mjs" "$work/cfg.json"
[ ! -e "$work/KEYS.sav" ] || { echo "FAILED: the restored recovery file is still there"; exit 1; }
echo "ok: the restored recovery file is gone"
# Stopped with the restored edits unsaved, serve keeps them again.
stop_server
[ -e "$work/KEYS.sav" ] || { echo "FAILED: the unsaved restore was not kept"; exit 1; }
echo "ok: the unsaved restore went to a recovery file again"
