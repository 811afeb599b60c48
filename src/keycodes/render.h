// Key code lists as text: the contents line of screens and the report.
#pragma once
#include <cstdint>

#include "image/records.h"
#include "platform/console.h"

// Size of every buffer that receives a rendering, terminator included.
inline constexpr int kContentsMax = 256;

// Renders the key code list of record `record` (0..658) whose first code is at
// slot byte `start_code` (the count is the byte before it) in the legends of
// `country`. Writes at most kContentsMax bytes into `contents`, terminator
// included, and reads nothing outside the record or the slot.
void contents_text(const SetupImage& img, int record, int start_code, uint8_t country,
                   char* contents);

// The contents line of location `loc` at level index `level` on screen row
// `row`, labelled `desc`. It keeps to its row: a longer line is cut and ends in
// » at the row's last column (the column before it on row 25, whose last
// cell would scroll the screen). Returns the key cap the location belongs
// to there (key_cap_at); a location or level outside the image shows
// nothing and is the location alone.
KeyCap show_contents_line(Console& con, const SetupImage& img, int level, int loc, int row,
                          const char* desc);

// The stored country type (record 652, byte 2), as stored.
uint8_t country_type(const SetupImage& img);
