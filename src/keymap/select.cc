#include "keymap/select.h"

#include <algorithm>
#include <string>

#include "image/records.h"
#include "keymap/highlight.h"
#include "keymap/layout.h"
#include "ui/dialog.h"
#include "ui/fields.h"

namespace {

bool sized(int k) {
  return k == 1 || k == 2 || k == 4;
}

}  // namespace

int check_empty(const SetupImage& img, int i, int level) {
  if (i < 0 || i >= kLocations) return 0;
  const int k = slot(img, rec::key_record(0, i + 1))[rec::kKeyCapSize];
  if (!sized(k)) return 0;
  const int pos = rec::count_pos(k);
  auto has_codes = [&](int v) {
    const uint8_t* s = slot(img, rec::key_record(v, i + 1));
    return pos <= s[0] && s[pos] != 0;
  };
  if (level == kAnyLevel) {
    for (int v = 0; v < rec::kLevels; ++v) {
      if (has_codes(v)) return 1;
    }
    return 0;
  }
  if (level < 0 || level >= rec::kLevels) return 0;
  return has_codes(level) ? 1 : 0;
}

uint8_t level_com(int level) {
  if (level < 0 || level >= rec::kLevels) return 0x00;
  return rec::kLevelType[level];
}

void delete_key(Ctx& ctx, int n, int level) {
  if (!valid_location(n)) return;
  if (level != kAnyLevel && (level < 0 || level >= rec::kLevels)) return;
  SetupImage& img = ctx.img;

  // The members are copied aside before the first record changes. Only
  // locations that exist are taken, each once, and n always belongs.
  const uint8_t* s = slot(img, rec::key_record(0, n));
  const int k = s[rec::kKeyCapSize];
  uint8_t members[5];
  int count = 0;
  auto add = [&](int m) {
    if (valid_location(m) && std::find(members, members + count, m) == members + count) {
      members[count++] = static_cast<uint8_t>(m);
    }
  };
  if (sized(k)) {
    for (int i = 0; i < k; ++i) add(s[rec::kKeyMembers + i]);
  }
  add(n);

  if (level == kAnyLevel) {
    for (int v = 0; v < rec::kLevels; ++v) {
      for (int i = 0; i < count; ++i) reset_key_record(img, v, members[i]);
    }
  } else if (sized(k)) {
    static constexpr uint8_t kNoCodes[1] = {0};
    for (int i = 0; i < count; ++i) {
      const int r = rec::key_record(level, members[i]);
      store_key_record(img, r, k, slot(img, r) + rec::kKeyMembers, 0, kNoCodes);
    }
  }
  // A key cap size other than 1, 2 or 4 already counts as empty at every
  // level: a reset of one level leaves such a record as it is.
  img.modified = 1;
}

int select_key_location(Ctx& ctx, int count) {
  Console& con = ctx.con;
  KeymapState& km = ctx.km;
  con.clrscr();
  full_window(con);
  con.clrscr();
  con.puttext(1, 1, kLayoutCols, kLayoutRows, km.screen_buf1);

  static constexpr const char* kTypeName[4] = {"Single", "Single", "Dual  ", "Quad  "};
  const int last = std::min(count, kLocations);
  int j = 0;
  while (j < 4) {
    message_line(con, 23, std::string(" Key cap type: ") + kTypeName[j], attr::kScreen);
    message_line(con, 25, " Enter= Done   ESC=Cancel");
    message_line(con, 24, j == 0 ? " Enter key location number: " : " Enter another key number: ");
    const int value = get_hex_number(con);
    if (value == kFieldCancelled) return 27;
    if (value == kFieldEmpty) {
      if (j == 1 || j == 2) break;
      warn_beep(con);
      continue;
    }
    if (value < 1 || value > last) {
      warn_beep(con);
      continue;
    }
    km.key_location_buf[j] = static_cast<uint8_t>(value);
    if (j > 0 && check_relation(j + 1, km.key_location_buf)) {
      warn_beep(con);
      message_line(con, 24, "", attr::kScreen);
      message_line(con, 25, " Illegal seletion, hit any key to re-select...");
      wait_key(con);
      continue;
    }
    if (check_empty(ctx.img, value - 1, kAnyLevel)) {
      warn_beep(con);
      message_line(con, 24, "", attr::kScreen);
      message_line(con, 25, " Key is not empty, delete it ? (1 -- Yes, 0 -- No)");
      if (read_choice(con, "01") == '0') continue;
      delete_key(ctx, value, kAnyLevel);
    }
    change_display(ctx, disp::kSelected, value);
    con.gettext(1, 1, kLayoutCols, kLayoutRows, km.screen_buf1);
    ++j;
  }

  const int type = j == 1 ? 1 : j == 2 ? 2 : 4;
  if (type == 1) {
    change_display(ctx, disp::kSelected, km.key_location_buf[0]);
  } else if (type == 2) {
    change_display2(ctx, disp::kSelected, km.key_location_buf[0], km.key_location_buf[1]);
  } else {
    change_display4(ctx, disp::kSelected, km.key_location_buf);
  }
  km.key_cap_buf = static_cast<uint8_t>(type);
  return 1;
}
