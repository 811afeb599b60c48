// State of the physical-key capture, shared by the handler and the key reader.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/scan_source.h"

// Bits of locks_on (the lock is on) and lock_keys_down (its key is down).
namespace lock {
inline constexpr uint8_t kCaps = 0x40;
inline constexpr uint8_t kNum = 0x20;
inline constexpr uint8_t kScroll = 0x10;
}  // namespace lock

// Bits of answers: what the keyboard has answered.
inline constexpr uint8_t kAckReceived = 0x10;
inline constexpr uint8_t kResendReceived = 0x20;

// The queue of captured key words: 16 words, of which 15 can be waiting
// (head == tail means empty).
inline constexpr int kQueueWords = 16;
inline constexpr int kPendingBytes = 64;
inline constexpr int kPendingTyped = 64;

// A key typed on a source that sees characters, as key presses: the key
// number and the modifiers the typed text needs while it is sent.
struct TypedChord {
  uint8_t key = 0;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool operator==(const TypedChord&) const = default;
};

struct CaptureState {
  uint8_t pressed[257]{};    // by key number: returned and not yet released
  bool e0_prefix = false;    // the last byte was the E0 prefix
  bool e1_sequence = false;  // inside the E1 sequence of Pause
  uint8_t locks_on = 0;
  uint8_t lock_keys_down = 0;
  uint8_t answers = 0;
  uint16_t queue[kQueueWords]{};
  uint8_t head = 0;
  uint8_t tail = 0;

  // Bytes the source delivered that the handler has not taken yet. The
  // handler takes them one at a time, so that the key reader sees the lock
  // state between two bytes as it would between two interrupts.
  uint8_t pending[kPendingBytes]{};
  int pending_len = 0;
  int pending_pos = 0;

  // The same for a source that sees characters: what it gave and has not
  // been taken yet, and the one typed key taken and not yet read.
  TypedKey typed[kPendingTyped]{};
  int typed_len = 0;
  int typed_pos = 0;
  bool typed_ready = false;
  TypedKey ready;

  // Where capture gets its scan codes: main wires the real sources, a test
  // a scripted one; without a factory the console's keys are translated.
  ScanSourceFactory* factory = nullptr;
  // The running source, between start_capture and stop_capture.
  std::unique_ptr<ScanSource> source;
};
