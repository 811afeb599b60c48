#!/usr/bin/env bash
# Builds and runs setup161 in the current directory; with no setup file of
# its own there, [Enter] at the prompt opens the shipped factory setting.
set -euo pipefail
here=$PWD
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$("$top/scripts/build.sh" --target setup161 | tail -n 1)
cd "$here"
exec "$top/$dir/setup161" "$@"
