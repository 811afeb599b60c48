// Capture of physical keys: the scan code handler, fed one set-1 byte at a
// time by the running scan code source, and the key reader over its queue.
#pragma once
#include <array>
#include <cstdint>

#include "image/setup_image.h"
#include "keycodes/capture_state.h"
#include "platform/console.h"

// The captured key word of every scan code: low byte the key number (0 for
// none), high byte the character the key gives in code mode. Index: the
// make code, or make | 0x80 after an E0 prefix; 0xC5 is Pause.
extern const std::array<uint16_t, 257> key_word_of_scan;

// What one read of the captured keys gave.
struct CapturedKey {
  enum class Kind : uint8_t {
    kKey,         // a key pressed in direct mode, `value` its key number; Caps
                  // Lock and Scroll Lock count as pressed when they switch
    kNumber,      // `value` typed in code mode (Num Lock on)
    kDone,        // Enter
    kDeleteLast,  // Backspace in direct mode
    kCancel,      // Esc
    kTyped,       // a key typed on a source that sees characters: `chord`
  };
  Kind kind = Kind::kKey;
  uint8_t value = 0;
  TypedChord chord{};
  bool operator==(const CapturedKey&) const = default;
};

// A number typed in code mode. 227, 254 and 255 typed are done, delete last
// and cancel, as they have always been; none of them is a key code.
CapturedKey typed_number(uint8_t n);

// Handles one scan code byte: prefixes, lock keys, releases, and the key
// word of a make code into the queue (a full queue beeps and drops it).
void handle_scan_byte(Console& con, CaptureState& cap, uint8_t b);

// Starts the scan code source (the factory's, else the console's keys) and
// takes the lock state from it; the queue starts empty.
void start_capture(Console& con, CaptureState& cap);
// Stops the source; it gives back what it changed. Safe to call twice.
void stop_capture(CaptureState& cap);

// One result per key press: a key in direct mode, a number of up to
// `max_digits` digits typed in code mode, or a control. Back in direct mode
// it shows the list so far, the scratch slot of `img`. On a source that
// sees characters, a key typed in direct mode is kTyped; a character no key
// of the country of `img` types beeps and gives nothing.
CapturedKey read_captured_key(Console& con, CaptureState& cap, const SetupImage& img,
                              int max_digits);

// Stops the capture when it goes out of scope (every way out of an entry).
class CaptureGuard {
 public:
  explicit CaptureGuard(CaptureState& cap) : cap_(cap) {}
  ~CaptureGuard() { stop_capture(cap_); }
  CaptureGuard(const CaptureGuard&) = delete;
  CaptureGuard& operator=(const CaptureGuard&) = delete;

 private:
  CaptureState& cap_;
};
