// The picture of the keyboard's 161 key locations, the cell of every
// location in it, the neighbour table that decides which locations can share
// a key cap, and the saved screen image of the picture.
#pragma once
#include <cstdint>

#include "image/setup_image.h"
#include "keymap/keymap_state.h"
#include "ui/picture.h"

inline constexpr int kLayoutCols = 80;
inline constexpr int kLayoutRows = 22;
inline constexpr int kLayoutSize = kLayoutCols * kLayoutRows;  // 1760

// Directions of neighbour_table.
namespace dir {
inline constexpr int kAbove = 0, kBelow = 1, kLeft = 2, kRight = 3;
}

const Picture& key_layout_picture();
// The picture as 1760 PC bytes, row after row, NUL-terminated.
const char* key_layout();
// Picture character at column c, row r (1-based); a blank outside it.
uint8_t layout_char(int c, int r);

// One entry per location, location n at entry n - 1: the first column, the
// width and the row of its cell.
const uint8_t* x_position_table();
const uint8_t* x_width_table();
const uint8_t* y_position_table();
// Four entries per location: the location above, below, left and right of
// it (0: none); location n's neighbour d at entry (n - 1) * 4 + d.
const uint8_t* neighbour_table();

inline bool valid_location(int n) {
  return Location(n).valid();
}
// Neighbour d of location n; 0 for none, and for a location outside 1..161.
int neighbour(int n, int d);

// Refills drawn_picture from the plain picture in yellow on blue.
void fill_plain_picture(KeymapState& km);
