// What changed between two setup images, in the operator's terms:
// "key 15 Shift: asd -> asD", "delay time: 0 ms -> 200 ms".
#pragma once
#include <string>
#include <vector>

#include "image/setup_image.h"

namespace tool {

// One line per change, settings first, then the key map by location; empty
// when the records are the same.
std::vector<std::string> diff_images(const SetupImage& a, const SetupImage& b);

}  // namespace tool
