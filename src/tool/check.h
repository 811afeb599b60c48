// Everything in a setup image that would make the editor or the keyboard
// misbehave, one finding per fault.
#pragma once
#include <string>
#include <vector>

#include "image/setup_image.h"

namespace tool {

struct Finding {
  int record;
  std::string reason;
};

// Findings in record order. An image the editor and the keyboard take as
// they are gives none.
std::vector<Finding> check_image(const SetupImage& img);

// "record 20 (key 15 Normal): reason"
std::string finding_text(const Finding& f);

}  // namespace tool
