// One command on a serial line and the keyboard's answer to it, without a
// screen: the interactive download and the unattended one of many ports
// both go through here, each with its own line and session.
//
// Replies belong to their command. A reply is the bytes up to its ETX,
// received while that command's reply was awaited; a wait that ends without
// one leaves the reply owed, and the line is listened to for it before
// anything else is sent. Bytes that come while no reply is awaited (after
// a reply's ETX, or between commands) answer no command: they are a stray
// reply, a fault of the transfer, never the answer to the next command.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "download/transfer.h"
#include "platform/serial.h"

struct ExchangeBounds {
  int send_timeout_ms = 2000;   // handing the bytes to the line
  int reply_timeout_ms = 1000;  // counted from the moment they have left the PC
  int poll_slice_ms = 5;        // how often the wait asks whether to stop
  // An owed reply is listened for until this long after its wait ended,
  // then for as long as bytes keep coming (until the line has been quiet
  // for quiet_ms), at most late_reply_ms more.
  int late_reply_ms = 3000;
  int quiet_ms = 50;
  // After the end frame's reply the line must stay quiet until another
  // reply to it could have come: its line time, twice the keyboard's
  // slowest answer of the session and end_quiet_margin_ms after it was
  // sent (at least the margin, at most end_quiet_ms). A reply then means
  // the replies were out of step with the frames.
  int end_quiet_ms = 100;
  int end_quiet_margin_ms = 10;
};

// The reply the receive side collects: at most 255 bytes are kept, room for
// the NUL the judgement adds.
struct SerialReply {
  uint8_t bytes[256]{};
  uint16_t size = 0;
  bool complete = false;  // its ETX has arrived
  // Bytes that came after its ETX: they answer nothing (the first few kept
  // for the message).
  std::string stray;
};

// What the exchanges on one serial line keep between them.
struct SerialSession {
  ExchangeBounds bounds;
  // The clock of the waits; empty: the monotonic clock.
  std::function<uint64_t()> now_ms;
  // Asked before every poll of the line: true ends the wait at once.
  // Empty: never asked.
  std::function<bool()> stop;
  // A descriptor that turns readable once stop may say true: the waits
  // watch it and sleep until the reply's bytes, their end or a stop. -1:
  // stop is asked every poll_slice_ms.
  int stop_fd = -1;
  SerialReply reply;
  // The last reply came no sooner than a 9600 bit/s line can bring it after
  // its command: the next wait sleeps, woken only by a stop, until its reply
  // may be nearly in, instead of waking at each of its bytes. Learned anew
  // from every reply, and only on the monotonic clock (now_ms empty) with
  // a stop descriptor (or no stop at all).
  bool line_paced = false;
  // The last wait ended without a reply; it may still come, up to
  // owed_until on the session's clock and then while the line is busy.
  bool reply_owed = false;
  uint64_t owed_until = 0;
  // The longest write the line has taken whole: its output count was empty
  // right after it. A write no longer than that is not asked about again
  // (one system call less an exchange). Forgotten at every new start.
  size_t taken_whole = 0;
  // The last command: when it was handed to the line (session clock) and
  // its length; and the longest any reply of the session took beyond the
  // line time of its command and itself.
  uint64_t last_sent_at = 0;
  size_t last_sent = 0;
  uint64_t slowest_answer_ms = 0;
  // Why the last open, send or receive failed (one line naming the device).
  std::string error;
  // Bytes that crossed the line in either direction.
  uint64_t bytes_sent = 0;
  uint64_t bytes_received = 0;
};

// The receive side: stores each byte while fewer than 255 are kept (later
// ones are dropped) and marks the reply complete at ETX; what comes after
// the ETX goes to reply.stray.
void receive_reply_bytes(SerialSession& s, const uint8_t* bytes, int n);

// Writes `bytes` and waits for their reply. First an owed reply of an
// earlier command is listened for and put aside (it is not this one's), and
// the line is checked: bytes that arrived while nothing was awaited give
// kStrayReply with those bytes in s.reply.stray, and nothing is sent; so
// does a reply that is complete before the bytes have left the PC. A
// complete error reply is left NUL-terminated in s.reply; kPortError leaves
// the line's reason in s.error (also for a null line).
Answer serial_exchange(SerialLine* line, SerialSession& s, const uint8_t* bytes, size_t n);

// The owed reply of the last command, listened for as the bounds say:
// kAccepted or kErrorReply (the reply in s.reply) when it came, kNoReply
// when it did not (at once when none is owed), kPortError, kStopped.
Answer serial_late_reply(SerialLine* line, SerialSession& s);

// A new start: an owed reply is waited out and dropped, with anything else
// that arrived. kAccepted, kPortError or kStopped.
Answer serial_drop_input(SerialLine* line, SerialSession& s);

// How long the line must stay quiet after the end frame's reply, from now.
int serial_end_quiet_ms(const SerialSession& s);

// Listens for `ms`: kAccepted when nothing came, kStrayReply (the bytes in
// s.reply.stray) when something did, kPortError, kStopped.
Answer serial_quiet(SerialLine* line, SerialSession& s, int ms);
