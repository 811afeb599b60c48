#include "download/connector_exchange.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"

namespace kbd {

bool byte_accepted(uint8_t b) {
  return b == 0x1C || b == 0x1E || b == 0x55 || b == 0x0D || b == 0x88 || b == 0xFF;
}

bool frame_accepted(uint8_t b) {
  return b == 0x0E || b == 0x29 || b == 0x55 || b == 0x0D || b == 0x88 || b == 0xFF;
}

}  // namespace kbd

namespace {

uint64_t now(const ConnectorPort& port) {
  if (port.now_ms) return port.now_ms();
  return monotonic_ms();
}

// The error messages with the answer as two lower-case hex digits.
std::string hex_message(int code, uint8_t b) {
  char text[48];
  std::snprintf(text, sizeof text, "\n\r ---- error code %d --- %02x", code, b);
  return text;
}

constexpr const char* kSystemError1 = "\n\r ---- system error 1 --";
constexpr const char* kSystemError2 = "\n\r --- system error 2";

enum class Wait { kAnswer, kNone, kFailed, kStopped };

bool stopping(const ConnectorPort& port) {
  return port.stop && port.stop();
}

// Waits for the first byte that is not an acknowledge: each 0xFA starts the
// bound afresh, up to the total counted from the start of the wait. The
// line is woken once `expect` bytes may have come (the acknowledge and the
// answer, and for a frame's ETX the verdict after them too), so that they
// are read at once; what is read past the answer waits in port.unread.
// With a stop check and no stop descriptor the wait reads in slices and
// asks it before each.
Wait wait_answer(ConnectorPort& port, int bound_ms, int total_ms, int expect, uint8_t& got) {
  const uint64_t start = now(port);
  const uint64_t cap = start + static_cast<uint64_t>(std::max(total_ms, bound_ms));
  uint64_t end = start + static_cast<uint64_t>(bound_ms);
  for (;;) {
    while (port.unread_at < port.unread_size) {
      const uint8_t b = port.unread[port.unread_at++];
      --expect;
      if (b == kbd::kAck) {
        end = std::min(now(port) + static_cast<uint64_t>(bound_ms), cap);
        continue;
      }
      got = b;
      return Wait::kAnswer;
    }
    if (stopping(port)) return Wait::kStopped;
    const uint64_t t = now(port);
    if (t >= end) return Wait::kNone;
    uint64_t wait = end - t;
    if (port.stop && port.stop_fd < 0) {
      wait = std::min<uint64_t>(wait, static_cast<uint64_t>(port.poll_slice_ms));
    }
    const int n = port.link->read_wait(port.unread, sizeof port.unread, static_cast<int>(wait),
                                       port.stop_fd, std::max(expect, 1));
    if (n < 0) {
      port.error = port.link->error();
      return Wait::kFailed;
    }
    port.unread_at = 0;
    port.unread_size = static_cast<size_t>(n);
    port.bytes_received += static_cast<uint64_t>(n);
  }
}

// Bytes that arrived while nothing was awaited belong to no answer.
bool drain(ConnectorPort& port) {
  port.unread_at = port.unread_size = 0;
  uint8_t buf[64];
  for (;;) {
    const int n = port.link->read(buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0) {
      port.error = port.link->error();
      return false;
    }
    port.bytes_received += static_cast<uint64_t>(n);
  }
}

// Sends one byte and waits for its answer; `expect` as for wait_answer.
Answer send_byte(ConnectorPort& port, uint8_t c, int expect, std::string& message) {
  message.clear();
  // Bytes go to the keyboard only through the taken port; a retried step
  // after the keyboard was given back takes it again here.
  if (!connector_take(port)) return Answer::kPortError;
  if (stopping(port)) return Answer::kStopped;
  if (!drain(port)) {
    message = kSystemError1;
    return Answer::kPortError;
  }
  if (port.link->write(c, port.write_timeout_ms) != 0) {
    port.error = port.link->error();
    message = kSystemError1;
    return Answer::kPortError;
  }
  ++port.bytes_sent;
  uint8_t b = 0;
  switch (wait_answer(port, port.answer_timeout_ms, port.answer_total_ms, expect, b)) {
    case Wait::kNone:
      return Answer::kNoReply;
    case Wait::kStopped:
      return Answer::kStopped;
    case Wait::kFailed:
      message = kSystemError1;
      return Answer::kPortError;
    case Wait::kAnswer:
      break;
  }
  if (kbd::byte_accepted(b)) return Answer::kAccepted;
  message = hex_message(1, b);
  return Answer::kErrorReply;
}

}  // namespace

bool connector_take(ConnectorPort& port) {
  if (port.link) return true;
  std::string err;
  port.link = port.open ? port.open(port.cfg, err) : take_keyboard(port.cfg, err);
  if (!port.link) {
    port.error = err.empty() ? "the keyboard connector cannot be used" : err;
    return false;
  }
  return true;
}

void connector_give_back(ConnectorPort& port) {
  port.link.reset();
  port.unread_at = port.unread_size = 0;
}

Answer connector_send_byte(ConnectorPort& port, uint8_t c, std::string& message) {
  return send_byte(port, c, 2, message);
}

Answer connector_send_frame(ConnectorPort& port, const Frame& frame, std::string& message) {
  for (size_t i = 0; i < frame.size; ++i) {
    // The ETX's answer is followed by the verdict.
    const int expect = i + 1 == frame.size ? 3 : 2;
    const Answer a = send_byte(port, frame.bytes[i], expect, message);
    if (a != Answer::kAccepted) return a;
  }
  uint8_t b = 0;
  switch (wait_answer(port, port.verdict_timeout_ms, port.verdict_total_ms, 1, b)) {
    case Wait::kNone:
      return Answer::kNoReply;
    case Wait::kStopped:
      return Answer::kStopped;
    case Wait::kFailed:
      message = kSystemError2;
      return Answer::kPortError;
    case Wait::kAnswer:
      break;
  }
  if (kbd::frame_accepted(b)) return Answer::kAccepted;
  connector_give_back(port);
  message = hex_message(2, b);
  return Answer::kErrorReply;
}
