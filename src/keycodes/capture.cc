#include "keycodes/capture.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <optional>

#include "image/records.h"
#include "keycodes/legends.h"
#include "keycodes/render.h"
#include "keycodes/typing.h"
#include "platform/scan_console.h"
#include "platform/scan_set1.h"
#include "ui/dialog.h"

namespace {

constexpr std::array<uint16_t, 257> make_code_to_number() {
  std::array<uint16_t, 257> t{};
  auto set = [&t](int index, int key, int ch = 0) {
    t[index] = static_cast<uint16_t>(key | (ch << 8));
  };
  set(0x01, keycode::kEscKey, 0x1B);
  for (int i = 0x02; i <= 0x0A; ++i) set(i, i, 0x2F + i);  // digits 1..9
  set(0x0B, 11, 0x30);
  set(0x0C, 12);
  set(0x0D, 13);
  set(0x0E, keycode::kBackspaceKey, 0x08);
  set(0x0F, 16);
  for (int i = 0x10; i <= 0x1B; ++i) set(i, i + 1);
  set(0x1C, keycode::kEnterKey, 0x0D);
  set(0x1D, 30);
  for (int i = 0x1E; i <= 0x28; ++i) set(i, i + 1);
  set(0x29, 1);
  set(0x2A, 44);
  set(0x2B, 14);
  for (int i = 0x2C; i <= 0x35; ++i) set(i, i + 2);
  set(0x36, 57);
  set(0x37, 106);
  set(0x38, 58);
  set(0x39, 61);
  set(0x3A, keycode::kCapsLockKey);
  constexpr int kFunctionKeys[10] = {70, 65, 71, 66, 72, 67, 73, 68, 74, 69};
  for (int i = 0; i < 10; ++i) set(0x3B + i, kFunctionKeys[i]);
  set(0x45, 95);
  set(0x46, keycode::kScrollLockKey);
  set(0x47, 91, 0x37);
  set(0x48, 96, 0x38);
  set(0x49, 101, 0x39);
  set(0x4A, 107);
  set(0x4B, 92, 0x34);
  set(0x4C, 97, 0x35);
  set(0x4D, 102, 0x36);
  set(0x4E, 108);
  set(0x4F, 93, 0x31);
  set(0x50, 98, 0x32);
  set(0x51, 103, 0x33);
  set(0x52, 99, 0x30);
  set(0x53, 104);
  set(0x54, 105);
  set(0x56, 45);
  set(0x57, 75);
  set(0x58, 76);
  // After an E0 prefix.
  set(0x9C, 109, 0x0D);
  set(0x9D, 111);
  set(0xB5, 112);
  set(0xB7, 77);
  set(0xB8, 110);
  set(0xC5, keycode::kPauseKey);
  set(0xC7, 82);
  set(0xC8, 86);
  set(0xC9, 84);
  set(0xCB, 88);
  set(0xCD, 89);
  set(0xCF, 83);
  set(0xD0, 87);
  set(0xD1, 85);
  set(0xD2, 80);
  set(0xD3, 81);
  return t;
}

// How long one wait for the source lasts before the lock state is looked
// at again.
constexpr int kPollMs = 50;

uint8_t key_of(uint16_t word) {
  return static_cast<uint8_t>(word & 0xFF);
}

// Returns false when the queue is full (the word is dropped with a beep).
bool store_word(Console& con, CaptureState& c, uint16_t word) {
  uint8_t t = static_cast<uint8_t>((c.tail + 1) % kQueueWords);
  if (t == c.head) {
    warn_beep(con);
    return false;
  }
  c.queue[c.tail] = word;
  c.tail = t;
  return true;
}

// A lock key's press switches its lock once until all lock keys are up.
void lock_pressed(CaptureState& c, uint8_t bit) {
  if (!(c.lock_keys_down & bit)) {
    c.locks_on ^= bit;
    c.lock_keys_down |= bit;
  }
}

// One typed key: Num Lock's stand-in switches code mode at once, as the
// lock key's press does; anything else waits for the key reader.
void take_typed(CaptureState& c, const TypedKey& t) {
  if (t.ch == 0 && t.keycode == KEY_NUMLOCK) {
    c.locks_on ^= lock::kNum;
    return;
  }
  c.ready = t;
  c.typed_ready = true;
}

// Gives the handler the next byte of the source (or the next typed key),
// waiting for one if needed.
void feed_one(Console& con, CaptureState& c) {
  if (c.pending_pos < c.pending_len) {
    handle_scan_byte(con, c, c.pending[c.pending_pos++]);
    return;
  }
  if (c.typed_pos < c.typed_len) {
    take_typed(c, c.typed[c.typed_pos++]);
    return;
  }
  c.pending_pos = c.pending_len = 0;
  c.typed_pos = c.typed_len = 0;
  if (!c.source) start_capture(con, c);
  con.present();
  if (c.source->sees_characters()) {
    int n = c.source->poll_typed(c.typed, kPendingTyped, kPollMs);
    c.typed_len = std::clamp(n, 0, kPendingTyped);
  } else {
    int n = c.source->poll(c.pending, kPendingBytes, kPollMs);
    c.pending_len = std::clamp(n, 0, kPendingBytes);
  }
}

// The key number of a named key, as its scan code gives it; 0 for none.
uint16_t key_word_of_keycode(int keycode) {
  const set1::Code code = set1::from_linux(keycode);
  if (code.make == 0) return 0;
  return key_word_of_scan[code.e0 ? code.make | 0x80 : code.make];
}

// What a typed key gives in code mode: a key word whose high byte is the
// digit, or the Enter, Backspace or Esc character.
uint16_t code_mode_word(const TypedKey& t) {
  if (t.ch == 0) return key_word_of_keycode(t.keycode);
  if (t.ch >= U'0' && t.ch <= U'9' && t.mods == 0) return static_cast<uint16_t>(t.ch << 8);
  return 0;
}

// A key pressed in direct mode: Esc, Enter and Backspace are the controls,
// every other key itself.
CapturedKey direct_key(uint8_t key) {
  switch (key) {
    case keycode::kEscKey:
      return {CapturedKey::Kind::kCancel};
    case keycode::kEnterKey:
      return {CapturedKey::Kind::kDone};
    case keycode::kBackspaceKey:
      return {CapturedKey::Kind::kDeleteLast};
    default:
      return {CapturedKey::Kind::kKey, key};
  }
}

// What a typed key gives in direct mode: a control or kTyped, or nothing
// (after a beep when it is a character that no key of `country` types).
std::optional<CapturedKey> direct_mode_result(Console& con, const TypedKey& t, uint8_t country) {
  CapturedKey r{CapturedKey::Kind::kTyped};
  TypedChord& chord = r.chord;
  chord.ctrl = t.mods & set1::kCtrl;
  chord.alt = t.mods & set1::kAlt;
  if (t.ch == 0) {
    chord.key = key_of(key_word_of_keycode(t.keycode));
    chord.shift = t.mods & set1::kShift;
    if (chord.key == 0) return std::nullopt;
    const CapturedKey control = direct_key(chord.key);
    if (control.kind != CapturedKey::Kind::kKey) return control;
  } else {
    // The character's own level decides Shift: a terminal that reports
    // Shift with a character has already applied it.
    const std::optional<KeyTyping> k = key_typing(t.ch, country);
    if (!k) {
      warn_beep(con);
      return std::nullopt;
    }
    chord.key = k->key;
    chord.shift = k->shifted;
  }
  return r;
}

void mode_line(Console& con, const char* text) {
  con.gotoxy(67, 24);
  con.textattr(attr::kMode);
  con.cputs(text);
}

void erase_digits(Console& con, int n) {
  for (int i = 0; i < n; ++i) con.cputs("\b \b");
}

}  // namespace

