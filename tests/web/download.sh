#!/usr/bin/env bash
# The download into keyboards in the page of `setup161-tool serve`, in the
# system's chromium driven by playwright-core, against four kbsim keyboards
# on pseudo-terminals (see download_check.mjs). Usage: download.sh BUILD_DIR
# (exit 77: no browser here).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/web/server.sh
. "$here/server.sh"
browser_test_start download "$1"
out="$build/test-output"
mkdir -p "$out"

keyboards=()
# Ends the keyboards that are left, then what every browser test ends.
download_cleanup() {
  local pid
  # TERM: timeout passes it on to its kbsim.
  for pid in "${keyboards[@]}"; do kill -TERM "$pid" 2> /dev/null || true; done
  browser_test_cleanup
}
trap download_cleanup EXIT

# keyboard NAME ARGS...: a kbsim with ARGS, bounded in time; sets $device.
keyboard() {
  local name=$1
  shift
  timeout 150 "$build/kbsim" --idle-ms 120000 --out "$work/got-$name.map" "$@" \
    > "$work/kb-$name.out" 2> "$work/kb-$name.err" &
  keyboards+=($!)
  device=""
  for _ in $(seq 100); do
    device=$(head -n 1 "$work/kb-$name.out" 2> /dev/null || true)
    [ -n "$device" ] && return 0
    sleep 0.1
  done
  echo "kbsim $name printed no device"; exit 1
}

cp "$build/data/DEFAULT.MAP" "$work/SHOP.MAP"
keyboard a --baud 57600 --expect "$work/SHOP.MAP"; a=$device
keyboard b --baud 57600 --error-at 300; b=$device
keyboard c --baud 19200; c=$device
keyboard d --baud 19200; d=$device
keyboard e --baud 115200; e=$device
keyboard f; f=$device
cp "$work/SHOP.MAP" "$work/as-served.MAP"

start_server "$work/SHOP.MAP"
cat > "$work/cfg.json" << JSON
{ $(browser_fields), "screenshot": "$out/serve-download.png",
  "ports": $("$tool" ports --json), "a": "$a", "b": "$b", "c": "$c", "d": "$d", "e": "$e", "f": "$f", "missing": "$work/no-such-port" }
JSON
timeout 200 node "$here/download_check.mjs" "$work/cfg.json"
cmp "$work/got-a.map" "$work/SHOP.MAP" ||
  { echo "FAILED: the loaded keyboard got another image"; cat "$work/kb-a.out"; exit 1; }
echo "ok: got.map of the loaded keyboard is the file"
"$tool" export "$work/got-e.map" | grep -qE '^key 15 Normal: 40( |$)' ||
  { echo "FAILED: the keyboard got the edit on screen"; exit 1; }
cmp -s "$work/SHOP.MAP" "$work/as-served.MAP" || { echo "FAILED: the file on disk changed"; exit 1; }
echo "ok: the keyboard got the image on screen, the file on disk is as it was"
[ ! -e "$work/got-f.map" ] || { echo "FAILED: a keyboard got records of a refused download"; exit 1; }
stop_server
echo "screenshot: $out/serve-download.png"
