#!/usr/bin/env bash
# setup161-tool loads cairo and Pango (its drawing module) only for the
# commands that draw, and says so when the module is missing; the web
# server's libraries only for serve.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
tool="$BUILD/setup161-tool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
factory="$BUILD/data/DEFAULT.MAP"

# Every library the dynamic loader opens, the program's own and dlopen()'s.
loaded() {
  rm -f ld.*
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" timeout 20 "$tool" "$@" >/dev/null 2>&1 || true
  cat ld.* | sed -n 's/.*file=\([^ ]*\).*/\1/p' | sort -u
}

for args in "--version" "check $factory" "export $factory" "report $factory" "diff $factory $factory" \
  "download --help" "ports --json"; do
  # shellcheck disable=SC2086
  libs=$(loaded $args)
  [ -n "$libs" ] || fail "$args: LD_DEBUG showed no libraries"
  drawing=$(grep -E 'libcairo|libpango|libX11|drawing\.so' <<<"$libs" || true)
  [ -z "$drawing" ] || fail "$args loads the drawing libraries: $drawing"
  http=$(grep -E 'libmicrohttpd|libgnutls' <<<"$libs" || true)
  [ -z "$http" ] || fail "$args loads the web server's libraries: $http"
done
libs=$(loaded picture "$factory" -o f.svg)
grep -q 'drawing\.so' <<<"$libs" || fail "picture did not load the drawing module: $libs"
grep -q 'libcairo' <<<"$libs" || fail "picture did not load cairo: $libs"
grep -q 'class="key"' f.svg || fail "picture wrote no key caps"

# The program without its module: the commands that draw fail with the
# module's name, the others work.
mkdir bin
cp "$tool" bin/
for args in "picture $factory -o x.png" "legends $factory -o x.pdf" "report --pdf $factory -o x.pdf"; do
  set +e
  # shellcheck disable=SC2086
  err=$(timeout 20 bin/setup161-tool $args 2>&1)
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "$args without the module exited $status: $err"
  [[ "$err" == "setup161-tool: cannot draw: the drawing module $work/lib/"*"setup161/drawing.so is missing (the package setup161 installs it)" ]] ||
    fail "$args without the module said: $err"
  [ ! -e x.png ] && [ ! -e x.pdf ] || fail "$args without the module wrote a file"
done
timeout 20 bin/setup161-tool report "$factory" >/dev/null || fail "report without the module"

# A module of another build is refused, not called.
mkdir -p bin/lib/setup161
printf 'extern "C" int setup161_drawing_module() { return 0; }\n' >other.cc
if g++ -shared -fPIC -o bin/lib/setup161/drawing.so other.cc 2>/dev/null; then
  set +e
  err=$(timeout 20 bin/setup161-tool picture "$factory" -o x.svg 2>&1)
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "a foreign module: exited $status: $err"
  [[ "$err" == *"belongs to another build of setup161-tool"* ]] || fail "a foreign module: $err"
fi
echo "ok"
