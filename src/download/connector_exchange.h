// One keyboard connector: the keyboard taken and given back, single bytes
// with their answers and frames with their verdicts. Nothing here draws or
// reads the PC keyboard, and a port shares no state with another one, so
// several keyboards can be loaded side by side.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "download/frame.h"
#include "download/transfer.h"
#include "platform/ps2_port.h"

namespace kbd {
// What the keyboard answers.
inline constexpr uint8_t kAck = 0xFA;  // the wait goes on, afresh
inline constexpr uint8_t kEnterSetup = 0x88;

// One key's make code in scan code set 2 and in set 1 (the controller's
// translation), so either form counts.
bool byte_accepted(uint8_t b);   // 1C 1E 55 0D 88 FF
bool frame_accepted(uint8_t b);  // 0E 29 55 0D 88 FF
}  // namespace kbd

struct ConnectorPort {
  Ps2PortConfig cfg;
  // While the keyboard is taken from the PC.
  std::unique_ptr<Ps2Link> link;
  // How the keyboard is taken; tests put a scripted keyboard here. Empty:
  // take_keyboard.
  std::function<std::unique_ptr<Ps2Link>(const Ps2PortConfig&, std::string&)> open;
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
  // A descriptor that turns readable once stop may say true: the waits
  // watch it and sleep until the answer, their end or a stop. -1: stop is
  // asked every poll_slice_ms.
  int stop_fd = -1;

  // Bytes read with an answer and not yet looked at (the verdict that came
  // right after the answer to a frame's ETX); what the next wait takes first.
  uint8_t unread[16]{};
  size_t unread_at = 0, unread_size = 0;

  // Why the keyboard could not be taken, or how the device failed (one
  // line naming the device and the reason). Whoever reports it clears it.
  std::string error;

  // Bytes that crossed the connector in either direction.
  uint64_t bytes_sent = 0;
  uint64_t bytes_received = 0;
};

// Takes the keyboard from the PC (nothing when it is taken already). False
// with port.error when it cannot be taken; then nothing is left taken.
bool connector_take(ConnectorPort& port);
// Gives the keyboard back to the PC (nothing when it is not taken).
void connector_give_back(ConnectorPort& port);

// Sends one byte, taking the keyboard first if needed, and waits for its
// answer. kErrorReply: an answer that is not a byte-accepted one, with its
// message; kPortError: the keyboard could not be taken (port.error) or the
// device failed (port.error, and the message); kNoReply and kStopped come
// without a message.
Answer connector_send_byte(ConnectorPort& port, uint8_t c, std::string& message);

// Sends the frame byte by byte and waits for the verdict. A byte that
// fails ends the frame with its answer; then kNoReply for no verdict,
// kErrorReply for a verdict that is no frame-accepted one (the keyboard is
// given back), kPortError when the device failed during the wait.
Answer connector_send_frame(ConnectorPort& port, const Frame& frame, std::string& message);
