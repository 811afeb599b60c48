/*
 * Turns a terminal's input bytes into typed keys with a state machine that takes one byte at a
 * time. Its state outlives each feed() call, so a sequence or a UTF-8 character may be split over
 * several reads. Plain and decoded characters go through character(), which maps control bytes to
 * keys; escape sequences collect parameters in params_ and end in csi() or ss3(). What stops half
 * way stays pending until more bytes arrive or flush() settles it.
 */
#include "platform/scan_xterm.h"

#include <linux/input-event-codes.h>

#include "platform/scan_csi.h"

namespace {

// Beyond the numbers every terminal shares: the VT220 Home and End.
int tilde_keycode(int n) {
  switch (n) {
    case 1:
      return KEY_HOME;
    case 4:
      return KEY_END;
    default:
      return csi::tilde_keycode(n);
  }
}

// Application keypad mode (ESC O x).
int keypad_keycode(char f) {
  switch (f) {
    case 'j':
      return KEY_KPASTERISK;
    case 'k':
      return KEY_KPPLUS;
    case 'm':
      return KEY_KPMINUS;
    case 'n':
      return KEY_KPDOT;
    case 'o':
      return KEY_KPSLASH;
    case 'p':
      return KEY_KP0;
    case 'q':
      return KEY_KP1;
    case 'r':
      return KEY_KP2;
    case 's':
      return KEY_KP3;
    case 't':
      return KEY_KP4;
    case 'u':
      return KEY_KP5;
    case 'v':
      return KEY_KP6;
    case 'w':
      return KEY_KP7;
    case 'x':
      return KEY_KP8;
    case 'y':
      return KEY_KP9;
    case 'M':
      return KEY_KPENTER;
    default:
      return 0;
  }
}

}  // namespace

void XtermDecoder::character(char32_t ch, int mods, std::vector<TypedKey>& out) {
  auto named = [&out](int kc, int m) { out.push_back({0, kc, m}); };
  auto typed = [&out](char32_t c, int m) { out.push_back({c, 0, m}); };
  // Ctrl+N arrives as the byte 0x0E or, from terminals that report modifiers, as 'n' with Ctrl.
  // The test stands first because the letter range below would turn 0x0E into an ordinary Ctrl and
  // 'n'.
  if ((ch == kCodeModeToggleByte && mods == 0) || (ch == 'n' && mods == set1::kCtrl)) {
    named(KEY_NUMLOCK, 0);
    return;
  }
  switch (ch) {
    case 0x0D:
      named(KEY_ENTER, mods);
      return;
    case 0x09:
      named(KEY_TAB, mods);
      return;
    case 0x08:
    case 0x7F:
      named(KEY_BACKSPACE, mods);
      return;
    case 0x1B:
      named(KEY_ESC, mods);
      return;
    case 0x00:
      named(KEY_SPACE, mods | set1::kCtrl);
      return;
    case ' ':
      named(KEY_SPACE, mods);
      return;
    // The other control bytes a terminal sends for Ctrl and a key: the
    // characters of those keys on the US layout, unshifted.
    case 0x1C:
      typed('\\', mods | set1::kCtrl);
      return;
    case 0x1D:
      typed(']', mods | set1::kCtrl);
      return;
    case 0x1E:
      typed('6', mods | set1::kCtrl);
      return;
    case 0x1F:
      typed('-', mods | set1::kCtrl);
      return;
    default:
      break;
  }
  // 0x03 gives 'a' + 2, which is 'c' with Ctrl. Line feed has no case above and so becomes Ctrl
  // and 'j'.
  if (ch >= 0x01 && ch <= 0x1A) {
    typed(U'a' + (ch - 1), mods | set1::kCtrl);
  } else if (ch > 0x20 && (ch < 0x80 || ch >= 0xA0)) {
    typed(ch, mods);
  }
  // C1 controls type nothing.
}

void XtermDecoder::utf8(uint8_t b, int mods, std::vector<TypedKey>& out) {
  if (utf8_left_ > 0) {
    // Each continuation byte adds six bits: 0xC3 0xA9 starts as 3 and ends as (3 << 6) | 0x29 =
    // 0xE9.
    utf8_ch_ = (utf8_ch_ << 6) | (b & 0x3F);
    if (--utf8_left_ == 0) character(utf8_ch_, utf8_mods_, out);
    return;
  }
  // Kept from the lead byte, because feed() passes 0 with the continuation bytes and an Alt would
  // be lost.
  utf8_mods_ = mods;
  if (b >= 0xC2 && b <= 0xDF) {
    utf8_ch_ = b & 0x1F;
    utf8_left_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    utf8_ch_ = b & 0x0F;
    utf8_left_ = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    utf8_ch_ = b & 0x07;
    utf8_left_ = 3;
  } else {
    character(0xFFFD, mods, out);
  }
}

