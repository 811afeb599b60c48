#!/usr/bin/env bash
# The page of `setup161-tool serve` in the system's chromium, headless,
# driven by playwright-core (installed into the build tree when missing):
# the factory file, and a fixture in USA that is replaced on disk by the
# same in Germany while the page is open. Screenshots land in
# BUILD/test-output/. Usage: page.sh BUILD_DIR (exit 77: no browser here).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/web/server.sh
. "$here/server.sh"
browser_test_start page "$1"
out="$build/test-output"
mkdir -p "$out"

"$tool" import "$here/fixture.txt" -o "$work/USA.MAP"
sed 's/^country USA$/country GERMANY/' "$here/fixture.txt" > "$work/de.txt"
"$tool" import "$work/de.txt" -o "$work/DE.MAP"
cp "$build/data/DEFAULT.MAP" "$work/DEFAULT.MAP"
for f in USA DE DEFAULT; do "$tool" export --format json "$work/$f.MAP" -o "$work/$f.json"; done


# run_page NAME MAP JSON-EXTRA: the page of MAP checked by page_check.mjs.
run_page() {
  local name=$1 map=$2 extra=$3
  start_server "$map"
  local origin=${url%%/\?*}
  cat > "$work/$name.json" << JSON
{ $(browser_fields "profile-$name"), "name": "$name", "origin": "$origin",
  "screenshot": "$out/serve-page-$name.png", "export": "${map%.MAP}.json", $extra }
JSON
  timeout 150 node "$here/page_check.mjs" "$work/$name.json"
  stop_server
}

cp "$work/DEFAULT.MAP" "$work/as-loaded.MAP"
run_page factory "$work/DEFAULT.MAP" '"edit": true, "tab": true, "arrows": [["15", "ArrowRight", "16"], ["24", "ArrowDown", "2A"], ["2A", "ArrowUp", "24"], ["02", "ArrowDown", "0C"]]'
# The page's edit went through the setup files' writer, with the backup.
cmp "$work/as-loaded.MAP" "$work/DEFAULT.bak" || { echo "FAILED: the backup is the file as loaded"; exit 1; }
"$tool" export "$work/DEFAULT.MAP" | grep -q '^key 15 Normal: 44 31 44 32 30 48 30 ' ||
  { echo "FAILED: the saved file holds the edit"; "$tool" export "$work/DEFAULT.MAP" | grep '^key 15'; exit 1; }
echo "ok: the saved file holds the edit and the backup the file as loaded"
cp "$work/USA.MAP" "$work/F.MAP"
cp "$work/USA.json" "$work/F.json"
run_page fixture "$work/F.MAP" "$(cat << JSON
"tab": true,
"capName": "Key 15, single: Normal asD, Shift zx",
"panel15": [["Normal", "asD", "31 32 44 33 44", "A S LShift D LShift"], ["Shift", "zx", "46 47", "Z X"],
            ["Ctrl", "", "", ""], ["Alt", "", "", ""]],
"arrows": [["0C", "ArrowRight", "03"], ["03", "ArrowLeft", "01"], ["24", "ArrowRight", "25"]],
"all": { "location": "03" },
"settings": ["200 ms", "30 ms"],
"replace": { "from": "$work/DE.MAP", "to": "$work/F.MAP", "export": "$work/DE.json" },
"letters": ["Ü", "Ö", "Ä"]
JSON
)"
echo "screenshots: $out/serve-page-factory.png $out/serve-page-fixture.png"
