// Verifying a programmed keyboard in the terminal: the key location picture
// in the colours of the page, the counter and what matched no key, fed by a
// scan code source that sees presses and releases. The model decides; this
// only collects the events and shows its answer.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/setup_image.h"
#include "keymap/verify.h"
#include "platform/console.h"
#include "platform/scan_source.h"

namespace tool {

// Colours of the key caps, as the page has them.
namespace verify_attr {
inline constexpr uint8_t kWaiting = 0x70;    // programmed, not verified yet: grey
inline constexpr uint8_t kVerified = 0x2F;   // green
inline constexpr uint8_t kAmbiguous = 0x20;  // verified, but another key sends the same
inline constexpr uint8_t kUnseen = 0x17;     // programmed, cannot be verified by pressing
inline constexpr uint8_t kFailed = 0x4F;     // what matched no key: red
inline constexpr uint8_t kStatus = 0x1F;
}  // namespace verify_attr

// The presses and releases of one keyboard's set-1 scan code bytes, by key
// number. The PC's own repeat (a make of a key that is down) is left out.
class ScanKeyReader {
 public:
  void feed(uint8_t b, int64_t ms, std::vector<KeyEvent>& out);

 private:
  bool e0_ = false;
  int e1_left_ = 0;  // bytes of a Pause sequence still to come
  std::array<bool, 256> down_{};
};

// What the status line says besides the counter.
struct VerifyStatus {
  std::string source;  // the scan code source
  std::string device;  // the keyboard being verified, when the source tells them apart
};

// The whole screen: the picture (rows 1..22), the counter and source on row
// 23, the last key that matched nothing on row 24 in red, the help on 25.
void draw_verify_screen(Console& con, const SetupImage& img, const VerifyResult& r,
                        const VerifyStatus& status);

struct VerifyRunOptions {
  // Only keyboards whose name holds this are verified (empty: the first
  // one a key is pressed on).
  std::string device;
  // Called after every redraw with the result shown, the events so far and
  // the time (for measurements).
  std::function<void(const VerifyResult&, const std::vector<KeyEvent>&, int64_t)> shown;
};

struct VerifyOutcome {
  VerifyResult result;
  std::vector<KeyEvent> events;  // the verified keyboard's
  VerifyStatus status;
};

// Verifies from the started source `src` until Esc ends it: Esc alone on
// the keyboard being verified when no key sends Esc alone (else twice
// within its pause), or Esc on any other keyboard.
VerifyOutcome run_verify(Console& con, const SetupImage& img, ScanSource& src,
                         const VerifyRunOptions& options = {});

}  // namespace tool
