// One keyboard connector: the keyboard taken and given back, single bytes
// with their answers, frames with their verdicts, and a whole transfer.
// Nothing here draws or reads the PC keyboard, and a port shares no state
// with another one, so several keyboards can be loaded side by side.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/connector.h"

namespace kbd {
// What the keyboard answers.
inline constexpr uint8_t kAck = 0xFA;  // the wait goes on, afresh
inline constexpr uint8_t kEnterSetup = 0x88;
// Results of a byte exchange.
inline constexpr uint8_t kAccepted = 0xFA;
inline constexpr uint8_t kError = 0xFE;
inline constexpr uint8_t kNoAnswer = 0xFB;
inline constexpr uint8_t kStopped = 0xFC;  // only when port.stop said so

// One key's make code in scan code set 2 and in set 1 (the controller's
// translation), so either form counts.
bool byte_accepted(uint8_t b);   // 1C 1E 55 0D 88 FF
bool frame_accepted(uint8_t b);  // 0E 29 55 0D 88 FF
}  // namespace kbd

struct ConnectorPort {
  ConnectorConfig cfg;
  // While the keyboard is taken from the PC.
  std::unique_ptr<KbdLink> link;
  // How the keyboard is taken; tests put a scripted keyboard here. Empty:
  // take_keyboard.
  std::function<std::unique_ptr<KbdLink>(const ConnectorConfig&, std::string&)> open;
  // The clock of the waits; empty: the monotonic clock.
  std::function<uint64_t()> now_ms;

  // Time bounds, from the write of a byte (a PS/2 byte takes about 1 ms
  // each way): the answer to a byte, the verdict after a frame's ETX. Each
  // acknowledge (0xFA) starts the bound afresh, but never beyond the total,
  // so a keyboard that only acknowledges cannot hold the download forever.
  int answer_timeout_ms = 100;
  int answer_total_ms = 2000;
  int verdict_timeout_ms = 2000;
  int verdict_total_ms = 10000;
  // Handing one byte to the device.
  int write_timeout_ms = 1000;

  // Asked before each byte and, at least every poll_slice_ms, while an
  // answer or a verdict is awaited: true ends the exchange (an unattended
  // transfer that is to stop). Empty: never asked, and a wait is one read.
  std::function<bool()> stop;
  int poll_slice_ms = 5;

  // Why the keyboard could not be taken, or how the device failed (one
  // line naming the device and the reason). Whoever shows it clears it.
  std::string error;

  // Bytes that crossed the connector in either direction.
  uint64_t bytes_sent = 0;
  uint64_t bytes_received = 0;
};

// Takes the keyboard from the PC (nothing when it is taken already). 0, or
// -1 with port.error; then nothing is left taken.
int kbd_take(ConnectorPort& port);
// Gives the keyboard back to the PC (nothing when it is not taken).
void kbd_give_back(ConnectorPort& port);

// Sends one byte, taking the keyboard first if needed, and waits for its
// answer: kbd::kAccepted, kbd::kError (with the text to show in `message`,
// and port.error when the device failed), kbd::kNoAnswer (no message), or
// kbd::kStopped (no message).
uint8_t kbd_send_byte(ConnectorPort& port, uint8_t c, std::string& message);

// Sends the frame text, its check characters and ETX, and waits for the
// verdict. 0 accepted; -1 any failure, with `message` as for a byte; -2
// stopped by port.stop. A verdict that is an error byte gives the keyboard
// back before it returns.
int kbd_send_frame(ConnectorPort& port, const char* text, std::string& message);

// The enter-setup byte. 0 accepted, -1 not, -2 stopped by port.stop.
int kbd_enter_setup(ConnectorPort& port, std::string& message);

// How the keyboard answered the end frame of a transfer.
struct KbdVerdict {
  enum Kind { kAccepted, kNoAnswer, kErrorAnswer, kDeviceError } kind = kAccepted;
  std::string text;  // the error answer's message, or the device's reason
};

// One whole transfer without an operator: take, enter setup, the frames of
// records 0 .. n - 1 (a failure of one of the last two ends the records
// early, as a success), the end frame, give back. `progress` is told the
// record number before each frame, and n before the end frame. 0 done, with
// the end frame's answer in `end_frame` (it does not change the outcome);
// -1 failed, with `failed_at` -1 for the enter-setup step or the record, and
// the message (without the screen's line breaks) or port.error saying why;
// -2 stopped by port.stop, with `failed_at` the step it stopped at (n: the
// end frame). The keyboard is given back on every way out.
int kbd_transfer(ConnectorPort& port, const uint8_t (*file_buf)[27], int n, std::string& message,
                 int& failed_at, const std::function<void(int)>& progress = {},
                 KbdVerdict* end_frame = nullptr);
