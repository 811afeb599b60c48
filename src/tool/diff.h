// What changed between two setup images, in the operator's terms:
// "key 15 Shift: asd -> asD", "delay time: 0 ms -> 200 ms".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/setup_image.h"

namespace tool {

// One change, as a line tells it and in its parts for the JSON output.
struct Change {
  enum class Kind { kSetting, kList, kKeyCap, kCodes, kRecord };
  Kind kind = Kind::kRecord;
  std::string subject;                    // "key 15 Shift", "delay time", "record 644"
  int record = -1;                        // the record, when the change is of one
  int location = 0;                       // 1..161 for a change of a key, else 0
  int level = -1;                         // 0..3 for a change of one level of a key
  std::string from, to;                   // as the line shows them
  std::vector<uint8_t> from_raw, to_raw;  // the codes (kList, kCodes) or bytes (kRecord)
  std::string text;                       // "key 15 Shift: asd -> asD"
};
const char* kind_name(Change::Kind kind);  // "setting", "list", "key cap", ...

// The changes in the order of their lines: settings first, then the key map
// by location; empty when the records are the same.
std::vector<Change> diff_changes(const SetupImage& a, const SetupImage& b);

// The lines of diff_changes.
std::vector<std::string> diff_images(const SetupImage& a, const SetupImage& b);

}  // namespace tool
