#include "download/serial_exchange.h"

#include <algorithm>

#include "download/frame.h"
#include "platform/clock.h"

void receive_reply_bytes(SerialSession& s, const uint8_t* bytes, int n) {
  SerialReply& r = s.reply;
  for (int i = 0; i < n; ++i) {
    if (r.size < sizeof r.bytes - 1) r.bytes[r.size++] = bytes[i];
    if (bytes[i] == kETX) r.complete = true;
  }
  s.bytes_received += static_cast<uint64_t>(n);
}

Answer serial_exchange(SerialLine* line, SerialSession& s, const uint8_t* bytes, size_t n) {
  if (!line) {
    s.error = "no serial port is open";
    return Answer::kPortError;
  }
  const auto now = [&s] { return s.now_ms ? s.now_ms() : monotonic_ms(); };
  uint8_t chunk[256];
  // Late answers go into the reply only to be reset with it.
  for (int got; (got = line->read(chunk, sizeof chunk, 0)) > 0;) receive_reply_bytes(s, chunk, got);
  s.reply.size = 0;
  s.reply.complete = false;
  auto port_error = [&] {
    s.error = line->error();
    return Answer::kPortError;
  };
  if (line->write(bytes, n, s.bounds.send_timeout_ms) != 0) return port_error();
  s.bytes_sent += n;
  const uint64_t end =
      now() + static_cast<uint64_t>(line->output_pending_ms() + s.bounds.reply_timeout_ms);
  for (;;) {
    if (s.stop && s.stop()) return Answer::kStopped;
    if (s.reply.complete) {
      s.reply.complete = false;
      s.reply.bytes[s.reply.size] = 0;
      return reply_accepted(s.reply.bytes, s.reply.size) ? Answer::kAccepted : Answer::kErrorReply;
    }
    const uint64_t t = now();
    if (t >= end) return Answer::kNoReply;
    const int slice = static_cast<int>(std::min<uint64_t>(end - t, s.bounds.poll_slice_ms));
    const int got = line->read(chunk, sizeof chunk, slice);
    if (got < 0) return port_error();
    receive_reply_bytes(s, chunk, got);
  }
}
