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
int display_attr(int type, int size);

// Each drawing routine rewrites picture characters in the type's attribute
// and leaves the attribute at yellow on blue. Locations outside 1..161 draw
// nothing.
void change_display(Console& con, int type, int n);
void change_display2(Console& con, int type, int m, int n);
// `members`: four locations of a 2x2 square, in any order.
void change_display4(Console& con, int type, const uint8_t* members);
// Draws the key cap that location n belongs to, read from its Normal-level
// record; nothing for a key cap size other than 1, 2 or 4.
void display_location(Console& con, const SetupImage& img, int type, int n);

// 0 when the first `count` (2, 3 or 4) entries of `list` can belong to one
// key cap, 1 when they cannot (also for a location outside 1..161).
int check_relation(int count, const uint8_t* list);

// Full redraw of locations 1..count at the level of `km`, saved into its
// screen_buf1. 0 when done; 1 when a stored dual or quad key cap fails the
// geometry test (the redraw stops there and screen_buf1 is not refreshed).
int ana_screen_buf(Console& con, const SetupImage& img, KeymapState& km, int count);
