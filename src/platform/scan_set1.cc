/*
 * Turns Linux key codes into the byte sequences of a set-1 keyboard, and US-layout characters into
 * Linux key codes. The encoder first records Ctrl and Alt changes, then handles Print Screen and
 * Pause, whose bytes depend on those modifiers, and sends the other keys through the make code
 * table. Its modifier state lasts between calls, so events must arrive in the order they happened.
 */
#include "platform/scan_set1.h"

#include <linux/input-event-codes.h>

namespace set1 {

Code from_linux(int kc) {
  // Linux numbered these keys after their set-1 make codes, so KEY_A, 30, is simply 0x1E.
  if (kc >= 1 && kc <= 83) return {static_cast<uint8_t>(kc), false};
  switch (kc) {
    case KEY_102ND:
      return {0x56, false};
    case KEY_F11:
      return {0x57, false};
    case KEY_F12:
      return {0x58, false};
    case KEY_KPENTER:
      // Many extended keys reuse the make code of an older key: keypad Enter shares 0x1C with the
      // main Enter, and only the E0 flag tells them apart.
      return {0x1C, true};
    case KEY_RIGHTCTRL:
      return {0x1D, true};
    case KEY_KPSLASH:
      return {0x35, true};
    case KEY_RIGHTALT:
      return {0x38, true};
    case KEY_HOME:
      return {0x47, true};
    case KEY_UP:
      return {0x48, true};
    case KEY_PAGEUP:
      return {0x49, true};
    case KEY_LEFT:
      return {0x4B, true};
    case KEY_RIGHT:
      return {0x4D, true};
    case KEY_END:
      return {0x4F, true};
    case KEY_DOWN:
      return {0x50, true};
    case KEY_PAGEDOWN:
      return {0x51, true};
    case KEY_INSERT:
      return {0x52, true};
    case KEY_DELETE:
      return {0x53, true};
    case KEY_LEFTMETA:
      return {0x5B, true};
    case KEY_RIGHTMETA:
      return {0x5C, true};
    case KEY_COMPOSE:
      return {0x5D, true};
    default:
      return {};
  }
}

namespace {

struct AsciiKey {
  char plain, shifted;
  uint8_t keycode;
};

constexpr AsciiKey kUsLayout[] = {
    {'`', '~', KEY_GRAVE},       {'1', '!', KEY_1},          {'2', '@', KEY_2},
    {'3', '#', KEY_3},           {'4', '$', KEY_4},          {'5', '%', KEY_5},
    {'6', '^', KEY_6},           {'7', '&', KEY_7},          {'8', '*', KEY_8},
    {'9', '(', KEY_9},           {'0', ')', KEY_0},          {'-', '_', KEY_MINUS},
    {'=', '+', KEY_EQUAL},       {'q', 'Q', KEY_Q},          {'w', 'W', KEY_W},
    {'e', 'E', KEY_E},           {'r', 'R', KEY_R},          {'t', 'T', KEY_T},
    {'y', 'Y', KEY_Y},           {'u', 'U', KEY_U},          {'i', 'I', KEY_I},
    {'o', 'O', KEY_O},           {'p', 'P', KEY_P},          {'[', '{', KEY_LEFTBRACE},
    {']', '}', KEY_RIGHTBRACE},  {'\\', '|', KEY_BACKSLASH}, {'a', 'A', KEY_A},
    {'s', 'S', KEY_S},           {'d', 'D', KEY_D},          {'f', 'F', KEY_F},
    {'g', 'G', KEY_G},           {'h', 'H', KEY_H},          {'j', 'J', KEY_J},
    {'k', 'K', KEY_K},           {'l', 'L', KEY_L},          {';', ':', KEY_SEMICOLON},
    {'\'', '"', KEY_APOSTROPHE}, {'z', 'Z', KEY_Z},          {'x', 'X', KEY_X},
    {'c', 'C', KEY_C},           {'v', 'V', KEY_V},          {'b', 'B', KEY_B},
    {'n', 'N', KEY_N},           {'m', 'M', KEY_M},          {',', '<', KEY_COMMA},
    {'.', '>', KEY_DOT},         {'/', '?', KEY_SLASH},      {' ', ' ', KEY_SPACE},
};

}  // namespace

int keycode_for_ascii(uint32_t ch, bool* shifted) {
  *shifted = false;
  switch (ch) {
    case 0x09:
      return KEY_TAB;
    case 0x0D:
      return KEY_ENTER;
    case 0x1B:
      return KEY_ESC;
    case 0x7F:
      return KEY_BACKSPACE;
    default:
      break;
  }
  for (const AsciiKey& k : kUsLayout) {
    // The plain column is tested first, so a space, which stands in both columns, is reported
    // without Shift. 'A' fails the plain test against 'a', matches the shifted column and gives
    // KEY_A with `*shifted` true.
    if (ch == static_cast<uint8_t>(k.plain)) return k.keycode;
    if (ch == static_cast<uint8_t>(k.shifted)) {
      *shifted = true;
      return k.keycode;
    }
  }
  return 0;
}

}  // namespace set1

void Set1Encoder::key(int kc, int event, std::vector<uint8_t>& out, int mods) {
  // A repeat counts as down, so it keeps a modifier held and sends the make code again.
  bool down = event != kRelease;
  switch (kc) {
    case KEY_LEFTALT:
      lalt_ = down;
      break;
    case KEY_RIGHTALT:
      ralt_ = down;
      break;
    case KEY_LEFTCTRL:
      lctrl_ = down;
      break;
    case KEY_RIGHTCTRL:
      rctrl_ = down;
      break;
    default:
      break;
  }
  if (kc == KEY_SYSRQ) {
    // With Alt held the key is System Request, a plain one-byte key.
    if (event == kPress) sysrq_alt_form_ = alt_held(mods);
    if (sysrq_alt_form_) {
      out.push_back(down ? 0x54 : 0xD4);
    } else if (down) {
      out.insert(out.end(), {0xE0, 0x2A, 0xE0, 0x37});
    } else {
      // The release undoes the press in reverse order: 0x37 goes up as 0xB7, then 0x2A as 0xAA.
      out.insert(out.end(), {0xE0, 0xB7, 0xE0, 0xAA});
    }
    return;
  }
  if (kc == KEY_PAUSE) {
    // The keyboard sends Pause (or Break, with Ctrl) once per press and
    // nothing on release; it does not repeat.
    if (event != kPress) return;
    if (ctrl_held(mods)) {
      out.insert(out.end(), {0xE0, 0x46, 0xE0, 0xC6});
    } else {
      // Make and break bytes go out together (1D 45, then 9D C5), because no release event will
      // follow.
      out.insert(out.end(), {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
    }
    return;
  }
  set1::Code c = set1::from_linux(kc);
  // Unmapped keys must leave here, or they would put a stray 0x00 or 0x80 in the stream.
  if (c.make == 0) return;
  if (c.e0) out.push_back(0xE0);
  out.push_back(down ? c.make : static_cast<uint8_t>(c.make | 0x80));
}
