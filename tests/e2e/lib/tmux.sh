# Helpers for end-to-end tests that drive a real binary in tmux.
# Source it; call e2e_start BUILD_DIR first. Each test gets its own tmux
# server (socket) and scratch directory, both removed on exit.
# Waits are for what the test needs (a text on the screen, a box gone, the
# program having read its keys), each with a bound, never a fixed time.
set -euo pipefail

e2e_start() {
  BUILD=$(cd "$1" && pwd)
  E2E_DIR=$(mktemp -d /tmp/setup161-e2e-XXXXXX)
  # The socket lives in the scratch directory: no other test, nor another
  # copy of the suite on this machine, can have its name.
  E2E_SERVERS=0
  E2E_SOCK=$E2E_DIR/tmux-0
  trap e2e_cleanup EXIT
  cd "$E2E_DIR"
}

# tmux of the test's current server.
e2e_tmux() { tmux -S "$E2E_SOCK" "$@"; }

# e2e_new_server: ends the current tmux server and takes a fresh socket for
# the next e2e_run (a dying server must not be asked for the new session).
e2e_new_server() {
  e2e_tmux kill-server 2>/dev/null || true
  E2E_SERVERS=$((E2E_SERVERS + 1))
  E2E_SOCK=$E2E_DIR/tmux-$E2E_SERVERS
}

# Background processes of the test (e2e_own PID), ended at exit unless
# e2e_reaped PID says they are gone: a failing test leaves none behind.
declare -A E2E_OWNED=()
e2e_own() { E2E_OWNED[$1]=1; }
e2e_reaped() { unset "E2E_OWNED[$1]"; }

# e2e_alive PID: it runs (a process that ended but is not yet waited for does not).
e2e_alive() {
  local st
  st=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $st != Z* ]]
}

e2e_cleanup() {
  local pid i
  e2e_tmux kill-server 2>/dev/null || true
  for pid in "${!E2E_OWNED[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${!E2E_OWNED[@]}"; do
    for ((i = 0; i < 20; i++)); do e2e_alive "$pid" || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  cd /
  rm -rf "$E2E_DIR"
}

# e2e_run 'command line' : starts it in an 80x25 pane under TERM=tmux-256color
# (no back-colour erase, so coloured blanks are captured as such);
# E2E_COLS, E2E_ROWS and E2E_TERM give another size or terminal type.
# Under heavy load a tmux server now and then dies as it starts ("server
# exited unexpectedly"), before the command runs; it is started again on a
# fresh socket. The pane's shell outlives the command, so this is never the
# program under test ending.
e2e_run() {
  local try
  for try in 1 2 3; do
    if e2e_tmux -f /dev/null new-session -d -x "${E2E_COLS:-80}" -y "${E2E_ROWS:-25}" \
      -s e2e "cd '$E2E_DIR' && export TERM=${E2E_TERM:-tmux-256color} LANG=C.UTF-8; $1; echo \"exit-status=\$?\"; sleep 30"; then
      e2e_tmux set-option -t e2e status off >/dev/null
      return
    fi
    [ "$try" = 3 ] && return 1
    e2e_new_server
    sleep 0.2
  done
}

# e2e_main_menu: starts setup161 without arguments, takes the default setup
# file at the start-up prompt and waits for the main menu.
e2e_main_menu() {
  e2e_run "'$BUILD/setup161'"
  e2e_wait_for "Enter setup file name to be used :"
  e2e_keys Enter
  e2e_wait_for "SETUP MAIN MENU"
}

e2e_keys() { e2e_tmux send-keys -t e2e "$@"; }
# e2e_resize COLS ROWS: the pane (the window) takes that size.
e2e_resize() { e2e_tmux resize-window -t e2e -x "$1" -y "$2"; }
e2e_screen() { e2e_tmux capture-pane -p -t e2e; }
e2e_screen_attrs() { e2e_tmux capture-pane -p -e -t e2e; }

# e2e_keys_read [TARGET]: waits (up to 10 s) until the program in the pane
# has read every key sent to it: the terminal holds no input. What a key
# did not do can be checked after this; the next step cannot overtake it.
e2e_keys_read() {
  local tty
  tty=$(e2e_tmux display-message -p -t "${1:-e2e}" '#{pane_tty}')
  python3 - "$tty" <<'PY' || fail "the program did not read its keys"
import fcntl, os, struct, sys, termios, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
until = time.monotonic() + 10
while struct.unpack('i', fcntl.ioctl(fd, termios.FIONREAD, b'\0\0\0\0'))[0]:
    if time.monotonic() > until:
        sys.exit(1)
    time.sleep(0.02)
PY
}

# e2e_wait_for TEXT [seconds]: waits until the screen shows TEXT.
e2e_wait_for() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if e2e_screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for: $text" >&2
  e2e_screen >&2
  return 1
}

# e2e_wait_gone TEXT [seconds]: waits until the screen no longer shows TEXT.
e2e_wait_gone() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if ! e2e_screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for the screen to lose: $text" >&2
  e2e_screen >&2
  return 1
}

# e2e_row N: row N (1-based) of the screen.
e2e_row() { e2e_screen | sed -n "${1}p"; }

fail() {
  echo "FAIL: $*" >&2
  e2e_screen >&2 || true
  exit 1
}

# e2e_saved: after Enter in the save box, waits until the box is gone: the
# main menu is drawn again only once the file and its backup are in place
# (its "Enter selection function:" stays visible under the box).
e2e_saved() {
  e2e_wait_gone "Enter file name to be saved as:" 30
  e2e_wait_for "Enter selection function:"
}

# e2e_save_from_key_map: from the key map editor's menu back to the main
# menu, saves as DEFAULT.MAP and waits until it is written.
e2e_save_from_key_map() {
  e2e_keys 0
  e2e_wait_for "SETUP MAIN MENU"
  e2e_keys 2
  e2e_wait_for "Enter file name to be saved as: DEFAULT.MAP"
  e2e_keys Enter
  e2e_saved
}

# e2e_add_key_01: from the main menu, key map editor, Add, location 01 as a
# single key cap, and waits in key-press entry.
e2e_add_key_01() {
  e2e_keys 3
  e2e_wait_for "1-Edit  2-Add  3-Move"
  e2e_keys 2
  e2e_wait_for "Enter key location number:"
  e2e_keys 0 1 Enter
  e2e_wait_for "Enter another key number:"
  e2e_keys Enter
  e2e_wait_for "Mode: Direct"
}
