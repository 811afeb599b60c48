/*
 * Turns the escape sequences of kitty's keyboard protocol into scan codes, and builds such
 * sequences from key codes. feed keeps its state and parameters in members, so a sequence may be
 * split across calls. A finished one goes to dispatch, which notes a terminal reply or works out
 * key, modifiers and event for enc_ to append to out. kitty_key_event inverts keycode_for by
 * trying candidate codes on it, so both directions share one mapping.
 */
#include "platform/scan_kitty.h"

#include <linux/input-event-codes.h>

#include <map>

#include "platform/scan_csi.h"

namespace {

// kitty's codes for keys without a character (private use area).
int functional_keycode(int code) {
  switch (code) {
    case 57358:
      return KEY_CAPSLOCK;
    case 57359:
      return KEY_SCROLLLOCK;
    case 57360:
      return KEY_NUMLOCK;
    case 57361:
      return KEY_SYSRQ;  // Print Screen
    case 57362:
      return KEY_PAUSE;
    case 57363:
      return KEY_COMPOSE;  // Menu
    case 57399:
      return KEY_KP0;
    case 57400:
      return KEY_KP1;
    case 57401:
      return KEY_KP2;
    case 57402:
      return KEY_KP3;
    case 57403:
      return KEY_KP4;
    case 57404:
      return KEY_KP5;
    case 57405:
      return KEY_KP6;
    case 57406:
      return KEY_KP7;
    case 57407:
      return KEY_KP8;
    case 57408:
      return KEY_KP9;
    case 57409:
      return KEY_KPDOT;
    case 57410:
      return KEY_KPSLASH;
    case 57411:
      return KEY_KPASTERISK;
    case 57412:
      return KEY_KPMINUS;
    case 57413:
      return KEY_KPPLUS;
    case 57414:
      return KEY_KPENTER;
    // The keypad's navigation meanings (Num Lock off) are the same keys.
    case 57417:
      return KEY_KP4;  // KP_LEFT
    case 57418:
      return KEY_KP6;  // KP_RIGHT
    case 57419:
      return KEY_KP8;  // KP_UP
    case 57420:
      return KEY_KP2;  // KP_DOWN
    case 57421:
      return KEY_KP9;  // KP_PAGE_UP
    case 57422:
      return KEY_KP3;  // KP_PAGE_DOWN
    case 57423:
      return KEY_KP7;  // KP_HOME
    case 57424:
      return KEY_KP1;  // KP_END
    case 57425:
      return KEY_KP0;  // KP_INSERT
    case 57426:
      return KEY_KPDOT;  // KP_DELETE
    case 57427:
      return KEY_KP5;  // KP_BEGIN
    case 57441:
      return KEY_LEFTSHIFT;
    case 57442:
      return KEY_LEFTCTRL;
    case 57443:
      return KEY_LEFTALT;
    case 57444:
      return KEY_LEFTMETA;
    case 57447:
      return KEY_RIGHTSHIFT;
    case 57448:
      return KEY_RIGHTCTRL;
    case 57449:
      return KEY_RIGHTALT;
    case 57450:
      return KEY_RIGHTMETA;
    case 57453:
      return KEY_RIGHTALT;  // ISO level 3 shift (AltGr)
    default:
      return 0;
  }
}

// Beyond the numbers every terminal shares: Menu and keypad 5 (KP_BEGIN).
int tilde_keycode(int n) {
  switch (n) {
    case 29:
      return KEY_COMPOSE;
    case 57427:
      return KEY_KP5;
    default:
      // The csi:: prefix is needed: a bare tilde_keycode would name this function and recurse
      // without end.
      return csi::tilde_keycode(n);
  }
}

// Capitals fold to small letters because both sit on one key: 'A' (65) becomes 97. A missing
// number parses to 0 and gives 0, so keycode_for moves on to its next choice.
int ascii_keycode(int code) {
  if (code <= 0 || code >= 0x80) return 0;
  if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
  bool shifted = false;
  return set1::keycode_for_ascii(static_cast<uint32_t>(code), &shifted);
}

}  // namespace

