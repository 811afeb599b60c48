// State of the physical-key capture, shared by the handler and the key reader.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/scan_source.h"

// Bits of lock_flags (the lock is on) and lock_held (its key is down).
namespace lock {
inline constexpr uint8_t kCaps = 0x40;
inline constexpr uint8_t kNum = 0x20;
inline constexpr uint8_t kScroll = 0x10;
}  // namespace lock

// Bits of kb_status.
inline constexpr uint8_t kAckReceived = 0x10;
inline constexpr uint8_t kResendReceived = 0x20;

// The queue of captured key words: 16 words, of which 15 can be waiting
// (head == tail means empty).
inline constexpr int kQueueWords = 16;
inline constexpr int kPendingBytes = 64;

struct CaptureState {
  uint8_t press_flag[257]{};  // by key number: returned and not yet released
  uint16_t e0_flag = 0;
  uint16_t e1_flag = 0;
  uint8_t lock_flags = 0;
  uint8_t lock_held = 0;
  uint8_t kb_status = 0;
  uint16_t queue[kQueueWords]{};
  uint8_t head = 0;
  uint8_t tail = 0;

  // Bytes the source delivered that the handler has not taken yet. The
  // handler takes them one at a time, so that the key reader sees the lock
  // state between two bytes as it would between two interrupts.
  uint8_t pending[kPendingBytes]{};
  int pending_len = 0;
  int pending_pos = 0;

  // Where capture gets its scan codes: main wires the real sources, a test
  // a scripted one; without a factory the console's keys are translated.
  ScanSourceFactory* factory = nullptr;
  // The running source, between set_new_kbd_int_vec and set_old_kbd_int_vec.
  std::unique_ptr<ScanSource> source;
};
