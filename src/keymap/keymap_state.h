// What the key map editor keeps between two of its calls: the level being
// edited and the copy of the key location picture as last drawn.
#pragma once
#include <cstdint>

struct KeymapState {
  uint8_t level = 0;
  uint8_t drawn_picture[22 * 80 * 2]{};
};
