#!/usr/bin/env bash
# Installs the Debian packages that are missing. Usage: scripts/deps.sh [--test]
# Without --test only what the build needs (scripts/build.sh, scripts/run.sh);
# with it also what the tests and the fuzz targets use (scripts/test.sh).
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config dpkg-dev python3 libgtest-dev)
pkgs+=(libncurses-dev libcli11-dev libevdev-dev nlohmann-json3-dev libudev-dev)
pkgs+=(scdoc)  # the manual pages
pkgs+=(libcairo2-dev libpango1.0-dev fonts-dejavu-core)  # picture, legends
pkgs+=(libmicrohttpd-dev)  # serve
if [ "${1:-}" = "--test" ]; then
  pkgs+=(tmux clang libclang-rt-14-dev man-db bash-completion lintian)
  pkgs+=(cups cups-client cups-filters poppler-utils)  # printing
  pkgs+=(ansible-core openssh-server openssh-client python3-voluptuous pycodestyle yamllint)  # the Ansible collection
  pkgs+=(python3-pytest python3-pytest-xdist python3-pytest-forked)  # its unit tests, as ansible-test runs them
  pkgs+=(qemu-system-x86 busybox-static cpio)  # the tests on a real kernel
  pkgs+=(xvfb xdotool x11-xkb-utils xterm sakura)  # key-press entry in real X terminals
  # The page of serve in a real browser: chromium driven by playwright-core
  # from npm; a node.js of another origin (with its own npm) is taken as it is.
  pkgs+=(chromium)
  command -v npm > /dev/null || pkgs+=(nodejs npm)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
