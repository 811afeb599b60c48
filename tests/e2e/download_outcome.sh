#!/usr/bin/env bash
# A download from the command line says how it ended: status 0 and
# "download successful: ..." only when the keyboard took the image, 3 when
# it was cancelled, 4 when it failed, the line on standard output after the
# screen is gone. From the main menu, a download that would end the program
# asks the exit question first when the image is modified.
. "$(dirname "$0")/lib/tmux.sh"
. "$(dirname "$0")/lib/kbsim.sh"
e2e_start "$1"
cp "$BUILD/data/DEFAULT.MAP" SHOP.MAP

# run_download 'ENV' 'ARGS': the program in the pane, whose last line
# before the exit status is then what it printed once the screen was gone.
run_download() {
  e2e_new_server
  e2e_run "$1 '$BUILD/setup161' $2"
}
expect_line() {
  local got
  got=$(e2e_tmux capture-pane -p -J -t e2e | grep -B1 "^exit-status=" | head -n 1)
  [ "$got" = "$1" ] || fail "printed '$got', not '$1'"
}

kbsim_start kb --out got.map --expect SHOP.MAP
run_download "SETUP161_COM1=${KB_DEV[kb]}" "SHOP.MAP /d:1"
e2e_wait_for "exit-status=0" 20
expect_line "download successful: SHOP.MAP to COM1"
kbsim_wait kb
[ "$KB_STATUS" = 0 ] || fail "kbsim: $(cat kb.out kb.err)"

# Taken, but not every step confirmed: the screens are the usual ones, the
# line says what the keyboard did not confirm.
kbsim_start kb --out got1.map --error-at end
run_download "SETUP161_COM1=${KB_DEV[kb]}" "SHOP.MAP /d:1"
e2e_wait_for "exit-status=0" 20
expect_line "download successful: SHOP.MAP to COM1, but the keyboard refused the end frame"
kbsim_wait kb
kbsim_start kb --connector --out got1c.map --bad-verdict 657
run_download "SETUP161_KBD=${KB_DEV[kb]}" "SHOP.MAP /d:3"
e2e_wait_for "Hit '1' to download another keyboard, [Esc] to exit." 30
e2e_keys Escape
e2e_wait_for "exit-status=0" 10
expect_line "download successful: SHOP.MAP to keyboard connector, but the keyboard refused record 657, refused the end frame"
kbsim_wait kb

# The keyboard refuses a record; '0' at the error prompt gives up.
kbsim_start kb --out got2.map --error-at 5
run_download "SETUP161_COM2=${KB_DEV[kb]}" "SHOP.MAP /d:2"
e2e_wait_for "communication error,"
e2e_keys 0
e2e_wait_for "exit-status=4"
expect_line "download failed: SHOP.MAP to COM2: the keyboard did not take the image"
kbsim_wait kb

# The port cannot be opened.
run_download "SETUP161_COM1=/nonexistent/tty" "SHOP.MAP /d:1"
e2e_wait_for "communication error,"
[[ "$(e2e_row 25)" == "cannot open /nonexistent/tty: No such file or directory"* ]] ||
  fail "row 25: $(e2e_row 25)"
e2e_keys 0
e2e_wait_for "exit-status=4"
expect_line "download failed: SHOP.MAP to COM1: cannot open /nonexistent/tty: No such file or directory"
# ... also for COM2, which never was the port in use.
run_download "SETUP161_COM2=/nonexistent/tty2" "SHOP.MAP /d:2"
e2e_wait_for "communication error,"
e2e_keys 0
e2e_wait_for "exit-status=4"
expect_line "download failed: SHOP.MAP to COM2: cannot open /nonexistent/tty2: No such file or directory"

# Esc at the port choice of "/d:".
run_download "" "SHOP.MAP /d:"
e2e_wait_for "(0=COM1, 1=COM2, 2=Keyboard Interface, Esc=Cancel)"
e2e_keys Escape
e2e_wait_for "exit-status=3"
expect_line "download cancelled: SHOP.MAP was not sent"

# From the main menu with an unsaved edit: after "download successful!"
# the exit question. Esc stays in the program with the edit; '1' saves and
# ends it.
menu_download() {
  kbsim_start kb --out "$1"
  e2e_new_server
  e2e_run "SETUP161_COM1=${KB_DEV[kb]} '$BUILD/setup161' SHOP.MAP"
  e2e_wait_for "Enter selection function:"
  e2e_keys 6
  e2e_wait_for "Please enter a number (0-255):"
  e2e_keys 1 2 3 Enter
  e2e_wait_for "Enter selection function:"
  e2e_keys 9
  e2e_wait_for "(0=COM1, 1=COM2, 2=Keyboard Interface, Esc=Cancel)"
  e2e_keys 0
  e2e_wait_for "File modified, save changes? (0 --> no, 1 --> yes)" 20
  e2e_wait_for "download successful!"
  kbsim_wait kb
  [ "$KB_STATUS" = 0 ] || fail "kbsim: $(cat kb.out kb.err)"
}
menu_download got3.map
e2e_keys Escape
e2e_wait_for "SETUP MAIN MENU"
e2e_wait_for "Enter selection function:"
e2e_keys 0
e2e_wait_for "File modified, save changes? (0 --> no, 1 --> yes)"
e2e_keys 0
e2e_wait_for "exit-status=0"
cmp -s SHOP.MAP "$BUILD/data/DEFAULT.MAP" || fail "'0' saved the file"

menu_download got4.map
e2e_keys 1
e2e_wait_for "Enter file name to be saved as: SHOP.MAP"
e2e_keys Enter
e2e_wait_for "exit-status=0"
# The download ended the run: it says so as "/d:" does.
expect_line "download successful: SHOP.MAP to COM1"
"$BUILD/setup161-tool" export SHOP.MAP | grep -q "^delay-time 123 ms" || fail "the edit was not saved"
cmp -s got4.map SHOP.MAP || fail "the keyboard does not hold what was saved"
echo "ok"
