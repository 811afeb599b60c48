#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time. Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DSETUP161_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(report_fuzz import_fuzz request_fuzz edit_fuzz)
ninja -C "$dir" "${targets[@]}"
for t in "${targets[@]}"; do
  corpus="$dir/corpus/$t"
  mkdir -p "$corpus"
  # Start from the factory setting: a well-formed image to mutate (or the
  # target's own seeds). The seeds join a kept corpus too: they hold the
  # inputs of defects found before, which every run tries first.
  if [ -d "fuzz/seeds/$t" ]; then
    cp -n fuzz/seeds/"$t"/* "$corpus/"
  elif [ -z "$(ls -A "$corpus")" ]; then
    cp data/DEFAULT.MAP "$corpus/"
  fi
  echo "== $t for ${seconds}s"
  "$dir/$t" -max_total_time="$seconds" -max_len=20000 -timeout=10 -print_final_stats=1 "$corpus"
done
