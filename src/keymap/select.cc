/*
 * Builds a key cap from typed location numbers. Each number passes a range check, a geometry check
 * against those already accepted, and a question if it holds codes; a refusal at any stage asks
 * again for the same place. Accepted locations are painted one by one and saved in the shared
 * picture, then the finished key cap is painted as a whole.
 */
#include "keymap/select.h"

#include <algorithm>
#include <string>

#include "image/records.h"
#include "keymap/highlight.h"
#include "keymap/key_records.h"
#include "keymap/layout.h"
#include "ui/dialog.h"
#include "ui/fields.h"

std::optional<KeyCap> choose_key_cap(Console& con, SetupImage& img, EditHistory& history,
                                     KeymapState& km, int count) {
  KeyCap cap;
  con.clrscr();
  full_window(con);
  con.clrscr();
  con.puttext(1, 1, kLayoutCols, kLayoutRows, km.drawn_picture);

  static constexpr const char* kTypeName[4] = {"Single", "Single", "Dual  ", "Quad  "};
  const int last = std::min(count, kLocations);
  // Number of accepted locations, and the index of the next.
  int j = 0;
  while (j < 4) {
    message_line(con, 23, std::string(" Key cap type: ") + kTypeName[j], attr::kScreen);
    message_line(con, 25, " Enter= Done   ESC=Cancel");
    message_line(con, 24, j == 0 ? " Enter key location number: " : " Enter another key number: ");
    const NumberEntry typed = read_hex_number(con);
    if (typed.kind == NumberEntry::Kind::kCancelled) return std::nullopt;
    if (typed.kind == NumberEntry::Kind::kEmpty) {
      // Enter finishes one or two locations; three make no key cap, so a fourth is required.
      if (j == 1 || j == 2) break;
      warn_beep(con);
      continue;
    }
    const int value = typed.value;
    if (value < 1 || value > last) {
      warn_beep(con);
      continue;
    }
    // Stored before the test, which reads j + 1 entries; a refused value is overwritten by the
    // next try.
    cap.members[j] = static_cast<uint8_t>(value);
    if (j > 0 && !can_share_key_cap(j + 1, cap.members)) {
      warn_beep(con);
      message_line(con, 24, "", attr::kScreen);
      message_line(con, 25, " Illegal seletion, hit any key to re-select...");
      wait_key(con);
      continue;
    }
    if (has_codes(img, Location(value), kAnyLevel)) {
      warn_beep(con);
      message_line(con, 24, "", attr::kScreen);
      message_line(con, 25, " Key is not empty, delete it ? (1 -- Yes, 0 -- No)");
      if (read_choice(con, "01") == '0') continue;
      // Applied now, so a later Esc does not undo it.
      history.apply(img, delete_label(value, kAnyLevel),
                    [value](SetupImage& i) { return delete_key(i, value, kAnyLevel); });
    }
    paint_location(con, disp::kSelected, value);
    con.gettext(1, 1, kLayoutCols, kLayoutRows, km.drawn_picture);
    ++j;
  }

  const int type = j == 1 ? 1 : j == 2 ? 2 : 4;
  if (type == 1) {
    paint_location(con, disp::kSelected, cap.members[0]);
  } else if (type == 2) {
    paint_dual(con, disp::kSelected, cap.members[0], cap.members[1]);
  } else {
    paint_quad(con, disp::kSelected, cap.members);
  }
  // The size is set last; the final painting is not copied into drawn_picture.
  cap.size = static_cast<uint8_t>(type);
  return cap;
}
