// One command on a serial line and the keyboard's answer to it, without a
// screen: the interactive download and the unattended one of many ports
// both go through here, each with its own line and session.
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
};

// The reply the receive side collects: at most 255 bytes are kept, room for
// the NUL the judgement adds.
struct SerialReply {
  uint8_t bytes[256]{};
  uint16_t size = 0;
  bool complete = false;  // its ETX has arrived
};

// What the exchanges on one serial line keep between them.
struct SerialSession {
  ExchangeBounds bounds;
  // The clock of the waits; empty: the monotonic clock.
  std::function<uint64_t()> now_ms;
  // Asked before every poll of the line: true ends the wait at once.
  // Empty: never asked.
  std::function<bool()> stop;
  SerialReply reply;
  // Why the last open, send or receive failed (one line naming the device).
  std::string error;
  // Bytes that crossed the line in either direction.
  uint64_t bytes_sent = 0;
  uint64_t bytes_received = 0;
};

// The receive side: stores each byte while fewer than 255 are kept (later
// ones are dropped) and marks the reply complete at ETX.
void receive_reply_bytes(SerialSession& s, const uint8_t* bytes, int n);

// Drops what arrived while no reply was awaited, resets the reply, writes
// `bytes` and waits for the reply. A complete reply is left NUL-terminated
// in s.reply for kErrorReply; kPortError leaves the line's reason in
// s.error (also for a null line).
Answer serial_exchange(SerialLine* line, SerialSession& s, const uint8_t* bytes, size_t n);
