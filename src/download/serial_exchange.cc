#include "download/serial_exchange.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include "download/frame.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace {

// Stray bytes kept for the message; the rest are only counted.
constexpr size_t kStrayKept = 32;

// The shortest reply that can be accepted: status bytes 4 and 5, then the
// ETX. A wait for a reply wakes once that many have come (a shorter error
// reply is read at the end of the wait).
constexpr int kShortestAccepted = 7;

uint64_t now(const SerialSession& s) {
  return s.now_ms ? s.now_ms() : monotonic_ms();
}

bool stopping(const SerialSession& s) {
  return s.stop && s.stop();
}

void keep_stray(SerialReply& r, const uint8_t* bytes, int n) {
  for (int i = 0; i < n && r.stray.size() < kStrayKept; ++i) {
    r.stray.push_back(static_cast<char>(bytes[i]));
  }
}

Answer port_error(SerialLine* line, SerialSession& s) {
  s.error = line->error();
  return Answer::kPortError;
}

Answer judged(SerialSession& s) {
  s.reply.complete = false;
  s.reply.bytes[s.reply.size] = 0;
  return reply_accepted(s.reply.bytes, s.reply.size) ? Answer::kAccepted : Answer::kErrorReply;
}

// One wait on the line for at most `left_ms`: with the stop descriptor all
// of it, until `want` bytes or a stop; without it one poll slice.
int wait_read(SerialLine* line, const SerialSession& s, uint8_t* buf, size_t n, uint64_t left_ms,
              int want) {
  if (s.stop_fd < 0) {
    const int slice = static_cast<int>(std::min<uint64_t>(left_ms, s.bounds.poll_slice_ms));
    return line->read(buf, n, slice);
  }
  const int ms = static_cast<int>(std::min<uint64_t>(left_ms, 1u << 30));
  return line->read_wait(buf, n, ms, {s.stop_fd, want});
}

// One byte's time on the line, in microseconds.
constexpr uint64_t kByteUs = 1000000ULL * kBitsPerByte / kLineBaud;

uint64_t monotonic_us() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// How soon the reply to `sent` bytes can be complete on the line: the bytes
// out, then the shortest reply back.
uint64_t line_time_us(size_t sent, size_t reply) {
  return static_cast<uint64_t>(sent + reply) * kByteUs;
}

// Whether the wait may sleep through the reply's first bytes: the clock is
// the real one, and a stop can still end the sleep at once.
bool may_sleep_first(const SerialSession& s) {
  return s.line_paced && !s.now_ms && (s.stop_fd >= 0 || !s.stop);
}

// Sleeps until `until_us` on the monotonic clock or a stop. The tty layer
// wakes a waiting reader at every byte that arrives, whatever it waits
// for; the bytes that come meanwhile are read at once afterwards.
void sleep_first(const SerialSession& s, uint64_t until_us) {
  for (uint64_t now = monotonic_us(); now < until_us; now = monotonic_us()) {
    const uint64_t left = until_us - now;
    const timespec ts{static_cast<time_t>(left / 1000000),
                      static_cast<long>(left % 1000000) * 1000};
    pollfd p{s.stop_fd, POLLIN, 0};
    if (ppoll(&p, s.stop_fd >= 0 ? 1 : 0, &ts, nullptr) > 0) return;
  }
}

// A complete reply to the last command: how much longer than the line
// time it took, for the quiet after the end frame.
void note_answer_time(SerialSession& s) {
  const uint64_t took = now(s) - s.last_sent_at;
  const uint64_t lawful_ms = line_time_us(s.last_sent, s.reply.size) / 1000;
  if (took > lawful_ms) s.slowest_answer_ms = std::max(s.slowest_answer_ms, took - lawful_ms);
}

void reset_reply(SerialReply& r) {
  r.size = 0;
  r.complete = false;
}

// Reads what has arrived without waiting; false when the line failed.
bool take_waiting(SerialLine* line, SerialSession& s, bool& got_any) {
  uint8_t chunk[256];
  for (int got; (got = line->read(chunk, sizeof chunk, 0)) != 0;) {
    if (got < 0) return false;
    got_any = true;
    receive_reply_bytes(s, chunk, got);
  }
  return true;
}

}  // namespace