const std::array<uint16_t, 257> key_word_of_scan = make_code_to_number();

void handle_scan_byte(Console& con, CaptureState& c, uint8_t b) {
  switch (b) {
    case 0xFA:
      c.answers |= kAckReceived;
      return;
    case 0xFE:
      c.answers |= kResendReceived;
      return;
    case 0xE0:
      c.e0_prefix = true;
      c.e1_sequence = false;
      return;
    case 0xE1:
      c.e0_prefix = false;
      c.e1_sequence = true;
      return;
    case 0x3A:
      lock_pressed(c, lock::kCaps);
      break;
    case 0x46:
      lock_pressed(c, lock::kScroll);
      break;  // also Ctrl+Pause's E0 46
    case 0x45:
      if (!c.e1_sequence) {
        lock_pressed(c, lock::kNum);
      } else {
        // The end of Pause (E1 1D 45): Pause sends no release, so its key
        // counts as released again at once.
        uint16_t w = key_word_of_scan[0xC5];
        if (store_word(con, c, w)) c.pressed[key_of(w)] = 0;
      }
      break;
    case 0xBA:
    case 0xC6:
      c.lock_keys_down = 0;
      break;
    case 0xC5:
      if (!c.e1_sequence) c.lock_keys_down = 0;
      break;
    default:
      if (c.e0_prefix) {
        bool release = b & 0x80;
        if (release && b != 0xAA) c.pressed[key_of(key_word_of_scan[b])] = 0;
        if (release || b == 0x2A) {
          // The fake Shift of Print Screen and every E0 release end here.
          c.e0_prefix = false;
          return;
        }
        store_word(con, c, key_word_of_scan[b | 0x80]);
      } else if (c.e1_sequence) {
        return;  // inside the Pause sequence
      } else if (b & 0x80) {
        c.pressed[key_of(key_word_of_scan[b & 0x7F])] = 0;
      } else {
        store_word(con, c, key_word_of_scan[b]);
      }
      break;
  }
  c.e0_prefix = false;
  c.e1_sequence = false;
}

