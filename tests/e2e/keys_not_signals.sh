#!/usr/bin/env bash
# Ctrl+C and Ctrl+\ are keys of the full-screen program, not signals: a
# wrong key at the main menu and at "Accept it ?", captured as pressed keys
# inside key-press entry; Ctrl+Z still suspends. The keypad is digits and
# Enter under terminal types whose terminfo lacks them (tmux, screen).
. "$(dirname "$0")/lib/tmux.sh"
e2e_start "$1"
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP

# The program's process, as the pane's shell started it.
run_program() {
  rm -f pid
  e2e_run "(echo \$BASHPID > pid; exec '$BUILD/setup161' SHOP.MAP)"
  e2e_wait_for "Enter selection function:"
}

# In an interactive shell, whose job control is what Ctrl+Z needs.
e2e_run "PS1='ready> ' bash --norc --noprofile -i"
e2e_wait_for "ready>"
e2e_keys "'$BUILD/setup161' SHOP.MAP" Enter
e2e_wait_for "Enter selection function:"
e2e_keys C-c 'C-\'
e2e_keys_read
e2e_screen | grep -q "ready>" && fail "Ctrl+C or Ctrl+\\ ended the program"
e2e_wait_for "Enter selection function:"

# Ctrl+Z suspends; back in the foreground the screen comes back whole.
e2e_keys C-z
e2e_wait_for "Stopped"
e2e_wait_gone "SETUP MAIN MENU"
e2e_keys fg Enter
e2e_wait_for "SETUP MAIN MENU"
e2e_wait_for "9. Download setup to keyboard."

# Key-press entry: Ctrl+C is captured as left Ctrl and C.
e2e_add_key_01
e2e_keys C-c
e2e_wait_for "New contents :{<CTRL>c}"
e2e_keys Enter
e2e_wait_for "Accept it ?"
# At the question one prompt later it is a wrong key: the list stays.
e2e_keys C-c 'C-\'
e2e_keys_read
e2e_wait_for "Accept it ?"
e2e_screen | grep -q "ready>" && fail "Ctrl+C at Accept it ? ended the program"
e2e_keys Enter
e2e_wait_for "Enter key location number:"
e2e_keys Escape
e2e_wait_for "1-Edit  2-Add  3-Move"
e2e_keys 0
e2e_wait_for "SETUP MAIN MENU"
e2e_keys 0
e2e_wait_for "File modified, save changes?"
e2e_keys 0
e2e_wait_for "ready>"
e2e_keys 'echo "exit-status=$?"' Enter
e2e_wait_for "exit-status=0"

# The keypad under terminal types without keypad entries: keypad digits
# choose from the main menu and fill the delay field, keypad Enter accepts
# it and "Accept it ?", keypad digits give the key location; inside the
# entry the keypad keys are captured as themselves.
for term in tmux-256color screen-256color; do
  e2e_new_server
  rm -f SHOP.bak
  cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP
  E2E_TERM=$term run_program
  e2e_keys KP6
  e2e_wait_for "Please enter a number (0-255):"
  e2e_keys KP1 KP2 KP3
  e2e_wait_for "Please enter a number (0-255):123"
  e2e_keys KPEnter
  e2e_wait_for "Enter selection function:"
  e2e_keys KP3
  e2e_wait_for "1-Edit  2-Add  3-Move"
  e2e_keys KP2
  e2e_wait_for "Enter key location number:"
  e2e_keys KP0 KP1 KPEnter
  e2e_wait_for "Enter another key number:"
  e2e_keys KPEnter
  e2e_wait_for "Mode: Direct"
  # Inside the entry keypad Enter is a key of its own (109); Enter ends it.
  e2e_keys x KPEnter
  e2e_wait_for "New contents :x<Entr>"
  e2e_keys Enter
  e2e_wait_for "Accept it ?"
  e2e_keys KPEnter
  e2e_wait_for "Enter key location number:"
  e2e_keys Escape
  e2e_wait_for "1-Edit  2-Add  3-Move"
  e2e_keys KP0
  e2e_wait_for "SETUP MAIN MENU"
  e2e_keys KP2
  e2e_wait_for "Enter file name to be saved as: SHOP.MAP"
  e2e_keys KPEnter
  e2e_saved
  e2e_keys KP0
  e2e_wait_for "exit-status=0"
  # Record 651 holds 123; location 01 at Normal sends x (47) and keypad
  # Enter (109).
  "$BUILD/setup161-tool" export SHOP.MAP > shop.txt
  grep -q "^delay-time 123 ms" shop.txt || fail "$term: delay time: $(grep delay shop.txt)"
  grep -q "^key 01 Normal: 47 109" shop.txt || fail "$term: key 01: $(grep 'key 01 ' shop.txt)"
done
echo "ok"
