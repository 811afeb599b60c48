// Key events of the kitty keyboard protocol (progressive enhancement flags
// 1|2|4|8: every key as an escape code, with press, repeat and release) to
// set-1 scan code bytes. The base-layout field names the physical key, so a
// national layout still gives the key's US position.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/scan_set1.h"

// The event a kitty terminal sends for a press or release of the key with
// Linux key code `keycode`, in the form the decoder reads; empty for a key
// the protocol has no code for. What tests and the simulator type.
std::string kitty_key_event(int keycode, bool press);

class KittyDecoder {
 public:
  // Feeds terminal bytes; appends the set-1 bytes of every complete event.
  // A sequence may be split across calls.
  void feed(const uint8_t* p, size_t n, std::vector<uint8_t>& out);

  // Replies seen so far: to the flags query (CSI ? flags u) and to the
  // primary device attributes query (CSI ? ... c).
  bool saw_flags_reply() const { return flags_reply_; }
  bool saw_attributes_reply() const { return da1_reply_; }
  void clear_replies() { flags_reply_ = da1_reply_ = false; }

  // The Linux key code a kitty event names, or 0 (exposed for the tests).
  static int keycode_for(int code, int base, char final_byte);

 private:
  void dispatch(char final_byte, std::vector<uint8_t>& out);

  enum class St { kGround, kEscape, kCsi } st_ = St::kGround;
  std::string params_;
  Set1Encoder enc_;
  bool flags_reply_ = false, da1_reply_ = false;
};
