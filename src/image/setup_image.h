// The setup image: 658 records of 27-byte slots, the working copy the
// program edits and the copy last read from or written to a setup file.
#pragma once
#include <cstdint>
#include <string>

inline constexpr int kSlotSize = 27;
inline constexpr int kRecords = 658;
inline constexpr int kLocations = 161;

// A key location, 1..161, typed and shown as two hex digits (01..A1).
// Tables of one entry per location hold location n at entry n - 1, which
// is its index().
class Location {
 public:
  constexpr explicit Location(int number) : number_(number) {}
  static constexpr Location at_index(int i) { return Location(i + 1); }

  constexpr int number() const { return number_; }
  constexpr int index() const { return number_ - 1; }
  constexpr bool valid() const { return number_ >= 1 && number_ <= kLocations; }
  // Two upper-case hex digits, as the editor shows it: "0B".
  std::string text() const {
    constexpr char kHex[] = "0123456789ABCDEF";
    return {kHex[(number_ >> 4) & 0xF], kHex[number_ & 0xF]};
  }
  friend constexpr bool operator==(Location, Location) = default;

 private:
  int number_;
};

struct SetupImage {
  uint8_t working[kRecords + 1][kSlotSize]{};  // the edited image and scratch slot 658
  uint8_t saved[kRecords][kSlotSize]{};        // as last read from or written to a file
  uint8_t modified = 0;                        // working differs from what was saved
};
