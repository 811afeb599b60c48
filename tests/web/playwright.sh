# playwright_modules BUILD: the directory holding node_modules/playwright-core
# for the browser tests and benchmarks, installed there from npm when
# missing (never into the source tree). Only the driver: the browser is the
# system's chromium.
playwright_modules() {
  local dir="$1/web-test"
  mkdir -p "$dir"
  (
    flock 9
    if [ ! -f "$dir/node_modules/playwright-core/package.json" ]; then
      npm install --prefix "$dir" --no-audit --no-fund --loglevel=error \
        playwright-core@1.66.1 >&2
    fi
  ) 9> "$dir/.lock"
  echo "$dir"
}
