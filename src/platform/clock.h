// Milliseconds of the monotonic clock: the one time base of every bounded
// wait (never goes back when the wall clock is set).
#pragma once
#include <chrono>
#include <cstdint>

inline uint64_t monotonic_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
