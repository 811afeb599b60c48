/*
 * Writes and checks the records in the working slots of a setup image. Byte 0 of a slot is the
 * length L of the data after it, and the writers cut their counts so that L stays within
 * kMaxLength. They set img.modified, except fill_reset_key_record, which has no image, and
 * store_setting when the value stays the same. key_cap_at reads a key cap back and falls back to
 * the location alone if the record does not hold together.
 */
#include "image/records.h"

#include <algorithm>
#include <cstring>

bool store_setting(SetupImage& img, int r, uint8_t type, uint8_t value) {
  uint8_t* s = slot(img, r);
  // Compared before the bytes are overwritten. The length and type are written even when the value
  // is the same.
  bool changed = s[2] != value;
  s[0] = 2;
  s[1] = type;
  s[2] = value;
  if (changed) img.modified = 1;
  return changed;
}

void store_code_list(SetupImage& img, int r, int count, const uint8_t* codes) {
  count = std::clamp(count, 0, CodeListView::kRoomForCodes);
  uint8_t* s = slot(img, r);
  uint8_t tmp[kSlotSize];
  if (count > 0) std::memcpy(tmp, codes, count);  // codes may live in the slot itself
  // L counts the type, the count byte and the codes: 3 codes give L = 5.
  s[0] = static_cast<uint8_t>(count + 2);
  s[2] = static_cast<uint8_t>(count);
  if (count > 0) std::memcpy(s + 3, tmp, count);
  img.modified = 1;
}

void store_code_list(SetupImage& img, int r, uint8_t type, int count, const uint8_t* codes) {
  slot(img, r)[1] = type;
  store_code_list(img, r, count, codes);
}

void store_key_record(SetupImage& img, int r, int k, const uint8_t* members, int count,
                      const uint8_t* codes) {
  k = std::clamp(k, 0, 4);
  // The room depends on k, so k is clamped first.
  count = std::clamp(count, 0, KeyRecordView::room_for_codes(k));
  // Both lists are copied out before the slot changes, as either may lie in it and a new k moves
  // the codes.
  uint8_t tmp_members[4];
  uint8_t tmp_codes[kSlotSize];
  if (k > 0) std::memcpy(tmp_members, members, k);
  if (count > 0) std::memcpy(tmp_codes, codes, count);
  uint8_t* s = slot(img, r);
  // Type, k, members, count, codes: k = 2 with 3 codes gives L = 8, the count at byte 5 and codes
  // at 6 to 8.
  s[0] = static_cast<uint8_t>(k + count + 3);
  s[rec::kKeyCapSize] = static_cast<uint8_t>(k);
  if (k > 0) std::memcpy(s + rec::kKeyMembers, tmp_members, k);
  s[rec::count_pos(k)] = static_cast<uint8_t>(count);
  if (count > 0) std::memcpy(s + rec::count_pos(k) + 1, tmp_codes, count);
  img.modified = 1;
}

void fill_reset_key_record(uint8_t* s, int level, int loc) {
  s[0] = 4;
  s[1] = rec::kLevelType[level];
  s[2] = 1;
  s[3] = static_cast<uint8_t>(loc);
  s[4] = 0;
}

void reset_key_record(SetupImage& img, int level, int loc) {
  fill_reset_key_record(slot(img, rec::key_record(level, loc)), level, loc);
  img.modified = 1;
}

void store_record(SetupImage& img, int r, const uint8_t* data, int length) {
  length = std::clamp(length, 0, rec::kMaxLength);
  uint8_t* s = slot(img, r);
  // memmove, since `data` may overlap the slot.
  if (length > 0) std::memmove(s + 1, data, length);
  s[0] = static_cast<uint8_t>(length);
  img.modified = 1;
}

KeyCap key_cap_at(const SetupImage& img, int level, int loc) {
  KeyCap cap;
  const uint8_t* s = slot(img, rec::key_record(level, loc));
  const int len = std::min<int>(s[0], rec::kMaxLength);
  const int size = s[rec::kKeyCapSize];
  // The count byte must lie within the record: a size of 4 needs L of at least 7.
  bool sound = size >= 1 && size <= 4 && rec::count_pos(size) <= len;
  for (int i = 0; sound && i < size; ++i) {
    const int m = s[rec::kKeyMembers + i];
    sound = m >= 1 && m <= kLocations;
  }
  // A member list that leaves the location out, in this record or in its
  // Normal-level one, comes only from a damaged file.
  auto lists_loc = [loc](const uint8_t* r) {
    // Clamped because the Normal-level record's size byte has not been checked; 200 would search
    // far past the members.
    const int k = std::clamp<int>(r[rec::kKeyCapSize], 0, 4);
    return std::find(r + rec::kKeyMembers, r + rec::kKeyMembers + k, loc) !=
           r + rec::kKeyMembers + k;
  };
  sound = sound && lists_loc(s) && lists_loc(slot(img, rec::key_record(0, loc)));
  if (sound) {
    cap.size = static_cast<uint8_t>(size);
    std::memcpy(cap.members, s + rec::kKeyMembers, size);
  } else {
    cap.size = 1;
    cap.members[0] = static_cast<uint8_t>(loc);
  }
  return cap;
}
