// Colouring of the key location picture: one cell, a dual or quad key cap,
// the key cap a location belongs to, the key cap geometry test, and the
// full redraw from the working image.
#pragma once
#include <cstdint>

#include "image/setup_image.h"
#include "keymap/keymap_state.h"
#include "platform/console.h"

// Display types.
namespace disp {
inline constexpr int kPlain = 1;       // not programmed at any level
inline constexpr int kProgrammed = 2;  // programmed at the current level
inline constexpr int kSelected = 3;    // subject of the running operation (blinks)
inline constexpr int kOtherLevel = 4;  // programmed at another level only (single cells)
inline constexpr int kClearing = 5;    // the same, about to be cleared (blinks)
}  // namespace disp

// The attribute of a display type for a key cap of `size` locations (1, 2
// or 4); -1 when that combination keeps the current attribute.
int paint_attr(int type, int size);

// Each painting routine rewrites picture characters in the type's attribute
// and leaves the attribute at yellow on blue. Locations outside 1..161 draw
// nothing.
void paint_location(Console& con, int type, int n);
void paint_dual(Console& con, int type, int m, int n);
// `members`: four locations of a 2x2 square, in any order.
void paint_quad(Console& con, int type, const uint8_t* members);
// Draws the key cap that location n belongs to, read from its Normal-level
// record; nothing for a key cap size other than 1, 2 or 4.
void paint_key_cap_of(Console& con, const SetupImage& img, int type, int n);
// The same in attribute `a`, for pictures of other meanings (verifying).
void paint_key_cap_in(Console& con, const SetupImage& img, uint8_t a, int n);

// Whether the first `count` (2, 3 or 4) entries of `list` can belong to one
// key cap: neighbours, or corners of a 2x2 square (never a location outside
// 1..161).
bool can_share_key_cap(int count, const uint8_t* list);

enum class KeyMapDrawing {
  kDrawn,
  kDamagedKeyCap,  // a stored dual or quad key cap fails can_share_key_cap
};

// Full redraw of locations 1..count at the level of `km`, saved into its
// drawn_picture. On a damaged key cap the redraw stops there and
// drawn_picture is not refreshed.
KeyMapDrawing draw_key_map(Console& con, const SetupImage& img, KeymapState& km, int count);
