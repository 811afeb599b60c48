/*
 * Draws the two-row status window of a transfer and the messages on the bottom row, and reads the
 * keys that answer them. status_window leaves its window active, so later cursor positions count
 * from row 23. bottom_line puts the caller's window back, while retry_prompt ends with the full
 * window set.
 */
#include "download/download_screen.h"

#include "ui/dialog.h"

void status_window(Console& con) {
  con.window(1, 23, 80, 24);
  con.clrscr();
}

void status_text(Console& con, const char* text) {
  status_window(con);
  con.gotoxy(3, 1);
  con.cputs(text);
}

void show_record_number(Console& con, int record) {
  status_text(con, kInCommunication);
  con.gotoxy(3, 2);
  con.cprintf("%d", record + 1);
}

int read_choice(Console& con) {
  int c = con.getch();
  // A 0 announces a second code; reading it here keeps it from being taken for the next key.
  if (c == 0) {
    con.getch();
    return -1;
  }
  return c;
}

void wait_any_key(Console& con) {
  read_choice(con);
}

void bottom_line(Console& con, const std::string& text) {
  const uint8_t a = con.textattr();
  const int wl = con.win_left(), wt = con.win_top(), wr = con.win_right(), wb = con.win_bottom();
  const int x = con.wherex(), y = con.wherey();
  if (text.empty()) {
    full_window(con);
    con.gotoxy(1, Console::kRows);
    con.clreol();
  } else {
    message_line(con, Console::kRows, fit_message(text));
  }
  // The window goes back before the cursor, because x and y count within it.
  con.window(wl, wt, wr, wb);
  con.gotoxy(x, y);
  con.textattr(a);
}

void show_line_error(Console& con, const std::string& reason) {
  bottom_line(con, reason);
  warn_beep(con);
}

void wait_key_saying(Console& con, const std::string& what, const std::string& after) {
  const std::string key = "press a key to continue";
  // Leaves one column of the row free, and 2 for the "; ".
  const size_t room = Console::kCols - 1 - key.size() - 2;
  bottom_line(con, (what.size() > room ? what.substr(0, room) : what) + "; " + key);
  con.present();
  wait_any_key(con);
  bottom_line(con, after);
}

namespace {

void clear_line_error(Console& con) {
  full_window(con);
  con.gotoxy(1, Console::kRows);
  con.clreol();
}

}  // namespace

bool retry_prompt(Console& con) {
  status_window(con);
  con.gotoxy(3, 1);
  con.cputs("communication error,");
  con.gotoxy(3, 2);
  con.cputs("type '1' to retry, '0' to cancel");
  int c;
  do {
    c = read_choice(con);
  } while (c != '1' && c != '0');
  clear_line_error(con);
  return c == '1';
}
