// The parts of terminal key sequences (ESC [ params final, ESC O final) that
// the ordinary-terminal and kitty decoders read alike.
#pragma once
#include <string_view>

namespace csi {

// The numbers of a parameter string "a:b:c;d:e;...": up to three fields of
// up to three ':'-separated numbers each. Missing and empty ones are 0.
struct Params {
  int v[3][3] = {};
  int at(int field, int sub = 0) const { return v[field][sub]; }
};

// False when the string holds anything but digits, ':' and ';': replies and
// mouse reports, no keys.
bool parse(std::string_view s, Params& out);

// The modifier bits (set1::kShift, kAlt, kCtrl) of a modifier parameter,
// which is 1 + the bits; 0 and 1 mean none.
int modifiers(int param);

// The Linux key code of a letter final byte (the cursor keys, keypad 5,
// Home, End, F1..F4), or 0.
int letter_keycode(char final_byte);

// The Linux key code of "ESC [ n ~" for the numbers every terminal sends
// alike (Insert..End, F1..F12), or 0.
int tilde_keycode(int n);

}  // namespace csi
