/*
 * Turns what the console's getch returns into typed keys. A 0 announces a named key, whose scan
 * code follows in a second getch; other values are characters, mapped to Unicode. Both collect in
 * a buffer, and what exceeds the caller's cap stays there for the next call.
 */
#include "platform/scan_console.h"

#include <linux/input-event-codes.h>

#include <algorithm>

#include "platform/charset.h"

namespace {

int keycode_for_scan(int sc) {
  // Both ranges are contiguous: F3 is F1 + 2 and gives KEY_F1 + 2. F11 and F12 lie apart in
  // Linux's numbering.
  if (sc >= scan::F1 && sc <= scan::F10) return KEY_F1 + (sc - scan::F1);
  switch (sc) {
    case scan::F11:
      return KEY_F11;
    case scan::F12:
      return KEY_F12;
    case scan::Home:
      return KEY_HOME;
    case scan::Up:
      return KEY_UP;
    case scan::PgUp:
      return KEY_PAGEUP;
    case scan::Left:
      return KEY_LEFT;
    case scan::Right:
      return KEY_RIGHT;
    case scan::End:
      return KEY_END;
    case scan::Down:
      return KEY_DOWN;
    case scan::PgDn:
      return KEY_PAGEDOWN;
    case scan::Ins:
      return KEY_INSERT;
    case scan::Del:
      return KEY_DELETE;
    default:
      return 0;
  }
}

}  // namespace

int ConsoleKeySource::poll_typed(TypedKey* out, int cap, int /*timeout_ms*/) {
  // A scan code without a key code adds nothing, so the loop waits for another key.
  while (buf_.empty()) {
    int c = con_.getch();
    if (c == 0) {
      if (int kc = keycode_for_scan(con_.getch())) buf_.push_back({0, kc, 0});
    } else {
      // Characters come as PC bytes.
      char32_t ch = c < 0x80 ? static_cast<char32_t>(c) : pc::kToUnicode[c & 0xFF];
      XtermDecoder::character(ch, 0, buf_);
    }
  }
  int n = std::min<int>(cap, static_cast<int>(buf_.size()));
  std::copy(buf_.begin(), buf_.begin() + n, out);
  buf_.erase(buf_.begin(), buf_.begin() + n);
  return n;
}
