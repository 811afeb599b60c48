// The text form of a setup file: line-based UTF-8 meant to be read, edited
// and diffed in version control. Also the JSON form for other tools.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tool/model.h"

namespace tool {

inline constexpr const char* kTextMagic = "setup161-text";
inline constexpr int kTextVersion = 1;

// The codes as a statement of the text form writes them: " 1 2" or
// " hex 0B 00".
std::string codes_words(const std::vector<uint8_t>& codes);

// The text form of a model. It depends on the contents alone, not on the
// file's name or place.
std::string text_of(const SetupModel& model);

// Reads the text form. False with one message per problem, "line N: text".
bool parse_text(std::string_view text, SetupModel& model, std::vector<std::string>& errors);

// The JSON form (an object; see docs/tool.md).
std::string json_of(const SetupModel& model);
bool parse_json(std::string_view text, SetupModel& model, std::vector<std::string>& errors);

}  // namespace tool