int KittyDecoder::keycode_for(int code, int base, char final_byte) {
  if (final_byte == '~') return tilde_keycode(code);
  // Numbers above 1 are refused, so a cursor position report such as ESC [ 24;80 R is not taken
  // for a key.
  if (final_byte != 'u') return code <= 1 ? csi::letter_keycode(final_byte) : 0;
  // The base-layout code goes first because the main code follows the active layout: in 1089::99
  // the Cyrillic main code is not ASCII, but base 99 finds the C key.
  if (int kc = ascii_keycode(base)) return kc;
  if (int kc = functional_keycode(code)) return kc;
  return ascii_keycode(code);
}

void KittyDecoder::feed(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    switch (st_) {
      case St::kGround:
        // Bytes outside escape sequences are not key events in this mode.
        if (b == 0x1B) st_ = St::kEscape;
        break;
      case St::kEscape:
        if (b == '[') {
          st_ = St::kCsi;
          // A sequence cut short by a new ESC leaves its parameters behind; they must not run into
          // this one.
          params_.clear();
        } else if (b != 0x1B) {
          st_ = St::kGround;
        }
        break;
      case St::kCsi:
        if (b >= 0x20 && b <= 0x3F) {
          if (params_.size() < 64) params_.push_back(static_cast<char>(b));
        } else if (b >= 0x40 && b <= 0x7E) {
          st_ = St::kGround;
          dispatch(static_cast<char>(b), out);
        } else {
          st_ = b == 0x1B ? St::kEscape : St::kGround;
        }
        break;
    }
  }
}

void KittyDecoder::dispatch(char final_byte, std::vector<uint8_t>& out) {
  // Replies are split off before the key lookup, since a flags reply ends in 'u' just as key
  // events do.
  if (!params_.empty() && params_[0] == '?') {
    if (final_byte == 'u') flags_reply_ = true;
    if (final_byte == 'c') da1_reply_ = true;
    return;
  }
  csi::Params f;
  if (!csi::parse(params_, f)) return;  // not a key event
  int code = f.at(0) > 0 ? f.at(0) : 1;
  int base = f.at(0, 2);
  // For 97;5:3 the modifier bits are 5 - 1 = 4 and event 3 is a release; a missing event counts as
  // a press.
  int mods = csi::modifiers(f.at(1));
  int event = f.at(1, 1) > 0 ? f.at(1, 1) : 1;
  int kc = keycode_for(code, base, final_byte);
  if (kc == 0) return;
  int ev = event == 3 ? Set1Encoder::kRelease
                      : (event == 2 ? Set1Encoder::kRepeat : Set1Encoder::kPress);
  enc_.key(kc, ev, out, mods & (set1::kAlt | set1::kCtrl));
}

std::string kitty_key_event(int keycode, bool press) {
  // Every form the decoder reads, the first that names a key kept for it:
  // characters, kitty's private codes, the tilde keys, the letter keys.
  static const std::map<int, std::string> forms = [] {
    std::map<int, std::string> m;
    auto add = [&m](int code, char final_byte) {
      const int kc = KittyDecoder::keycode_for(code, 0, final_byte);
      if (kc != 0 && !m.count(kc)) m[kc] = std::to_string(code) + ";1:%" + final_byte;
    };
    for (int code = 1; code < 128; ++code) add(code, 'u');
    // The range must span functional_keycode's cases, 57358 to 57453; one added past 57459 would
    // decode but get no form here.
    for (int code = 57344; code < 57460; ++code) add(code, 'u');
    for (int code = 1; code < 40; ++code) add(code, '~');
    add(57427, '~');
    for (char c : std::string("ABCDEFHPQRS")) add(1, c);
    return m;
  }();
  const auto it = forms.find(keycode);
  if (it == forms.end()) return {};
  std::string s = "\x1b[" + it->second;
  // The % holds the place of the event digit that dispatch reads: releasing KEY_KP4 gives ESC [
  // 57403;1:3u.
  s[s.find('%')] = press ? '1' : '3';
  return s;
}