void start_capture(Console& con, CaptureState& c) {
  if (c.source) return;
  if (c.factory) {
    c.source = c.factory->open();
  } else {
    auto src = std::make_unique<ConsoleKeySource>(con);
    src->start();
    c.source = std::move(src);
  }
  LockState l;
  if (c.source->initial_locks(&l)) {
    c.locks_on = static_cast<uint8_t>((l.num ? lock::kNum : 0) | (l.caps ? lock::kCaps : 0) |
                                      (l.scroll ? lock::kScroll : 0));
  }
  c.lock_keys_down = 0;
  c.e0_prefix = c.e1_sequence = false;
  c.head = c.tail = 0;
  c.pending_len = c.pending_pos = 0;
  c.typed_len = c.typed_pos = 0;
  c.typed_ready = false;
}

void stop_capture(CaptureState& c) {
  if (!c.source) return;
  std::unique_ptr<ScanSource> src = std::move(c.source);
  c.pending_len = c.pending_pos = 0;
  c.typed_len = c.typed_pos = 0;
  c.typed_ready = false;
  src->stop();
}

CapturedKey typed_number(uint8_t n) {
  switch (n) {
    case 227:
      return {CapturedKey::Kind::kDone};
    case 254:
      return {CapturedKey::Kind::kDeleteLast};
    case 255:
      return {CapturedKey::Kind::kCancel};
    default:
      return {CapturedKey::Kind::kNumber, n};
  }
}

CapturedKey read_captured_key(Console& con, CaptureState& c, const SetupImage& img,
                              int max_digits) {
  bool code_mode = c.locks_on & lock::kNum;
  uint8_t caps = c.locks_on & lock::kCaps;
  uint8_t scroll = c.locks_on & lock::kScroll;
  int digits = 0;
  int value = 0;
  for (;;) {
    while (c.head == c.tail && !c.typed_ready) {
      uint8_t f = c.locks_on;
      if ((f & lock::kNum) && !code_mode) {
        code_mode = true;
        mode_line(con, " Mode: Code   ");
        con.textattr(attr::kScreen);
        con.gotoxy(60, 23);
        digits = value = 0;
        con.clreol();
        con.cputs("Enter Code:");
      } else if (!(f & lock::kNum) && code_mode) {
        code_mode = false;
        mode_line(con, " Mode: Direct ");
        con.textattr(attr::kScreen);
        con.gotoxy(1, 23);
        con.clreol();
        digits = value = 0;
        con.cputs("New contents :");
        if (slot(img, rec::kScratch)[0] != 0) {
          char text[kContentsMax];
          contents_text(img, rec::kScratch, 1, country_type(img), text);
          con.cputs(text);
        }
        caps = f & lock::kCaps;
        scroll = f & lock::kScroll;
      } else if (!code_mode) {
        if ((f & lock::kCaps) != caps) {
          caps = f & lock::kCaps;
          return {CapturedKey::Kind::kKey, keycode::kCapsLockKey};
        }
        if ((f & lock::kScroll) != scroll) {
          scroll = f & lock::kScroll;
          return {CapturedKey::Kind::kKey, keycode::kScrollLockKey};
        }
      }
      feed_one(con, c);
    }
    uint16_t w;
    if (c.typed_ready) {
      c.typed_ready = false;
      if (!code_mode) {
        const std::optional<CapturedKey> r = direct_mode_result(con, c.ready, country_type(img));
        if (r) return *r;
        continue;
      }
      w = code_mode_word(c.ready);
    } else {
      w = c.queue[c.head];
      c.head = static_cast<uint8_t>((c.head + 1) % kQueueWords);
    }

    if (code_mode) {
      uint8_t ch = static_cast<uint8_t>(w >> 8);
      if (ch == 0x08) {
        if (digits > 0) {
          erase_digits(con, 1);
          --digits;
          value /= 10;
        } else {
          warn_beep(con);
        }
      } else if (ch == 0x0D) {
        if (digits == 0) return {CapturedKey::Kind::kDone};
        erase_digits(con, digits);
        digits = 0;
        if (value <= 255) return typed_number(static_cast<uint8_t>(value));
        value = 0;
        warn_beep(con);
      } else if (ch == 0x1B) {
        if (digits == 0) return {CapturedKey::Kind::kCancel};
        erase_digits(con, digits);
        digits = value = 0;
      } else if (digits >= max_digits || ch < '0' || ch > '9') {
        warn_beep(con);
      } else {
        value = value * 10 + (ch - '0');
        con.putch(ch);
        ++digits;
      }
      continue;
    }

    uint8_t x = key_of(w);
    if (x == 0) continue;
    const CapturedKey r = direct_key(x);
    if (r.kind != CapturedKey::Kind::kKey) return r;
    if (c.pressed[x]) continue;  // still held: a repeat
    c.pressed[x] = 1;
    return r;
  }
}
