// The record-level primitives of the key map editor: the emptiness test of
// a location, the record type of a level, and the reset of a key cap.
#pragma once
#include <cstdint>

#include "image/records.h"
#include "image/setup_image.h"

inline constexpr int kAnyLevel = 0xFF;

// Whether location `loc` has key codes at level index `level` (0..3), or at
// any level for kAnyLevel. The key cap size comes from the
// Normal-level record; a size other than 1, 2 or 4, or a count that lies
// past the end of the record, counts as empty.
bool has_codes(const SetupImage& img, Location loc, int level);

// Location n's key cap as its Normal-level record gives it: the size (byte
// 2) and, for a size of 1, 2 or 4, the members. A member list that leaves n
// out (only a damaged file holds one) makes n a single key cap of its own;
// any other size comes back as it is, with no members.
KeyCap normal_key_cap(const SetupImage& img, int n);

// Record type of a level's key records: 0x01, 0x11, 0x12, 0x13; 0 otherwise.
uint8_t level_record_type(int level);

// Empties location n's key cap at one level (the key cap stays), or with
// kAnyLevel dissolves it into empty single keys at all levels. Always sets
// modified.
void clear_key_cap(SetupImage& img, int n, int level);
