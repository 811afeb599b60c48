#include "download/connector.h"

#include "ui/dialog.h"

int download_setup1(Ctx& ctx, const uint8_t (*)[kSlotSize], int) {
  Console& con = ctx.con;
  con.window(1, 23, 80, 24);
  con.clrscr();
  con.gotoxy(3, 1);
  con.cputs("Download through the keyboard interface is not available, hit any key.");
  warn_beep(con);
  if (con.getch() == 0) con.getch();
  return 0;
}
