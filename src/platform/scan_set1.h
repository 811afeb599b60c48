// Set-1 scan codes from Linux key codes (the numbering of
// linux/input-event-codes.h), as a PC keyboard would send them: E0-prefixed
// extended keys, releases as make | 0x80, repeats as another make, Print
// Screen and Pause with their own sequences. Every scan code source that
// does not get set-1 bytes from the kernel itself goes through here.
#pragma once
#include <cstdint>
#include <vector>

namespace set1 {

struct Code {
  uint8_t make = 0;  // 0: the key has no plain make code
  bool e0 = false;
};

// The make code of a Linux key code. Print Screen (KEY_SYSRQ) and Pause
// (KEY_PAUSE) have sequences of their own and give make 0 here.
Code from_linux(int keycode);

// Modifier bits of the terminal encodings (the parameter minus 1).
inline constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

// The Linux key code of a character on the US layout; `*shifted` tells
// whether Shift is needed for it. 0 when no key types it.
int keycode_for_ascii(uint32_t ch, bool* shifted);

}  // namespace set1

class Set1Encoder {
 public:
  enum Event { kRelease = 0, kPress = 1, kRepeat = 2 };

  // Appends the bytes of one key event. `mods` are modifiers known to be
  // held besides the ones this encoder saw pressed (set1::kAlt, kCtrl);
  // they decide the Alt form of Print Screen and the Ctrl form of Pause.
  void key(int keycode, int event, std::vector<uint8_t>& out, int mods = 0);

  void reset() { *this = Set1Encoder(); }

 private:
  bool alt_held(int mods) const { return lalt_ || ralt_ || (mods & set1::kAlt); }
  bool ctrl_held(int mods) const { return lctrl_ || rctrl_ || (mods & set1::kCtrl); }

  bool lalt_ = false, ralt_ = false, lctrl_ = false, rctrl_ = false;
  bool sysrq_alt_form_ = false;  // how the held Print Screen was sent
};
