// The setup image: 658 records of 27-byte slots, the working copy the
// program edits and the copy last read from or written to a setup file.
#pragma once
#include <cstdint>

inline constexpr int kSlotSize = 27;
inline constexpr int kRecords = 658;
inline constexpr int kLocations = 161;

struct SetupImage {
  uint8_t working[kRecords + 1][kSlotSize]{};  // the edited image and scratch slot 658
  uint8_t saved[kRecords][kSlotSize]{};        // as last read from or written to a file
  uint8_t modified = 0;                        // working differs from what was saved
};
