/*
 * Runs two dialogs that differ only in their box, cursor position, record and type byte. Each
 * public function hands those to one shared routine, which paints the box, reads a decimal number
 * starting from the stored value and writes the answer through store_setting. The result goes into
 * the working image held by ctx, and no file is written here, so a new value reaches the disk only
 * with a later save.
 */
#include "image/general_settings.h"

#include "image/records.h"
#include "ui/dialog.h"
#include "ui/fields.h"
#include "ui/picture.h"

namespace {

// 59 and 14 are the columns and rows of the box as drawn; the line breaks just inside the raw
// string's parentheses are not counted as rows.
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

const Picture kNullDelayBox{"Null Code delay box", 59, 17, R"(
┌─────────────────────────────────────────────────────────┐
│                                                         │
│    Set the delay time of Null Code.                     │
│                                                         │
│    Description :                                        │
│                                                         │
│    User can use a Null Code to delay the sending        │
│    of next key code(s) within a key.                    │
│    For example, if you define a key to send the         │
│    following key codes:                                 │
│    'A', NULL, 'B', 'C' --> the sending of 'B' will      │
│    delayed, while 'C' will not be.                      │
│    Note: A Null code counts as a key code too.          │
│                                                         │
│    Please type a number (0-255):                        │
│    (ESC=Cancel)                                         │
└─────────────────────────────────────────────────────────┘
)"};

// Both dialogs: a box, a decimal field with the stored value, and the store.
int delay_dialog(Ctx& ctx, const Picture& box, int x, int y, int record, uint8_t type) {
  Console& con = ctx.con;
  con.textattr(0x70);
  draw_picture(con, 10, 5, 68, 25, box);
  con.gotoxy(x, y);
  // Byte 2 is the value: byte 0 of a settings record is its length and byte 1 its type.
  int stored = slot(ctx.img, record)[2];
  int v = get_decimal_number_1(con, 3, stored);
  if (v == kFieldCancelled) return 27;
  // An empty field keeps the old value. Storing it again makes store_setting find no difference,
  // so modified is not set by it.
  if (v == kFieldEmpty) v = stored;
  store_setting(ctx.img, record, type, static_cast<uint8_t>(v));
  return 1;
}

}  // namespace

int setup_delay_time(Ctx& ctx) {
  // With the border as row and column 1, the prompt is on row 12 and column 36 is the cell right
  // after its colon. Rewording the box means moving these numbers too.
  return delay_dialog(ctx, kDelayBox, 36, 12, rec::kDelayTime, rec::kTypeDelayTime);
}

int setup_extra_delay(Ctx& ctx) {
  return delay_dialog(ctx, kNullDelayBox, 37, 15, rec::kNullDelay, rec::kTypeNullDelay);
}
