// Fuzzes the import of the text and JSON forms on arbitrary text: nothing
// may crash, and whatever imports exports to a text that imports to the same
// bytes again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tool/model.h"
#include "tool/text_form.h"

namespace {

using Parse = bool (*)(std::string_view, tool::SetupModel&, std::vector<std::string>&);
using Write = std::string (*)(const tool::SetupModel&);

bool import(Parse parse, std::string_view text, SetupImage& img, std::vector<uint8_t>& trailing) {
  tool::SetupModel m;
  std::vector<std::string> errors;
  return parse(text, m, errors) && tool::image_of(m, img, trailing, errors);
}

void same_bytes_again(Parse parse, Write write, std::string_view text) {
  auto first = std::make_unique<SetupImage>();
  std::vector<uint8_t> trailing;
  if (!import(parse, text, *first, trailing)) return;
  const std::string again = write(tool::model_of(*first, trailing));
  auto second = std::make_unique<SetupImage>();
  std::vector<uint8_t> trailing2;
  if (!import(parse, again, *second, trailing2)) std::abort();
  for (int r = 0; r < kRecords; ++r) {
    if (std::memcmp(first->working[r], second->working[r], first->working[r][0] + 1) != 0) {
      std::abort();
    }
  }
  if (trailing != trailing2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  same_bytes_again(tool::parse_text, tool::text_of, text);
  same_bytes_again(tool::parse_json, tool::json_of, text);
  return 0;
}
