#!/usr/bin/env bash
# setup161-tool serve on the factory file with its page open in headless
# chromium: the time from the page's request to the keyboard drawn, and the
# server's resident memory. Usage: bench/serve_bench.sh [BUILD_DIR [SCRIPT]]
# (SCRIPT: another page benchmark of bench/ on the same server set-up)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
. "$src/tests/web/playwright.sh"
modules=$(playwright_modules "$build")
work=$(mktemp -d /tmp/setup161-serve-bench-XXXXXX)
server=""
cleanup() {
  if [ -n "$server" ]; then kill -TERM "$server" 2> /dev/null || true; wait "$server" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp "$build/data/DEFAULT.MAP" "$work/DEFAULT.MAP"
"$build/setup161-tool" serve "$work/DEFAULT.MAP" > "$work/url" 2> "$work/err" &
server=$!
for _ in $(seq 100); do
  url=$(head -n 1 "$work/url")
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { cat "$work/err"; exit 1; }
no_sandbox=false
[ "$(id -u)" = 0 ] && no_sandbox=true
cat > "$work/cfg.json" << JSON
{ "url": "$url", "origin": "${url%%/\?*}", "modules": "$modules", "pid": $server,
  "chromium": "$(command -v chromium)", "noSandbox": $no_sandbox, "userDataDir": "$work/profile" }
JSON
timeout 120 node "$src/bench/${2:-serve_bench.mjs}" "$work/cfg.json"
