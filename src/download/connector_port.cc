/*
 * Drives one keyboard through a ConnectorPort at three levels: a byte is written and its answer
 * classed, a frame is sent byte by byte and then waits for one further byte as its verdict, and a
 * transfer chains the enter-setup byte, the record frames and the end frame. The link, the failure
 * reason and the counters live in the port, so each call builds on what the last one left there. A
 * byte sent while no link is held takes the keyboard first, so a frame can follow a rejected one.
 * Frame and transfer results are 0 for done, -1 for failed and -2 for stopped.
 */
#include "download/connector_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "download/frame.h"
#include "platform/clock.h"

namespace kbd {

// 0xFA is absent because wait_answer consumes it before a byte is judged.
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

enum class Wait { kAnswer, kNone, kFailed, kStopped };

bool stopping(const ConnectorPort& port) {
  return port.stop && port.stop();
}

// Waits for the first byte that is not an acknowledge: each 0xFA starts the
// bound afresh, up to the total counted from the start of the wait. With a
// stop check the wait reads in slices and asks it before each.
Wait wait_answer(ConnectorPort& port, int bound_ms, int total_ms, uint8_t& got) {
  const uint64_t start = now(port);
  // The larger of the two is used, so a total below the bound cannot cut the first wait short.
  const uint64_t cap = start + static_cast<uint64_t>(std::max(total_ms, bound_ms));
  uint64_t end = start + static_cast<uint64_t>(bound_ms);
  for (;;) {
    if (stopping(port)) return Wait::kStopped;
    const uint64_t t = now(port);
    if (t >= end) return Wait::kNone;
    // The check above keeps this unsigned subtraction from wrapping.
    uint64_t wait = end - t;
    if (port.stop) wait = std::min<uint64_t>(wait, static_cast<uint64_t>(port.poll_slice_ms));
    uint8_t b;
    const int n = port.link->read(&b, 1, static_cast<int>(wait));
    if (n < 0) {
      port.error = port.link->error();
      return Wait::kFailed;
    }
    // An empty read may be only the end of a slice; the deadline at the top decides whether the
    // wait is over.
    if (n == 0) continue;
    ++port.bytes_received;
    if (b == kbd::kAck) {
      // With a bound of 100 and a total of 2000, an acknowledge at 90 moves the end to 190, one at
      // 1950 only to 2000.
      end = std::min(now(port) + static_cast<uint64_t>(bound_ms), cap);
      continue;
    }
    got = b;
    return Wait::kAnswer;
  }
}

// Bytes that arrived while nothing was awaited belong to no answer.
bool drain(ConnectorPort& port) {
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

}  // namespace

int kbd_take(ConnectorPort& port) {
  if (port.link) return 0;
  std::string err;
  port.link = port.open ? port.open(port.cfg, err) : take_keyboard(port.cfg, err);
  if (!port.link) {
    port.error = err.empty() ? "the keyboard connector cannot be used" : err;
    return -1;
  }
  return 0;
}

void kbd_give_back(ConnectorPort& port) {
  // Dropping the owned link is the whole give-back; a second call finds it empty and does nothing.
  port.link.reset();
}

uint8_t kbd_send_byte(ConnectorPort& port, uint8_t c, std::string& message) {
  message.clear();
  // Bytes go to the keyboard only through the taken port; a retried step
  // after the keyboard was given back takes it again here.
  if (kbd_take(port) != 0) return kbd::kError;
  if (stopping(port)) return kbd::kStopped;
  // Drained before the write, so a late answer to an earlier byte is not taken for this one's.
  if (!drain(port)) {
    message = "\n\r ---- system error 1 --";
    return kbd::kError;
  }
  if (port.link->write(c, port.write_timeout_ms) != 0) {
    port.error = port.link->error();
    message = "\n\r ---- system error 1 --";
    return kbd::kError;
  }
  ++port.bytes_sent;
  uint8_t b = 0;
  switch (wait_answer(port, port.answer_timeout_ms, port.answer_total_ms, b)) {
    case Wait::kNone:
      return kbd::kNoAnswer;
    case Wait::kStopped:
      return kbd::kStopped;
    case Wait::kFailed:
      message = "\n\r ---- system error 1 --";
      return kbd::kError;
    case Wait::kAnswer:
      break;
  }
  if (kbd::byte_accepted(b)) return kbd::kAccepted;
  message = hex_message(1, b);
  return kbd::kError;
}

int kbd_send_frame(ConnectorPort& port, const char* text, std::string& message) {
  // Room for 256 text bytes plus two check characters and the ETX.
  uint8_t line[256 + 3];
  const size_t n = frame_line_bytes(text, line);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t r = kbd_send_byte(port, line[i], message);
    if (r == kbd::kStopped) return -2;
    if (r != kbd::kAccepted) return -1;
  }
  // The ETX has had its own answer by now, so the next byte that is no acknowledge is the verdict.
  uint8_t b = 0;
  switch (wait_answer(port, port.verdict_timeout_ms, port.verdict_total_ms, b)) {
    case Wait::kNone:
      return -1;
    case Wait::kStopped:
      return -2;
    case Wait::kFailed:
      message = "\n\r --- system error 2";
      return -1;
    case Wait::kAnswer:
      break;
  }
  if (kbd::frame_accepted(b)) return 0;
  kbd_give_back(port);
  message = hex_message(2, b);
  return -1;
}

