#!/usr/bin/env bash
# The full-screen program saves FILE with the delay time DELAY, in a tmux
# server of its own under SCRATCH (ended before this returns): what "another
# program saved the file" is in the page's editing test.
# Usage: fullscreen_save.sh BUILD_DIR FILE DELAY SCRATCH
set -euo pipefail
build=$1 file=$2 delay=$3 scratch=$4
sock="$scratch/tmux-save"
t() { tmux -S "$sock" "$@"; }
trap 't kill-server 2> /dev/null || true' EXIT
wait_for() {
  local i
  for ((i = 0; i < 200; i++)); do
    t capture-pane -p -t save | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  echo "the full-screen program did not show: $1" >&2
  t capture-pane -p -t save >&2
  return 1
}
t -f /dev/null new-session -d -x 80 -y 25 -s save \
  "export TERM=tmux-256color LANG=C.UTF-8; '$build/setup161' '$file'; echo \"exit-status=\$?\"; sleep 30"
wait_for "Enter selection function:"
t send-keys -t save 6
wait_for "Please enter a number (0-255):"
# shellcheck disable=SC2046
t send-keys -t save $(echo "$delay" | sed 's/./& /g') Enter
wait_for "Enter selection function:"
t send-keys -t save 2
wait_for "Enter file name to be saved as:"
t send-keys -t save Enter
wait_for "Enter selection function:"
t send-keys -t save 0
wait_for "exit-status=0"
