// The byte stream of an ordinary terminal (xterm-style sequences) as typed
// keys: a terminal reports characters (UTF-8) and a few named keys, never
// releases, modifiers alone, left or right, or the lock keys, so what it
// gives is what was typed, not which keys were pressed. One chosen key,
// Ctrl+N, stands for Num Lock so that code mode can still be switched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/scan_set1.h"
#include "platform/scan_source.h"

// The byte of the key that switches code mode in this mode: Ctrl+N.
inline constexpr uint8_t kCodeModeToggleByte = 0x0E;
inline constexpr const char* kCodeModeToggleName = "Ctrl+N";

class XtermDecoder {
 public:
  // Feeds terminal bytes; appends every complete typed key.
  void feed(const uint8_t* p, size_t n, std::vector<TypedKey>& out);
  // True when the bytes so far end inside a possible escape sequence or
  // inside a character: the caller waits briefly for the rest and calls
  // flush() when none comes.
  bool pending() const { return st_ != St::kGround || utf8_left_ > 0; }
  // Takes the pending bytes as typed: a lone ESC is the Esc key, ESC and a
  // character is Alt and that character, a cut-off character is U+FFFD.
  void flush(std::vector<TypedKey>& out);

  // One character with modifiers (set1::kShift, kAlt, kCtrl). The control
  // bytes are the keys that send them (Enter, Tab, Backspace, Esc, Ctrl and
  // a character), the space is the space bar and Ctrl+N is Num Lock. Also
  // what the console key source uses.
  static void character(char32_t ch, int mods, std::vector<TypedKey>& out);

 private:
  void csi(char final_byte, std::vector<TypedKey>& out);
  void ss3(char final_byte, std::vector<TypedKey>& out);
  // A byte of 0x80 or above: part of a UTF-8 character.
  void utf8(uint8_t b, int mods, std::vector<TypedKey>& out);

  enum class St { kGround, kEscape, kCsi, kSs3, kLinuxFn } st_ = St::kGround;
  std::string params_;
  char32_t utf8_ch_ = 0;
  int utf8_left_ = 0;
  int utf8_mods_ = 0;
};
