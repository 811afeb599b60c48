#!/usr/bin/env bash
# Setup files in git with the export as textconv driver: git diff shows the
# text form, and a renamed and moved file shows only its changed contents.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
command -v git >/dev/null || { echo "git is not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME=$work GIT_CONFIG_NOSYSTEM=1 PATH="$BUILD:$PATH" LC_ALL=C
g() { timeout 30 git "$@"; }
cd "$work"
g init -q repo
cd repo
g config user.email tester@example.invalid
g config user.name tester
echo '*.MAP diff=setup161' > .gitattributes
echo '*.bak' > .gitignore
g config diff.setup161.textconv "setup161-tool export"
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP
g add .gitattributes .gitignore SHOP.MAP
g commit -qm factory

# Key 59 sends a capital A, written with key names.
setup161-tool export SHOP.MAP > ../shop.txt
sed -i 's/^key 59 Normal: 31 .*/key 59 Normal: LShift A LShift/' ../shop.txt
setup161-tool import ../shop.txt -o SHOP.MAP
want_minus='-key 59 Normal: 31                       # a'
want_plus='+key 59 Normal: 44 31 44                 # A'
out=$(g diff)
[[ $out == *"$want_minus"* && $out == *"$want_plus"* ]] || fail "git diff printed: $out"
[ "$(echo "$out" | grep -c '^[-+][^-+]')" -eq 2 ] || fail "more than the key changed: $out"

# Renamed into a directory and changed: only the key shows.
g commit -qam capital
mkdir shops
g mv SHOP.MAP shops/STORE7.MAP
sed -i 's/^key 59 Normal: .*/key 59 Normal: B/' ../shop.txt
setup161-tool import ../shop.txt -o shops/STORE7.MAP
g add -A
g commit -qm moved
out=$(g show -M HEAD)
[[ $out == *"rename to shops/STORE7.MAP"* ]] || fail "no rename: $out"
changed=$(echo "$out" | grep '^[-+][^-+]' || true)
[ "$changed" = "${want_plus/+/-}"$'\n''+key 59 Normal: 50                       # b' ] ||
  fail "git show of the moved file printed: $out"
echo "ok"
