#include "ui/dialog.h"

void warn_beep(Console& con) {
  con.tone(515, 180);
  con.delay(180);
}

int read_key(Console& con) {
  int c = con.getch();
  if (c == 0) return kExtendedKey | con.getch();
  return c;
}

void wait_key(Console& con) {
  read_key(con);
}

int read_choice(Console& con, std::string_view choices) {
  for (;;) {
    int c = read_key(con);
    if (c < kExtendedKey && choices.find(static_cast<char>(c)) != std::string_view::npos) return c;
    warn_beep(con);
  }
}

void full_window(Console& con) {
  con.window(1, 1, Console::kCols, Console::kRows);
}

void message_line(Console& con, int row, std::string_view text, uint8_t a) {
  full_window(con);
  con.textattr(a);
  con.gotoxy(1, row);
  con.clreol();
  con.cputs(text);
}