int kbd_enter_setup(ConnectorPort& port, std::string& message) {
  switch (kbd_send_byte(port, kbd::kEnterSetup, message)) {
    case kbd::kAccepted:
      return 0;
    case kbd::kStopped:
      return -2;
    default:
      return -1;
  }
}

int kbd_transfer(ConnectorPort& port, const uint8_t (*file_buf)[27], int n, std::string& message,
                 int& failed_at, const std::function<void(int)>& progress, KbdVerdict* end_frame) {
  // The screen's line breaks and dashes mean nothing off the screen.
  auto plain = [](const std::string& m) {
    const size_t k = m.find_first_not_of("\n\r -");
    return k == std::string::npos ? std::string() : m.substr(k);
  };
  auto fail = [&](int at) {
    kbd_give_back(port);
    failed_at = at;
    message = plain(message);
    // A silent keyboard leaves both texts empty, so the reason is supplied here.
    if (message.empty() && port.error.empty()) message = "no answer";
    return -1;
  };
  auto stopped = [&](int at) {
    kbd_give_back(port);
    failed_at = at;
    message.clear();
    return -2;
  };
  message.clear();
  port.error.clear();
  if (kbd_take(port) != 0) return fail(-1);
  const int entered = kbd_enter_setup(port, message);
  if (entered == -2) return stopped(-1);
  if (entered != 0) return fail(-1);
  uint8_t buf1[80];
  char combuf[256];
  for (int i = 1; i <= n; ++i) {
    if (stopping(port)) return stopped(i - 1);
    if (progress) progress(i - 1);
    t_buf(file_buf[i - 1], buf1);
    std::snprintf(combuf, sizeof combuf, "60%s", reinterpret_cast<const char*>(buf1));
    const int r = kbd_send_frame(port, combuf, message);
    if (r == 0) continue;
    if (r == -2) return stopped(i - 1);
    // With n = 658 this passes over a failure at i = 657 or 658, records 656 and 657; the end
    // frame still goes out.
    if (i >= n - 1) break;
    return fail(i - 1);
  }
  if (stopping(port)) return stopped(n);
  if (progress) progress(n);
  std::string said;
  // A tolerated record failure may have left a device error here, which would be read as the end
  // frame's.
  port.error.clear();
  const int r = kbd_send_frame(port, kEndFrameText, said);
  if (r == -2) return stopped(n);
  if (end_frame) {
    end_frame->text.clear();
    if (r == 0) {
      end_frame->kind = KbdVerdict::kAccepted;
    } else if (!port.error.empty()) {
      // Tested before the text, since a device failure during the exchange can set `said` too.
      end_frame->kind = KbdVerdict::kDeviceError;
      end_frame->text = port.error;
    } else if (said.empty()) {
      end_frame->kind = KbdVerdict::kNoAnswer;
    } else {
      end_frame->kind = KbdVerdict::kErrorAnswer;
      end_frame->text = plain(said);
    }
  }
  kbd_give_back(port);
  message.clear();
  port.error.clear();
  return 0;
}
