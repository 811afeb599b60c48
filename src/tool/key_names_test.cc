#include "tool/key_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "keycodes/entry.h"
#include "keycodes/legends.h"

namespace tool {
namespace {

TEST(KeyNames, EveryKeyHasOneNameAndEveryNameOneKey) {
  std::set<std::string> seen;
  for (int x = 0; x < kKeyNumbers; ++x) {
    // A key the entry takes with some country type has a name; a number
    // without a key has none.
    const bool key = valid_key_code(x, 0) || valid_key_code(x, 2);
    const char* name = key_name(x);
    ASSERT_EQ(name != nullptr, key) << x;
    if (!name) continue;
    EXPECT_TRUE(seen.insert(name).second) << name;
    EXPECT_EQ(key_code_of_name(name), x) << name;
    // Names are single words of the text form, and never numbers.
    for (char c : std::string(name))
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(name[0]))) << name;
  }
  EXPECT_EQ(key_name(kKeyNumbers), nullptr);
  EXPECT_EQ(key_name(-1), nullptr);
}

TEST(KeyNames, NamesAreReadInAnyCaseAndOnlyWhole) {
  const struct {
    const char* name;
    std::optional<int> code;
  } cases[] = {
      {"LShift", 44},
      {"lshift", 44},
      {"LSHIFT", 44},
      {"RShift", 57},
      {"a", 31},
      {"A", 31},
      {"Enter", 43},
      {"KPEnter", 109},
      {"Null", 0},
      {"Digit1", 2},
      {"F1", 70},
      {"F2", 65},
      {"Extra", 45},
      {"SysRq", 105},
      {"Shift", std::nullopt},
      {"LShift2", std::nullopt},
      {"", std::nullopt},
      {"<Entr>", std::nullopt},
      {"1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(key_code_of_name(c.name), c.code) << c.name;
}

// ---- the lists in the documents, made from the tables ----

// A legend character as a Markdown code span that a table cell shows as it is.
std::string md_char(char c) {
  if (c == '`') return "`` ` ``";
  if (c == '|') return "`\\|`";
  return std::string("`") + c + "`";
}

std::string md_key_table() {
  std::string out =
      "| Key number | Name | USA legends | Note |\n"
      "|---:|---|---|---|\n";
  for (int x = 0; x < kKeyNumbers; ++x) {
    const std::string_view legend = legend_of(static_cast<uint8_t>(x), 0);
    std::string legends;
    if (legend.size() == 2) {
      legends = md_char(legend[0]) + " " + md_char(legend[1]);
    } else {
      legends = "`" + std::string(legend) + "`";
    }
    std::string note;
    if (x == keycode::kNull) {
      note = "the null code: a pause of the null code delay";
    } else if (x == keycode::kExtra) {
      note = "the key between left Shift and Z of six layouts (`" + std::string(legend_of(x, 2)) +
             "`); not with USA";
    } else if (!key_name(x)) {
      note = "no key";
    } else if (x == 105) {
      note = "what the PC's system request key gives";
    } else if (x == keycode::kLeftShift || x == keycode::kRightShift) {
      note = "modifier: Shift";
    } else if (x == keycode::kLeftCtrl || x == keycode::kRightCtrl) {
      note = "modifier: Ctrl";
    } else if (x == keycode::kLeftAlt || x == keycode::kRightAlt) {
      note = "modifier: Alt";
    }
    std::string row = "| " + std::to_string(x) + " |";
    for (const std::string& cell :
         {key_name(x) ? "`" + std::string(key_name(x)) + "`" : std::string(), legends, note}) {
      row += cell.empty() ? " |" : " " + cell + " |";
    }
    out += row + "\n";
  }
  return out;
}

// The names for the manual page: four "NUMBER NAME" a line.
std::string man_key_list() {
  std::string out = "```\n";
  int column = 0;
  for (int x = 0; x < kKeyNumbers; ++x) {
    if (!key_name(x)) continue;
    char cell[32];
    std::snprintf(cell, sizeof cell, "%3d %-14s", x, key_name(x));
    out += cell;
    if (++column == 4) {
      while (out.back() == ' ') out.pop_back();
      out += "\n";
      column = 0;
    }
  }
  while (out.back() == ' ') out.pop_back();
  if (column != 0) out += "\n";
  return out + "```\n";
}

// The lines of `path` between the line that holds `begin` and the one that
// holds `end`.
std::string block_of(const std::string& path, const std::string& begin, const std::string& end) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::string line, out;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.find(end) != std::string::npos) return out;
    if (inside) out += line + "\n";
    if (line.find(begin) != std::string::npos) inside = true;
  }
  ADD_FAILURE() << path << ": no lines between \"" << begin << "\" and \"" << end << "\"";
  return out;
}

// The block a document should have; when it has another, the right one is
// written into the build directory to be copied over.
void expect_block(const std::string& doc, const std::string& begin, const std::string& end,
                  const std::string& want) {
  const std::string have = block_of(std::string(SETUP161_SOURCE_DIR) + "/" + doc, begin, end);
  if (have == want) return;
  std::string copy = doc;
  for (char& c : copy) c = c == '/' ? '_' : c;
  const std::string path = std::string(SETUP161_BINARY_DIR) + "/" + copy + ".block";
  std::ofstream(path) << want;
  ADD_FAILURE() << doc << ": the lines between \"" << begin << "\" and \"" << end
                << "\" are not what the tables give; the right ones are in " << path;
}

TEST(KeyNames, TheDocumentsListEveryKeyAsTheTablesHaveIt) {
  expect_block("docs/tool.md", "<!-- key table -->", "<!-- end of key table -->", md_key_table());
  expect_block("docs/man/setup161.5.scd", "; key names", "; end of key names", man_key_list());
}

}  // namespace
}  // namespace tool
