/*
 * Splits the parameters of terminal key sequences into numbers and maps modifiers and final bytes
 * to Linux terms. A decoder parses first, then looks up the key; a 0 from either lookup means no
 * key.
 */
#include "platform/scan_csi.h"

#include <linux/input-event-codes.h>

#include "platform/scan_set1.h"

namespace csi {

bool parse(std::string_view s, Params& out) {
  out = Params{};
  int field = 0, sub = 0;
  long cur = 0;
  bool any = false;
  auto end_number = [&] {
    // "97;5:3" fills v[0][0] = 97, v[1][0] = 5 and v[1][1] = 3. Numbers beyond the third field or
    // sub-number are dropped without failing the parse.
    if (field < 3 && sub < 3) out.v[field][sub++] = any ? static_cast<int>(cur) : 0;
    cur = 0;
    any = false;
  };
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      // Further digits are ignored from here on, so cur stays below 100000000 and fits an int.
      if (cur < 10000000) cur = cur * 10 + (c - '0');
      any = true;
    } else if (c == ':') {
      end_number();
    } else if (c == ';') {
      end_number();
      ++field;
      sub = 0;
    } else {
      return false;
    }
  }
  // The last number has no separator after it.
  end_number();
  return true;
}

int modifiers(int param) {
  // 129 is 1 + 128, Num Lock alone in the kitty protocol, and gives 0.
  return param > 1 ? (param - 1) & (set1::kShift | set1::kAlt | set1::kCtrl) : 0;
}

int letter_keycode(char f) {
  switch (f) {
    case 'A':
      return KEY_UP;
    case 'B':
      return KEY_DOWN;
    case 'C':
      return KEY_RIGHT;
    case 'D':
      return KEY_LEFT;
    case 'E':
      return KEY_KP5;  // keypad 5 with Num Lock off
    case 'F':
      return KEY_END;
    case 'H':
      return KEY_HOME;
    case 'P':
      return KEY_F1;
    case 'Q':
      return KEY_F2;
    case 'R':
      return KEY_F3;
    case 'S':
      return KEY_F4;
    default:
      return 0;
  }
}

int tilde_keycode(int n) {
  switch (n) {
    // The numbering skips 16 and 22, so F5 is 15 but F6 is 17.
    case 2:
      return KEY_INSERT;
    case 3:
      return KEY_DELETE;
    case 5:
      return KEY_PAGEUP;
    case 6:
      return KEY_PAGEDOWN;
    case 7:
      return KEY_HOME;
    case 8:
      return KEY_END;
    case 11:
      return KEY_F1;
    case 12:
      return KEY_F2;
    case 13:
      return KEY_F3;
    case 14:
      return KEY_F4;
    case 15:
      return KEY_F5;
    case 17:
      return KEY_F6;
    case 18:
      return KEY_F7;
    case 19:
      return KEY_F8;
    case 20:
      return KEY_F9;
    case 21:
      return KEY_F10;
    case 23:
      return KEY_F11;
    case 24:
      return KEY_F12;
    default:
      return 0;
  }
}

}  // namespace csi
