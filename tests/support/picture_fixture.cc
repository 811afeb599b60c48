#include "support/picture_fixture.h"

#include <cstring>
#include <vector>

#include "image/records.h"
#include "support/test_support.h"

void make_picture_fixture(SetupImage& img, uint8_t country) {
  make_blank_image(img);
  // Quad key caps, one programmed at all levels (members in a scrambled order).
  set_group(img, 0, {0x0C, 0x01, 0x0B, 0x02}, {44, 82, 31, 44});
  set_group(img, 1, {0x0C, 0x01, 0x0B, 0x02}, {58, 70});
  set_group(img, 2, {0x0C, 0x01, 0x0B, 0x02}, {30, 46, 30});
  set_group(img, 3, {0x0C, 0x01, 0x0B, 0x02}, {22, 27});
  set_group(img, 0, {0x28, 0x29, 0x2E, 0x2F}, {255, 0x1E, 0x30});
  set_group(img, 1, {0x28, 0x29, 0x2E, 0x2F}, {53, 54, 55});
  // Dual key caps: across the join of the top block, one above the other,
  // side by side in the strip and in the four-column block.
  set_group(img, 0, {0x0A, 0x8A}, {14});
  set_group(img, 1, {0x0A, 0x8A}, {44, 14, 44});
  set_group(img, 3, {0x0A, 0x8A}, {40});
  set_group(img, 0, {0x24, 0x2A}, {80});
  set_group(img, 1, {0x24, 0x2A}, {27, 28});
  set_group(img, 0, {0x15, 0x16}, {12, 13});
  set_group(img, 2, {0x15, 0x16}, {2, 3});
  set_group(img, 0, {0x65, 0x66}, {17, 18});
  // Single key caps: all four levels, one level other than Normal, names,
  // the extra key of six layouts.
  set_key(img, 0, 0x03, {1});
  set_key(img, 1, 0x03, {44, 4, 44});
  set_key(img, 2, 0x03, {30, 41, 30});
  set_key(img, 3, 0x03, {58, 14, 58});
  set_key(img, 1, 0x05, {9});
  set_key(img, 0, 0x3E, {15});
  set_key(img, 0, 0x59, {45});
  set_key(img, 0, 0x64, {43});
  set_key(img, 0, 0x80, {61});
  set_key(img, 3, 0x7B, {40, 41});
  set_key(img, 0, kLongTextLocation, std::vector<uint8_t>(20, 80));
  img.working[rec::kCountry][2] = country;
  img.working[rec::kDelayTime][2] = 200;
  std::memcpy(img.saved, img.working, sizeof img.saved);
}
