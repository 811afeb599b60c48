#include "keycodes/render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "image/records.h"
#include "image/settings.h"
#include "keycodes/legends.h"
#include "ui/dialog.h"

namespace {

// What an unknown key code, or a list that a damaged record cuts short,
// shows as.
constexpr std::string_view kUnknown = "<ERR>";

// Ends a contents line cut at the edge of the screen: » in the PC set.
constexpr char kCutMark = '\xAF';

// Appends to a zero-terminated text of at most kContentsMax bytes; what
// does not fit is dropped.
class Text {
 public:
  explicit Text(char* buf) : buf_(buf) { buf_[0] = 0; }
  void add(std::string_view s) {
    size_t n = std::min(s.size(), static_cast<size_t>(kContentsMax - 1 - len_));
    if (n == 0) return;
    std::memcpy(buf_ + len_, s.data(), n);
    len_ += static_cast<int>(n);
    buf_[len_] = 0;
  }
  void add(char c) { add(std::string_view(&c, 1)); }
  void set(std::string_view s) {
    len_ = 0;
    buf_[0] = 0;
    add(s);
  }

 private:
  char* buf_;
  int len_ = 0;
};

using keycode::is_alt;
using keycode::is_ctrl;
using keycode::is_shift;

}  // namespace

void contents_text(const SetupImage& img, int record, int start_code, uint8_t country,
                   char* contents) {
  Text out(contents);
  if (record < 0 || record > rec::kScratch || start_code < 1 || start_code > rec::kMaxLength)
    return;
  const uint8_t* s = slot(img, record);
  // The scratch slot keeps its count in byte 0, so only the slot bounds it;
  // any other list ends with its record.
  const int end = start_code == 1 ? rec::kMaxLength : std::min<int>(s[0], rec::kMaxLength);
  if (start_code - 1 > end) return;
  const int c = s[start_code - 1];
  if (c == 0) return;
  const int n = std::min(c, end - start_code + 1);
  const bool cut = n < c;
  const uint8_t* codes = s + start_code;

  if (n > 0 && codes[0] == keycode::kHexMarker) {
    if (c == 1) {
      out.add("<Empty>");
      return;
    }
    out.add("(hex)");
    for (int i = 1; i < n; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x ", codes[i]);
      out.add(hex);
    }
    if (cut) out.add(kUnknown);
    return;
  }

  bool shift = false, ctrl = false, alt = false, shift_group = false;
  for (int i = 0; i < n; ++i) {
    const uint8_t x = codes[i];
    if (is_shift(x)) {
      shift = !shift;
      if (shift) {
        shift_group = false;
      } else if (shift_group) {
        out.add('}');
        shift_group = false;
      }
      continue;
    }
    if (is_alt(x) || is_ctrl(x)) {
      bool& held = is_alt(x) ? alt : ctrl;
      held = !held;
      if (!held) {
        out.add('}');
        continue;
      }
      out.add('{');
    }
    std::string_view legend = legend_of(x, country);
    const bool name = x > keycode::kLast || legend_text(kPcLegends[x]).size() > 2;
    if (x > keycode::kLast) legend = kUnknown;
    if (name) {
      if (shift && !shift_group) {
        out.add("{<SHFT>");
        shift_group = true;
      }
      out.add(legend);
    } else if (legend.size() >= 2) {
      out.add(legend[shift ? 1 : 0]);
    }
  }
  if (shift && shift_group) out.add('}');
  if (ctrl) out.add('}');
  if (alt) out.add('}');
  if (cut) out.add(kUnknown);

  if (c == 1 && n == 1) {
    if (is_shift(codes[0])) out.set(" <SHFT>");
    if (is_alt(codes[0])) out.set(" <ALT>");
    if (is_ctrl(codes[0])) out.set(" <CTRL>");
  }
}

uint8_t country_type(const SetupImage& img) {
  return setting_value(img, rec::kCountry);
}

KeyCap show_contents_line(Console& con, const SetupImage& img, int level, int loc, int row,
                          const char* desc) {
  con.textattr(attr::kContents);
  con.gotoxy(1, row);
  con.clreol();
  if (loc < 1 || loc > kLocations || level < 0 || level >= rec::kLevels) {
    return KeyCap{1, {static_cast<uint8_t>(loc)}};
  }

  const int r = rec::key_record(level, loc);
  const KeyRecordView key(slot(img, r));
  const int size = key.cap_size();

  char text[kContentsMax];
  if (size < 1 || !key.holds_count(size)) {
    std::snprintf(text, sizeof text, "%s", kUnknown.data());
  } else if (key.count(size) == 0) {
    std::snprintf(text, sizeof text, "<Empty>");
  } else {
    contents_text(img, r, KeyRecordView::first_code(size), country_type(img), text);
  }
  // The line keeps to its own row, the rows below belong to prompts: a
  // rendering that does not fit is cut, and the last column says so. The
  // last cell of the screen is never written, as that would scroll it.
  std::string line = std::string(desc) + " :" + text;
  const size_t room = row < Console::kRows ? Console::kCols : Console::kCols - 1;
  if (line.size() > room) {
    line.resize(room - 1);
    line += kCutMark;
  }
  con.cputs(line);
  return key_cap_at(img, level, loc);
}
