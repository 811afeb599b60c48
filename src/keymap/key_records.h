// The record-level primitives of the key map editor: the emptiness test of
// a location, the record type of a level, and the reset of a key cap.
#pragma once
#include <cstdint>

#include "image/setup_image.h"

inline constexpr int kAnyLevel = 0xFF;

// Whether location i + 1 has key codes at level index `level` (0..3), or at
// any level for kAnyLevel. The key cap size comes from the
// Normal-level record; a size other than 1, 2 or 4, or a count that lies
// past the end of the record, counts as empty.
bool has_codes(const SetupImage& img, int i, int level);

// Record type of a level's key records: 0x01, 0x11, 0x12, 0x13; 0 otherwise.
uint8_t level_record_type(int level);

// Empties location n's key cap at one level (the key cap stays), or with
// kAnyLevel dissolves it into empty single keys at all levels. Always sets
// modified.
void clear_key_cap(SetupImage& img, int n, int level);
