// Record numbers and byte positions of the setup image, and the writers that
// every part of the program stores records through: they never write past a
// slot and always set modified when they change something.
#pragma once
#include <cstdint>

#include "image/setup_image.h"

namespace rec {

inline constexpr int kLevels = 4;
inline constexpr int kUninterpreted = 644;
inline constexpr int kBarCodeOptions = 645;
inline constexpr int kBarCodeHeader = 646;
inline constexpr int kBarCodeSuffix = 647;
inline constexpr int kStripeReaderHeader = 648;
inline constexpr int kStripeReaderSeparator = 649;
inline constexpr int kStripeReaderSuffix = 650;
inline constexpr int kDelayTime = 651;
inline constexpr int kCountry = 652;
inline constexpr int kTracks = 653;
inline constexpr int kSequence = 654;
inline constexpr int kNullDelay = 655;
inline constexpr int kRepeat = 656;
inline constexpr int kStrip = 657;
inline constexpr int kScratch = 658;

inline constexpr int kMaxLength = kSlotSize - 1;  // data bytes in a slot

// Record types written by the settings dialogs and by a reset.
inline constexpr uint8_t kTypeBarCodeOptions = 0x03;
inline constexpr uint8_t kTypeDelayTime = 0x09;
inline constexpr uint8_t kTypeCountry = 0x08;
inline constexpr uint8_t kTypeTracks = 0x0D;
inline constexpr uint8_t kTypeSequence = 0x0E;
inline constexpr uint8_t kTypeNullDelay = 0x0F;
inline constexpr uint8_t kTypeRepeat = 0x10;
inline constexpr uint8_t kTypeStrip = 0x14;
inline constexpr uint8_t kLevelType[kLevels] = {0x01, 0x11, 0x12, 0x13};

// Key record byte positions (k = key cap size at byte 2).
inline constexpr int kKeyType = 1;
inline constexpr int kKeyCapSize = 2;
inline constexpr int kKeyMembers = 3;
inline constexpr int count_pos(int k) {
  return 3 + k;
}

// Record of key location `loc` (1..161) at level index `level` (0..3).
inline constexpr int key_record(int level, int loc) {
  return level * kLocations + loc - 1;
}

}  // namespace rec

inline uint8_t* slot(SetupImage& img, int r) {
  return img.working[r];
}
inline const uint8_t* slot(const SetupImage& img, int r) {
  return img.working[r];
}

// A key cap: the one, two or four key locations (1..161) that share one
// key, in the order their key records list them.
struct KeyCap {
  uint8_t size = 0;
  uint8_t members[4]{};
};

// The key cap of location `loc` (1..161) as its record at level index
// `level` (0..3) holds it. A key cap the record cannot hold, whose members
// are not key locations, or whose member list (or that of the Normal-level
// record) leaves `loc` out, is the location alone: nothing is ever stored
// for locations that do not exist, nor for others than the one chosen.
KeyCap key_cap_at(const SetupImage& img, int level, int loc);

// Settings record: L = 2, the record type, the value. modified is set
// only when the value differs from the stored one. Returns that.
bool store_setting(SetupImage& img, int r, uint8_t type, uint8_t value);

// Key code list record (646..650): L = c + 2, byte 1 kept, byte 2 the count,
// then the codes. Counts beyond what a slot holds are cut to fit.
void store_code_list(SetupImage& img, int r, int count, const uint8_t* codes);
// The same with the record type `type` in byte 1.
void store_code_list(SetupImage& img, int r, uint8_t type, int count, const uint8_t* codes);

// Key record: byte 1 kept; key cap size k, its members, the count, the codes.
// Counts beyond what a slot holds are cut to fit.
void store_key_record(SetupImage& img, int r, int k, const uint8_t* members, int count,
                      const uint8_t* codes);

// A location with no codes at this level and a single key cap of its own:
// L = 4, the level's record type, k = 1, the location, c = 0.
void reset_key_record(SetupImage& img, int level, int loc);
// The same record written into the slot `s` of a bare record array.
void fill_reset_key_record(uint8_t* s, int level, int loc);

// Any record as its data bytes: L = length, then the bytes. Lengths beyond
// what a slot holds are cut to fit.
void store_record(SetupImage& img, int r, const uint8_t* data, int length);
