// The record-level primitives of the key map editor (emptiness test, record
// type of a level, reset of a key cap) and the choice of a key cap's
// locations by the operator.
#pragma once
#include <cstdint>

#include "core/ctx.h"

inline constexpr int kAnyLevel = 0xFF;

// 1 when location i + 1 has key codes at level index `level` (0..3), or at
// any level for kAnyLevel; 0 when empty. The key cap size comes from the
// Normal-level record; a size other than 1, 2 or 4, or a count that lies
// past the end of the record, counts as empty.
int check_empty(const SetupImage& img, int i, int level);
inline int check_empty(const Ctx& ctx, int i, int level) {
  return check_empty(ctx.img, i, level);
}

// Record type of a level's key records: 0x01, 0x11, 0x12, 0x13; 0 otherwise.
uint8_t level_com(int level);

// Empties location n's key cap at one level (the key cap stays), or with
// kAnyLevel dissolves it into empty single keys at all levels. Always sets
// modified.
void delete_key(Ctx& ctx, int n, int level);

// Lets the operator type the one, two or four locations of a key cap. 1: the
// key cap is in key_location_buf and key_cap_buf and drawn as selected;
// 27: Esc.
int select_key_location(Ctx& ctx, int count);