void receive_reply_bytes(SerialSession& s, const uint8_t* bytes, int n) {
  SerialReply& r = s.reply;
  for (int i = 0; i < n; ++i) {
    if (r.complete) {
      keep_stray(r, bytes + i, n - i);
      break;
    }
    if (r.size < sizeof r.bytes - 1) r.bytes[r.size++] = bytes[i];
    if (bytes[i] == kETX) r.complete = true;
  }
  s.bytes_received += static_cast<uint64_t>(n);
}

Answer serial_late_reply(SerialLine* line, SerialSession& s) {
  if (!s.reply_owed) return Answer::kNoReply;
  if (!line) {
    s.error = "no serial port is open";
    return Answer::kPortError;
  }
  const ExchangeBounds& b = s.bounds;
  const uint64_t cap = s.owed_until + static_cast<uint64_t>(b.late_reply_ms);
  uint64_t last_byte = 0;
  uint8_t chunk[256];
  for (;;) {
    if (stopping(s)) return Answer::kStopped;
    if (s.reply.complete) {
      s.reply_owed = false;
      note_answer_time(s);
      return judged(s);
    }
    const uint64_t t = now(s);
    const uint64_t quiet_from = last_byte + static_cast<uint64_t>(b.quiet_ms);
    if ((t >= s.owed_until && t >= quiet_from) || t >= cap) {
      // Nothing, or a torso without its ETX: no reply.
      s.reply_owed = false;
      reset_reply(s.reply);
      return Answer::kNoReply;
    }
    const uint64_t until = std::max(s.owed_until, quiet_from);
    const int got =
        wait_read(line, s, chunk, sizeof chunk, std::max<uint64_t>(std::min(until, cap) - t, 1), 1);
    if (got < 0) return port_error(line, s);
    if (got > 0) {
      last_byte = now(s);
      receive_reply_bytes(s, chunk, got);
    }
  }
}

Answer serial_drop_input(SerialLine* line, SerialSession& s) {
  if (!line) {
    s.error = "no serial port is open";
    return Answer::kPortError;
  }
  const Answer late = serial_late_reply(line, s);
  if (late == Answer::kPortError || late == Answer::kStopped) return late;
  bool got_any = false;
  if (!take_waiting(line, s, got_any)) return port_error(line, s);
  reset_reply(s.reply);
  s.reply.stray.clear();
  s.taken_whole = 0;
  return Answer::kAccepted;
}

int serial_end_quiet_ms(const SerialSession& s) {
  const uint64_t margin = static_cast<uint64_t>(std::max(s.bounds.end_quiet_margin_ms, 0));
  const uint64_t cap = static_cast<uint64_t>(std::max(s.bounds.end_quiet_ms, 0));
  const uint64_t line_ms = (line_time_us(s.last_sent, kShortestAccepted) + 999) / 1000;
  const uint64_t until = s.last_sent_at + line_ms + 2 * s.slowest_answer_ms + margin;
  const uint64_t t = now(s);
  return static_cast<int>(std::min(std::max(until > t ? until - t : 0, margin), cap));
}

Answer serial_quiet(SerialLine* line, SerialSession& s, int ms) {
  if (!line) {
    s.error = "no serial port is open";
    return Answer::kPortError;
  }
  // Whatever comes now is no reply: it counts as stray from its first byte.
  s.reply.complete = true;
  const uint64_t end = now(s) + static_cast<uint64_t>(std::max(ms, 0));
  uint8_t chunk[256];
  for (;;) {
    if (!s.reply.stray.empty()) break;
    if (stopping(s)) return Answer::kStopped;
    const uint64_t t = now(s);
    if (t >= end) break;
    const int got = wait_read(line, s, chunk, sizeof chunk, end - t, 1);
    if (got < 0) return port_error(line, s);
    receive_reply_bytes(s, chunk, got);
  }
  s.reply.complete = false;
  return s.reply.stray.empty() ? Answer::kAccepted : Answer::kStrayReply;
}

