#include "shell/general_settings.h"

#include "image/records.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/picture.h"

namespace {

const Picture kDelayBox{"delay time box", 59, 14, R"(
┌─────────────────────────────────────────────────────────┐
│                                                         │
│    Define the delay time between characters being sent. │
│                                                         │
│    Description :                                        │
│                                                         │
│    User can define up to 255 ms delay time              │
│    before sending next character to the PC.             │
│    This function is useful when your software           │
│    is slow in processing keyboard's data.               │
│                                                         │
│    Please enter a number (0-255):                       │
│    (ESC=Cancel)                                         │
└─────────────────────────────────────────────────────────┘
)"};

}  // namespace

Choice delay_time_dialog(Console& con, SetupImage& img) {
  con.textattr(0x70);
  draw_picture(con, 10, 5, 68, 25, kDelayBox);
  con.gotoxy(36, 12);
  int stored = slot(img, rec::kDelayTime)[2];
  int v = edit_decimal_number(con, 3, stored);
  if (v == kFieldCancelled) return Choice::kCancelled;
  if (v == kFieldEmpty) v = stored;
  store_setting(img, rec::kDelayTime, rec::kTypeDelayTime, static_cast<uint8_t>(v));
  return Choice::kDone;
}
