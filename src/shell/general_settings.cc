/*
 * Shows the delay time box, takes a number that starts from the value stored in the setup image,
 * and writes the answer back to the same record unless the dialog was cancelled.
 */
#include "shell/general_settings.h"

#include "image/records.h"
#include "image/settings.h"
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
  // The field position counts inside the box, whose corner is at screen column 10, row 5: column
  // 36, row 12 is screen column 45, row 16.
  const std::optional<uint8_t> v =
      delay_box(con, kDelayBox, 36, 12, setting_value(img, rec::kDelayTime));
  // An empty optional, not a 0, means cancelled, so 0 can be stored.
  if (!v) return Choice::kCancelled;
  store_setting(img, rec::kDelayTime, *v);
  return Choice::kDone;
}
