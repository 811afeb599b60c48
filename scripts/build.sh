#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [--sanitize] [--target NAME]...
# (the build dir on stdout's last line). Without --target it builds everything.
set -euo pipefail
cd "$(dirname "$0")/.."
"$PWD/scripts/deps.sh"
dir=build
flags=(-DSETUP161_WERROR=ON)
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) dir=build-asan; flags+=(-DSETUP161_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    --target) targets+=(--target "$2"); shift ;;
    *) echo "usage: scripts/build.sh [--sanitize] [--target NAME]..." >&2; exit 2 ;;
  esac
  shift
done
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${targets[@]}" >&2
echo "$dir"
