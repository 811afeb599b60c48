#!/usr/bin/env bash
# Verify in the page of `setup161-tool serve`, in the system's chromium
# driven by playwright-core: a typing keyboard presses the keys of a fixture
# as the keyboard plays them. Usage: verify.sh BUILD_DIR (exit 77: no browser).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/web/server.sh
. "$here/server.sh"
browser_test_start verify "$1"

"$tool" import "$here/verify_fixture.txt" -o "$work/V.MAP"
start_server "$work/V.MAP"
mkdir -p "$work/downloads"
cat > "$work/cfg.json" << JSON
{ $(browser_fields), "downloads": "$work/downloads" }
JSON
timeout 150 node "$here/verify_check.mjs" "$work/cfg.json"
stop_server
