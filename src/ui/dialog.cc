#include "ui/dialog.h"

void warn_beep(Console& con) {
  con.tone(515, 180);
  con.delay(180);
}

void full_window(Console& con) { con.window(1, 1, Console::kCols, Console::kRows); }

void message_line(Console& con, int row, std::string_view text, uint8_t a) {
  full_window(con);
  con.textattr(a);
  con.gotoxy(1, row);
  con.clreol();
  con.cputs(text);
}
