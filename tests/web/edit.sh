#!/usr/bin/env bash
# Editing in the page of `setup161-tool serve`, in the system's chromium
# (tests/web/edit_check.mjs): the sequence of tests/web/edit_sequence_expected.txt
# on the factory file -- Shift+A, s, Ctrl+C into 15 Normal, z x at Shift,
# join 24 25, move 15 to 16, undo twice, redo once, save -- then the
# refusals, two tabs, and a save by the full-screen program (in tmux) while
# the page has unsaved edits. Usage: edit.sh BUILD_DIR (exit 77: no browser
# or no tmux here).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/web/server.sh
. "$here/server.sh"
command -v tmux > /dev/null || { echo "skipped: tmux is needed"; exit 77; }
browser_test_start edit "$1"
mkdir -p "$build/test-output"

cp "$build/data/DEFAULT.MAP" "$work/DEFAULT.MAP"
cp "$work/DEFAULT.MAP" "$work/as-loaded.MAP"
start_server "$work/DEFAULT.MAP"
cat > "$work/cfg.json" << JSON
{ $(browser_fields), "origin": "${url%%/\?*}", "tool": "$tool",
  "screenshot": "$build/test-output/serve-edit-entry.png",
  "file": "$work/DEFAULT.MAP", "backup": "$work/DEFAULT.bak",
  "savedCopy": "$work/saved.MAP", "backupCopy": "$work/saved.bak",
  "build": "$build", "scratch": "$work", "fullscreenSave": "$here/fullscreen_save.sh" }
JSON
timeout 200 node "$here/edit_check.mjs" "$work/cfg.json"
stop_server

# The sequence's file, as the text form shows it, and its backup.
"$tool" export "$work/saved.MAP" -o "$work/saved.txt"
diff -u "$here/edit_sequence_expected.txt" "$work/saved.txt" ||
  { echo "FAILED: the saved file is not the expected one"; exit 1; }
echo "ok: the saved file is tests/web/edit_sequence_expected.txt"
cmp "$work/as-loaded.MAP" "$work/saved.bak" ||
  { echo "FAILED: the backup is not the file as loaded"; exit 1; }
echo "ok: the backup holds the file as loaded"
echo "screenshot of the entry: $build/test-output/serve-edit-entry.png"
