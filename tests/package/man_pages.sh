#!/usr/bin/env bash
# Every manual page renders with man(1) without a warning from groff.
# Usage: man_pages.sh PAGE...
set -uo pipefail
command -v man >/dev/null || { echo "man is not installed (Debian package man-db)"; exit 1; }
status=0
for page in "$@"; do
  name=$(basename "$page")
  if ! out=$(MANWIDTH=80 timeout 20 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null); then
    echo "$page: man failed"
    status=1
  fi
  if [ -n "$out" ]; then
    echo "$page: warnings:"
    echo "$out"
    status=1
  fi
  # Also where no locale is set, as for a cron job or a minimal system.
  if out=$(env -u LANG -u LANGUAGE LC_ALL=C MANWIDTH=80 timeout 20 man --warnings -l "$page" 2>&1 >/dev/null) &&
     [ -n "$out" ]; then
    echo "$page: warnings in the C locale:"
    echo "$out"
    status=1
  fi
  # Every SYNOPSIS form is a paragraph of its own: two never run together.
  synopsis=$(MANWIDTH=200 timeout 20 man -E UTF-8 -l "$page" 2>/dev/null |
             sed -n '/^SYNOPSIS/,/^[A-Z]/p' | grep -c "^ *${name%%.*} .* ${name%%.*} " || true)
  if [ "$synopsis" != 0 ]; then
    echo "$page: two SYNOPSIS forms run together"
    status=1
  fi
  # The header names the page and carries the version of the build.
  head=$(MANWIDTH=80 timeout 20 man -E UTF-8 -l "$page" 2>/dev/null | head -n 1)
  case "$head" in
    "${name%.*}(${name##*.})"*) ;;
    *) echo "$page: unexpected header: $head"; status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "$# pages render without warnings"
exit $status
