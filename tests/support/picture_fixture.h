// A setup image for the pictures and legends: single, dual (side by side,
// across a join, one above the other) and quad key caps, key caps programmed
// at all four levels, at one level only, a hex code list, national legends
// and a text too long for its key cap.
#pragma once
#include <cstdint>

#include "image/setup_image.h"

// Fills `img` with the fixture; `country` goes into the country type record.
void make_picture_fixture(SetupImage& img, uint8_t country = 0);

// The location of the fixture's key cap whose Normal-level text cannot fit.
inline constexpr int kLongTextLocation = 0x0D;
