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

void XtermDecoder::character(uint32_t ch, int mods, std::vector<uint8_t>& out) {
  if (ch == kCodeModeToggleByte && mods == 0) {
    enc_.tap(KEY_NUMLOCK, 0, out);
    return;
  }
  int kc = 0;
  switch (ch) {
    case 0x0D:
      kc = KEY_ENTER;
      break;
    case 0x09:
      kc = KEY_TAB;
      break;
    case 0x08:
    case 0x7F:
      kc = KEY_BACKSPACE;
      break;
    case 0x1B:
      kc = KEY_ESC;
      break;
    case 0x00:
      kc = KEY_SPACE;
      mods |= set1::kCtrl;
      break;
    case 0x1C:
      kc = KEY_BACKSLASH;
      mods |= set1::kCtrl;
      break;
    case 0x1D:
      kc = KEY_RIGHTBRACE;
      mods |= set1::kCtrl;
      break;
    case 0x1E:
      kc = KEY_6;
      mods |= set1::kCtrl;
      break;
    case 0x1F:
      kc = KEY_MINUS;
      mods |= set1::kCtrl;
      break;
    default:
      if (ch >= 0x01 && ch <= 0x1A) {
        bool shifted = false;
        kc = set1::keycode_for_ascii('a' + ch - 1, &shifted);
        mods |= set1::kCtrl;
      } else if (ch >= 0x20 && ch < 0x7F) {
        bool shifted = false;
        kc = set1::keycode_for_ascii(ch, &shifted);
        if (shifted) mods |= set1::kShift;
      }
      break;
  }
  if (kc != 0) enc_.tap(kc, mods, out);
}

void XtermDecoder::feed(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    switch (st_) {
      case St::kGround:
        if (b == 0x1B) {
          st_ = St::kEscape;
        } else if (b < 0x80) {
          character(b, 0, out);
        }
        // Other bytes are parts of characters no US key types.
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
          if (b < 0x80) character(b, set1::kAlt, out);
        }
        break;
      case St::kCsi:
        if (b == '[' && params_.empty()) {
          st_ = St::kLinuxFn;
        } else if (b >= 0x20 && b <= 0x3F) {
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
        if (b >= 'A' && b <= 'E') enc_.tap(KEY_F1 + (b - 'A'), 0, out);
        break;
    }
  }
}

void XtermDecoder::flush(std::vector<uint8_t>& out) {
  switch (st_) {
    case St::kEscape:
      character(0x1B, 0, out);
      break;
    case St::kCsi:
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

void XtermDecoder::csi(char f, std::vector<uint8_t>& out) {
  csi::Params p;
  if (!csi::parse(params_, p)) return;  // private replies, mouse reports
  int p0 = p.at(0);
  int mods = csi::modifiers(p.at(1));
  if (f == '~') {
    if (p0 == 27) {
      // modifyOtherKeys: CSI 27 ; mods ; char ~
      character(static_cast<uint32_t>(p.at(2)), mods, out);
      return;
    }
    if (int kc = tilde_keycode(p0)) enc_.tap(kc, mods, out);
    return;
  }
  if (f == 'u') {
    character(static_cast<uint32_t>(p0), mods, out);
    return;
  }
  if (f == 'Z') {
    enc_.tap(KEY_TAB, set1::kShift | mods, out);
    return;
  }
  if (int kc = csi::letter_keycode(f)) enc_.tap(kc, mods, out);
}

void XtermDecoder::ss3(char f, std::vector<uint8_t>& out) {
  csi::Params p;
  int mods = csi::parse(params_, p) ? csi::modifiers(p.at(0)) : 0;
  if (int kc = keypad_keycode(f)) {
    enc_.tap(kc, mods, out);
  } else if (int kc2 = csi::letter_keycode(f)) {
    enc_.tap(kc2, mods, out);
  }
}