void XtermDecoder::feed(const uint8_t* p, size_t n, std::vector<TypedKey>& out) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    // Comes before the state switch: a byte that does not continue the character ends it and is
    // then handled below as a byte of its own.
    if (utf8_left_ > 0) {
      if ((b & 0xC0) == 0x80) {
        utf8(b, 0, out);
        continue;
      }
      // A character cut short: something was typed, but no key types it.
      utf8_left_ = 0;
      character(0xFFFD, utf8_mods_, out);
    }
    switch (st_) {
      case St::kGround:
        if (b == 0x1B) {
          st_ = St::kEscape;
        } else if (b < 0x80) {
          character(b, 0, out);
        } else {
          utf8(b, 0, out);
        }
        break;
      case St::kEscape:
        if (b == '[') {
          st_ = St::kCsi;
          params_.clear();
        } else if (b == 'O') {
          st_ = St::kSs3;
          params_.clear();
        } else if (b == 0x1B) {
          character(0x1B, 0, out);  // Esc, and the next ESC starts anew
        } else {
          st_ = St::kGround;
          if (b < 0x80) {
            character(b, set1::kAlt, out);
          } else {
            utf8(b, set1::kAlt, out);
          }
        }
        break;
      case St::kCsi:
        // '[' lies in the range of final bytes too, so this case must be tested first.
        if (b == '[' && params_.empty()) {
          st_ = St::kLinuxFn;
        } else if (b >= 0x20 && b <= 0x3F) {
          // Beyond 32 bytes parameters are dropped, but the sequence is still read to its final
          // byte so that its tail is not typed.
          if (params_.size() < 32) params_.push_back(static_cast<char>(b));
        } else if (b >= 0x40 && b <= 0x7E) {
          st_ = St::kGround;
          csi(static_cast<char>(b), out);
        } else {
          st_ = b == 0x1B ? St::kEscape : St::kGround;
        }
        break;
      case St::kSs3:
        if (b >= '0' && b <= '9' && params_.size() < 4) {
          params_.push_back(static_cast<char>(b));
        } else {
          st_ = St::kGround;
          ss3(static_cast<char>(b), out);
        }
        break;
      case St::kLinuxFn:
        // The Linux console's F1..F5: ESC [ [ A..E.
        st_ = St::kGround;
        if (b >= 'A' && b <= 'E') out.push_back({0, KEY_F1 + (b - 'A'), 0});
        break;
    }
  }
}

void XtermDecoder::flush(std::vector<TypedKey>& out) {
  if (utf8_left_ > 0) {
    utf8_left_ = 0;
    character(0xFFFD, utf8_mods_, out);
  }
  switch (st_) {
    case St::kEscape:
      character(0x1B, 0, out);
      break;
    case St::kCsi:
      // ESC [ with nothing after it was Alt and '['; with parameters already read it is a broken
      // sequence and types nothing.
      if (params_.empty()) character('[', set1::kAlt, out);
      break;
    case St::kSs3:
      if (params_.empty()) character('O', set1::kAlt, out);
      break;
    case St::kLinuxFn:
    case St::kGround:
      break;
  }
  st_ = St::kGround;
  params_.clear();
}

void XtermDecoder::csi(char f, std::vector<TypedKey>& out) {
  csi::Params p;
  if (!csi::parse(params_, p)) return;  // private replies, mouse reports
  int p0 = p.at(0);
  int mods = csi::modifiers(p.at(1));
  if (f == '~') {
    if (p0 == 27) {
      // modifyOtherKeys: CSI 27 ; mods ; char ~
      character(static_cast<char32_t>(p.at(2)), mods, out);
      return;
    }
    if (int kc = tilde_keycode(p0)) out.push_back({0, kc, mods});
    return;
  }
  if (f == 'u') {
    character(static_cast<char32_t>(p0), mods, out);
    return;
  }
  if (f == 'Z') {
    // Back tab: the letter itself means Shift, even when no modifier parameter comes with it.
    out.push_back({0, KEY_TAB, set1::kShift | mods});
    return;
  }
  if (int kc = csi::letter_keycode(f)) out.push_back({0, kc, mods});
}

void XtermDecoder::ss3(char f, std::vector<TypedKey>& out) {
  csi::Params p;
  // The modifiers are the first parameter here, not the second as in csi(), since the final byte
  // alone names the key. Parameters that do not parse count as no modifiers.
  int mods = csi::parse(params_, p) ? csi::modifiers(p.at(0)) : 0;
  if (int kc = keypad_keycode(f)) {
    out.push_back({0, kc, mods});
  } else if (int kc2 = csi::letter_keycode(f)) {
    out.push_back({0, kc2, mods});
  }
}
