#!/usr/bin/env bash
# Verify in the page of `setup161-tool serve`, in the system's chromium
# driven by playwright-core: a typing keyboard presses the keys of a fixture
# as the keyboard plays them. Usage: verify.sh BUILD_DIR (exit 77: no browser).
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/setup161-tool"
chromium=$(command -v chromium || true)
if [ -z "$chromium" ] || ! command -v node > /dev/null || ! command -v npm > /dev/null; then
  echo "skipped: chromium, node and npm are needed (scripts/deps.sh --test installs them)"
  exit 77
fi
# shellcheck source=tests/web/playwright.sh
. "$here/playwright.sh"
modules=$(playwright_modules "$build")

work=$(mktemp -d /tmp/setup161-verify-XXXXXX)
server=""
cleanup() {
  if [ -n "$server" ]; then kill -KILL "$server" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=tests/web/server.sh
. "$here/server.sh"

"$tool" import "$here/verify_fixture.txt" -o "$work/V.MAP"
no_sandbox=false
[ "$(id -u)" = 0 ] && no_sandbox=true
start_server "$work/V.MAP"
mkdir -p "$work/profile" "$work/downloads"
cat > "$work/cfg.json" << JSON
{ "url": "$url", "modules": "$modules", "chromium": "$chromium", "noSandbox": $no_sandbox,
  "userDataDir": "$work/profile", "downloads": "$work/downloads" }
JSON
timeout 150 node "$here/verify_check.mjs" "$work/cfg.json"
stop_server
