# What every browser test starts with, and its server: browser_test_start
# NAME BUILD_DIR sets $build, $tool, $modules and $work (removed, with the
# server, at the end) or exits 77 where no browser can run; start_server MAP
# sets $server and $url; stop_server ends it, which must be at once with
# status 0; browser_fields [PROFILE] gives the fields of the test's JSON
# settings that every browser test has. Source it with $here set to this
# folder.

browser_test_start() {
  build=$(cd "$2" && pwd)
  tool="$build/setup161-tool"
  chromium=$(command -v chromium || true)
  if [ -z "$chromium" ] || ! command -v node > /dev/null || ! command -v npm > /dev/null; then
    echo "skipped: chromium, node and npm are needed (scripts/deps.sh --test installs them)"
    exit 77
  fi
  # shellcheck source=tests/web/playwright.sh
  . "$here/playwright.sh"
  modules=$(playwright_modules "$build")
  work=$(mktemp -d "/tmp/setup161-$1-XXXXXX")
  server=""
  # Chromium's sandbox cannot run as root.
  no_sandbox=false
  [ "$(id -u)" = 0 ] && no_sandbox=true
  trap browser_test_cleanup EXIT
}

# The page, the browser and a fresh profile folder (default: profile).
browser_fields() {
  local profile="$work/${1:-profile}"
  mkdir -p "$profile"
  printf '"url": "%s", "modules": "%s", "chromium": "%s", "noSandbox": %s, "userDataDir": "%s"' \
    "$url" "$modules" "$chromium" "$no_sandbox" "$profile"
}

browser_test_cleanup() {
  if [ -n "$server" ]; then kill -KILL "$server" 2> /dev/null || true; fi
  rm -rf "$work"
}

# Starts the server on $1 and sets $server and $url.
start_server() {
  "$tool" serve "$1" > "$work/url" 2> "$work/serve.err" &
  server=$!
  for _ in $(seq 100); do
    url=$(head -n 1 "$work/url")
    [ -n "$url" ] && return 0
    sleep 0.1
  done
  echo "the server printed no address:"; cat "$work/serve.err"; return 1
}

# Ends the server with SIGTERM; it must end at once with status 0.
stop_server() {
  kill -TERM "$server"
  local st=0
  timeout 10 tail --pid="$server" -f /dev/null || { echo "the server did not end"; return 1; }
  wait "$server" || st=$?
  server=""
  [ "$st" = 0 ] || { echo "the server ended with status $st"; return 1; }
}

