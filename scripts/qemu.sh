#!/usr/bin/env bash
# Builds and runs the real-kernel tests: the programs in a virtual PC under
# QEMU with Debian's kernel (docs/qemu.md). The same test runs in
# scripts/test.sh as the ctest test `qemu`.
# Usage: scripts/qemu.sh [--only console,vt_capture,...] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
dir=$(scripts/build.sh | tail -n 1)
exec python3 tests/qemu/harness.py --build "$dir" "$@"
