// The byte stream of an ordinary terminal (xterm-style sequences) to set-1
// scan code bytes, as far as the bytes allow: a terminal reports characters
// and a few named keys, never releases, modifiers alone, left or right, or
// the lock keys. Each key becomes the makes of its modifiers, its own make
// and break, then the modifiers' breaks (left Shift, Ctrl, Alt). One chosen
// byte stands in for Num Lock so that code mode can still be switched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/scan_set1.h"

// The byte of the key that switches code mode in this mode: Ctrl+N.
inline constexpr uint8_t kCodeModeToggleByte = 0x0E;
inline constexpr const char* kCodeModeToggleName = "Ctrl+N";

class XtermDecoder {
 public:
  // Feeds terminal bytes; appends the set-1 bytes of every complete key.
  void feed(const uint8_t* p, size_t n, std::vector<uint8_t>& out);
  // True when the bytes so far end inside a possible escape sequence: the
  // caller waits briefly for the rest and calls flush() when none comes.
  bool pending() const { return st_ != St::kGround; }
  // Takes the pending bytes as typed keys: a lone ESC is the Esc key, ESC
  // and a character is Alt and that character.
  void flush(std::vector<uint8_t>& out);

  // One character with modifiers (set1::kShift, kAlt, kCtrl), as a control
  // byte or a US-layout character; also what the console key source uses.
  void character(uint32_t ch, int mods, std::vector<uint8_t>& out);
  // One key by its Linux key code.
  void key(int keycode, int mods, std::vector<uint8_t>& out) { enc_.tap(keycode, mods, out); }

 private:
  void csi(char final_byte, std::vector<uint8_t>& out);
  void ss3(char final_byte, std::vector<uint8_t>& out);

  enum class St { kGround, kEscape, kCsi, kSs3, kLinuxFn } st_ = St::kGround;
  std::string params_;
  Set1Encoder enc_;
};
