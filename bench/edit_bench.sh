#!/usr/bin/env bash
# Editing in the page of setup161-tool serve on the factory file, in
# headless chromium: an edit's round trip and undo against a long history
# (bench/edit_bench.mjs). Usage: bench/edit_bench.sh [BUILD_DIR]
exec bash "$(dirname "$0")/serve_bench.sh" "${1:-}" edit_bench.mjs
