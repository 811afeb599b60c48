// Record numbers and byte positions of the setup image, and the writers that
// every part of the program stores records through: they never write past a
// slot and always set modified when they change something.
#pragma once
#include <algorithm>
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

// Record of key location `loc` at level index `level` (0..3).
inline constexpr int key_record(int level, Location loc) {
  return level * kLocations + loc.index();
}
inline constexpr int key_record(int level, int loc) {
  return key_record(level, Location(loc));
}

}  // namespace rec

inline uint8_t* slot(SetupImage& img, int r) {
  return img.working[r];
}
inline const uint8_t* slot(const SetupImage& img, int r) {
  return img.working[r];
}

// A key record's fields, read within the slot: the key cap size k, its
// members, and the count and codes. Readers take k from the location's
// Normal-level record for all four levels, so the count and codes are
// asked for with a k that need not be the record's own.
class KeyRecordView {
 public:
  explicit KeyRecordView(const uint8_t* s) : s_(s) {}

  // L, at most what a slot holds.
  int length() const { return std::min<int>(s_[0], rec::kMaxLength); }
  uint8_t type() const { return s_[rec::kKeyType]; }
  int cap_size() const { return s_[rec::kKeyCapSize]; }  // k as stored
  // Whether k is a key cap size: 1, 2 or 4.
  bool has_cap_size() const { return is_cap_size(cap_size()); }
  static constexpr bool is_cap_size(int k) { return k == 1 || k == 2 || k == 4; }
  const uint8_t* members() const { return s_ + rec::kKeyMembers; }  // k of them
  // How many of the k members lie inside the record.
  int members_in_record() const { return std::clamp(length() - rec::kKeyCapSize, 0, cap_size()); }

  // The count's byte position for key cap size k, and the first code's:
  // the position the rendering takes.
  static constexpr int count_position(int k) { return rec::count_pos(k); }
  static constexpr int first_code(int k) { return count_position(k) + 1; }
  // Whether the record's length reaches the count for key cap size k.
  bool holds_count(int k) const { return count_position(k) <= length(); }
  // The count for key cap size k; 0 beyond the slot.
  int count(int k) const {
    return count_position(k) <= rec::kMaxLength ? s_[count_position(k)] : 0;
  }
  const uint8_t* codes(int k) const { return s_ + first_code(k); }
  // How many codes a record of key cap size k has room for.
  static constexpr int room_for_codes(int k) { return rec::kMaxLength - count_position(k); }
  // How many of those codes lie inside the record, and inside the slot.
  int codes_in_record(int k) const {
    return holds_count(k) ? std::min(count(k), length() - count_position(k)) : 0;
  }
  int codes_in_slot(int k) const {
    return count_position(k) <= rec::kMaxLength
               ? std::min(count(k), rec::kMaxLength - count_position(k))
               : 0;
  }

 private:
  const uint8_t* s_;
};

inline KeyRecordView key_record_view(const SetupImage& img, int level, int loc) {
  return KeyRecordView(slot(img, rec::key_record(level, loc)));
}

// A key code list record's fields (646..650), read within the slot.
class CodeListView {
 public:
  explicit CodeListView(const uint8_t* s) : s_(s) {}

  static constexpr int kCountPosition = 2;
  static constexpr int kFirstCode = 3;  // the position the rendering takes
  static constexpr int kRoomForCodes = rec::kMaxLength - kCountPosition;

  int length() const { return std::min<int>(s_[0], rec::kMaxLength); }
  uint8_t type() const { return s_[1]; }
  bool holds_count() const { return length() >= kCountPosition; }
  int count() const { return s_[kCountPosition]; }  // as stored
  const uint8_t* codes() const { return s_ + kFirstCode; }
  // How many of the codes lie inside the record.
  int codes_in_record() const {
    return holds_count() ? std::min(count(), length() - kCountPosition) : 0;
  }

 private:
  const uint8_t* s_;
};

inline CodeListView code_list_view(const SetupImage& img, int r) {
  return CodeListView(slot(img, r));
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
