#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev tmux clang libclang-rt-14-dev
      libcli11-dev libevdev-dev nlohmann-json3-dev python3 scdoc man-db bash-completion
      libudev-dev dpkg-dev lintian
      cups cups-client cups-filters poppler-utils)
pkgs+=(libcairo2-dev libpango1.0-dev fonts-dejavu-core)  # picture, legends
pkgs+=(libmicrohttpd-dev chromium)  # serve, and its page in a real browser
# The browser tests drive chromium with playwright-core from npm; a node.js of
# another origin (with its own npm) is taken as it is.
command -v npm > /dev/null || pkgs+=(nodejs npm)
pkgs+=(ansible-core openssh-server openssh-client python3-voluptuous pycodestyle yamllint)  # the Ansible collection
pkgs+=(qemu-system-x86 busybox-static cpio)  # the tests on a real kernel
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
