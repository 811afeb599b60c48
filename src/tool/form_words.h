// The words the text and JSON forms share for the settings, the key code
// lists and the bar code options, so that both forms name them alike. The
// options themselves are named by their table in the readers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// Named settings: the word, the record, and the names of its values.
struct SettingSyntax {
  const char* word;
  int record;
  std::vector<std::string> names;  // empty: a number of milliseconds
};
const std::vector<SettingSyntax>& setting_syntax();

struct ListSyntax {
  const char* word;
  int record;
};
extern const ListSyntax kListSyntax[5];

inline constexpr const char* kBarCodeOptionsWord = "barcode-options";
// The low three bits of the option byte, which no option uses.
inline constexpr const char* kUnusedBitsWord = "unused-bits";

}  // namespace tool
