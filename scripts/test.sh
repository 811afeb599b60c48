#!/usr/bin/env bash
# Builds and runs every test.
# Usage: scripts/test.sh [--sanitize] [--repeat N] [--jobs N]
#   --repeat N  the whole suite N times in a row, stopping at the first run
#               that fails: a test that fails now and then shows up here
#   --jobs N    tests at once (default: one per processor, as CI runs them)
set -euo pipefail
cd "$(dirname "$0")/.."
build_args=()
repeat=1
jobs=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) build_args+=(--sanitize) ;;
    --repeat | --jobs)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "scripts/test.sh: $1 takes a count" >&2; exit 2; }
      if [ "$1" = --repeat ]; then repeat=$2; else jobs=$2; fi
      shift
      ;;
    *) echo "usage: scripts/test.sh [--sanitize] [--repeat N] [--jobs N]" >&2; exit 2 ;;
  esac
  shift
done
scripts/deps.sh --test
dir=$(scripts/build.sh "${build_args[@]}" | tail -n 1)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for ((run = 1; run <= repeat; run++)); do
  started=$SECONDS
  status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=$?
  if [ "$repeat" -gt 1 ]; then
    echo "run $run of $repeat: $([ "$status" = 0 ] && echo passed || echo FAILED)" \
      "in $((SECONDS - started)) s with $jobs jobs"
  fi
  [ "$status" = 0 ] || exit "$status"
done