Answer serial_exchange(SerialLine* line, SerialSession& s, const uint8_t* bytes, size_t n) {
  if (!line) {
    s.error = "no serial port is open";
    return Answer::kPortError;
  }
  // An owed reply is the earlier command's, whatever it says.
  if (s.reply_owed) {
    const Answer late = serial_late_reply(line, s);
    if (late == Answer::kPortError || late == Answer::kStopped) return late;
  }
  // Anything that came since the last reply answers nothing.
  s.reply.complete = true;
  bool got_any = false;
  const bool ok = take_waiting(line, s, got_any);
  s.reply.complete = false;
  if (!ok) return port_error(line, s);
  if (!s.reply.stray.empty()) return Answer::kStrayReply;
  reset_reply(s.reply);
  if (line->write(bytes, n, s.bounds.send_timeout_ms) != 0) return port_error(line, s);
  s.bytes_sent += n;
  const uint64_t sent_at = now(s);
  const uint64_t sent_us = monotonic_us();
  s.last_sent_at = sent_at;
  s.last_sent = n;
  // When the bytes have left the PC, by the port's own count. A line that
  // has taken as many at once is not asked: it holds none back.
  int pending_ms = 0;
  if (n > s.taken_whole) {
    pending_ms = line->output_pending_ms();
    if (pending_ms == 0) s.taken_whole = n;
  }
  const uint64_t left_at = sent_at + static_cast<uint64_t>(pending_ms);
  const uint64_t end = left_at + static_cast<uint64_t>(s.bounds.reply_timeout_ms);
  // A line that holds no bytes back (a pseudo-terminal, an adapter that
  // takes them all) wakes a waiting reader at every byte of the reply.
  // Where the last reply came no sooner than the line's speed allows, the
  // wait sleeps until a little before this one can be in (the line a few
  // per cent fast); a line that queues keeps its count for the check of
  // a reply that comes before the frame has left.
  const bool slept = pending_ms == 0 && may_sleep_first(s);
  uint64_t woke_us = 0;
  if (slept) {
    const uint64_t lawful = line_time_us(n, kShortestAccepted);
    sleep_first(s, sent_us + lawful - kByteUs / 2 - lawful * 3 / 100);
    woke_us = monotonic_us();
  }
  int reads = 0;
  uint8_t chunk[256];
  for (;;) {
    if (stopping(s)) {
      // The reply still comes: it must not be taken for the next one's.
      s.reply_owed = true;
      s.owed_until = end + static_cast<uint64_t>(s.bounds.late_reply_ms);
      return Answer::kStopped;
    }
    if (s.reply.complete) {
      // A reply that is in before the frame has left the PC cannot be its
      // answer: an earlier frame's, out of step. (The bytes in the port's
      // own FIFO are not counted, so this never fires early.) The port is
      // asked again only while its first count has not run out: the line
      // has no flow control to hold the bytes back longer.
      if (now(s) < left_at && line->output_pending_ms() > 0) {
        s.reply.stray.assign(reinterpret_cast<const char*>(s.reply.bytes), s.reply.size);
        reset_reply(s.reply);
        return Answer::kStrayReply;
      }
      // A reply that was all there when the sleep ended came sooner than
      // the line allows (or the sleep ended late): the next wait does not
      // sleep first, and so learns the line again.
      const uint64_t done_us = monotonic_us();
      note_answer_time(s);
      s.line_paced =
          !s.now_ms && (slept ? reads > 1 || done_us - woke_us >= kByteUs / 8
                              : (done_us - sent_us) * 10 >= line_time_us(n, s.reply.size) * 9);
      return judged(s);
    }
    const uint64_t t = now(s);
    if (t >= end) {
      s.reply_owed = true;
      s.owed_until = t + static_cast<uint64_t>(s.bounds.late_reply_ms);
      return Answer::kNoReply;
    }
    const int want = std::max(1, kShortestAccepted - static_cast<int>(s.reply.size));
    const int got = wait_read(line, s, chunk, sizeof chunk, end - t, want);
    ++reads;
    if (got < 0) return port_error(line, s);
    receive_reply_bytes(s, chunk, got);
  }
}
