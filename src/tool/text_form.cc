/*
 * Writes a SetupModel as editable text and reads such text back. The writer goes through fixed
 * sections and adds comments that show what the codes send. The reader cuts the text into lines
 * and tokens, and the first word of a line picks the parser that appends to the model. Parsers
 * return an error text or an empty string, so bad lines after the first statement are gathered in
 * one run. Both directions take the words of settings and code lists from the same tables, and a
 * change to what one side writes needs the same change in what the other accepts.
 */
#include "tool/text_form.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "image/records.h"
#include "image/settings.h"
#include "platform/hex_digit.h"
#include "tool/form_words.h"
#include "tool/key_names.h"
#include "tool/records_view.h"

namespace tool {

// Every word brings its own leading space, so the result can follow a colon directly and no codes
// add nothing. A leading 255 is written as "hex": 30 48 gives " 30 48", while 255 28 gives " hex
// 1C".
std::string codes_words(const std::vector<uint8_t>& codes) {
  std::string out;
  if (!codes.empty() && codes[0] == 255) {
    out = " hex";
    for (size_t i = 1; i < codes.size(); ++i) out += " " + hex_byte_text(codes[i]);
  } else {
    for (uint8_t c : codes) out += " " + std::to_string(c);
  }
  return out;
}

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 0x7F can have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Pads a statement so that the comments after it line up.
std::string with_comment(const std::string& statement, const std::string& comment) {
  std::string text = comment;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // A comment that is empty or only spaces leaves no bare "#" behind.
  if (text.empty()) return statement + "\n";
  std::string line = statement;
  const size_t column = 40;
  // A statement of 38 characters gets two spaces, which puts the "#" at column 40; one of 40 or
  // more gets a single space.
  line += line.size() < column ? std::string(column - line.size(), ' ') : " ";
  return line + "# " + text + "\n";
}

// What the codes send, in the legends of `country`.
std::string codes_comment(const std::vector<uint8_t>& codes, uint8_t country) {
  return codes.empty() ? "" : codes_text(codes, country);
}

std::string setting_statement(const Setting& s, int value) {
  return std::string(s.word) + " " + value_name(s, value);
}

// Every option is written, also those that are off, because the reader refuses a line that misses
// one. Unused bits are written only when set, and the reader takes their absence as 0.
std::string options_statement(const Setting& s, int value) {
  std::string out = s.word;
  for (const auto& o : kBarCodeOptions) {
    const bool yes = bar_code_option_on(static_cast<uint8_t>(value), o);
    out += std::string(" ") + o.name + "=" + (yes ? "yes" : "no");
  }
  if (const int unused = value & kBarCodeUnusedBits)
    out += std::string(" ") + kUnusedBitsWord + "=" + std::to_string(unused);
  return out;
}

// ---- reading ----

struct Line {
  int number;
  std::vector<std::string> tokens;
  std::string where() const { return "line " + std::to_string(number); }
  // Answers false past the end, so parsers can ask about a colon on a short line without checking
  // the length first.
  bool colon_at(size_t i) const { return i < tokens.size() && tokens[i] == ":"; }
};

// A colon is a token of its own even without spaces around it: "key 1C Shift:30" gives key, 1C,
// Shift, ":" and 30. A "#" ends the line even in the middle of a word. Counting '\r' as a space
// lets files with CRLF line ends read the same.
std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) out.push_back(cur);
    cur.clear();
  };
  for (char c : text) {
    if (c == '#') break;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
      flush();
    } else if (c == ':') {
      flush();
      out.emplace_back(":");
    } else {
      cur += c;
    }
  }
  flush();
  return out;
}

std::optional<int> decimal_value(const std::string& s, int max) {
  // Four digits at most keep v below 10000, so the sum cannot overflow. Leading zeros count as
  // digits: "0030" is 30, "00030" is refused.
  if (s.empty() || s.size() > 4) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

// One or two digits, so the value fits a byte: "1C" is 1 * 16 + 12 = 28.
std::optional<int> hex_byte_value(const std::string& s) {
  if (s.empty() || s.size() > 2) return std::nullopt;
  int v = 0;
  for (char c : s) {
    const int d = hex_digit_value(static_cast<unsigned char>(c));
    if (d < 0) return std::nullopt;
    v = v * 16 + d;
  }
  return v;
}

// Control characters are shown as escapes, such as \x1B, so that an error stays on one line and
// cannot steer a terminal. Bytes from 0x80 up pass unchanged, which keeps UTF-8 readable.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Parses tokens [from, end) as a code list: key codes as decimal numbers or
// key names, or "hex" and raw codes. An error text, or "" when fine.
std::string parse_codes(const std::vector<std::string>& t, size_t from,
                        std::vector<uint8_t>& codes) {
  codes.clear();
  if (from < t.size() && lower(t[from]) == "hex") {
    // The marker 255 stands for the word "hex" in the codes, the reverse of codes_words. "hex"
    // with nothing after it gives just the marker.
    codes.push_back(255);
    for (size_t i = from + 1; i < t.size(); ++i) {
      auto v = hex_byte_value(t[i]);
      if (!v) return quoted(t[i]) + " is not a hex code (00..FF)";
      codes.push_back(static_cast<uint8_t>(*v));
    }
    return "";
  }
  for (size_t i = from; i < t.size(); ++i) {
    auto v = decimal_value(t[i], 255);
    // Names are tried only after numbers, so a word of digits in range is a code even where a key
    // has that digit as its name. "255 28" gives the same codes as "hex 1C".
    if (!v) v = key_code_of_name(t[i]);
    if (!v) {
      return quoted(t[i]) +
             " is not a key code (a key number 0..255 or a key name such as LShift, or \"hex\" "
             "first)";
    }
    codes.push_back(static_cast<uint8_t>(*v));
  }
  return "";
}

// Appends and does not clear, which parse_trailing needs to join several lines. Bytes before a bad
// one stay in the vector.
std::string parse_hex_bytes(const std::vector<std::string>& t, size_t from,
                            std::vector<uint8_t>& bytes) {
  for (size_t i = from; i < t.size(); ++i) {
    auto v = hex_byte_value(t[i]);
    if (!v) return quoted(t[i]) + " is not a hex byte (00..FF)";
    bytes.push_back(static_cast<uint8_t>(*v));
  }
  return "";
}

// Locations count from 1, so 00 is refused although it is a good hex byte.
std::optional<int> location_value(const std::string& s) {
  auto v = hex_byte_value(s);
  if (!v || *v < 1 || *v > kLocations) return std::nullopt;
  return v;
}

std::optional<int> level_value(const std::string& s) {
  const std::string w = lower(s);
  for (int v = 0; v < 4; ++v) {
    // Takes the full name or its first letter in either case, "shift" or "S"; this works only
    // while the four names start with different letters.
    if (w == lower(kLevelNames[v]) || (w.size() == 1 && w[0] == lower(kLevelNames[v])[0])) return v;
  }
  return std::nullopt;
}

// The statements, one function each: an error text, or "" when fine.

// "WORD NAME", "WORD N ms" or "WORD value N".
std::string parse_setting(const Setting& syn, const Line& line, SetupModel& m) {
  const auto& t = line.tokens;
  const std::string word = syn.word;
  // This form is tried first and works for every kind handled here, so a byte that has no name can
  // still be written and read back.
  if (t.size() >= 3 && lower(t[1]) == "value") {
    auto v = decimal_value(t[2], 255);
    if (!v || t.size() != 3) return "expected \"" + word + " value N\" with N 0..255";
    m.settings.push_back({syn.record, *v, line.where()});
    return "";
  }
  if (syn.kind == SettingKind::kMilliseconds) {
    // The unit may be left out: "WORD 20" and "WORD 20 ms" mean the same, any other third word is
    // an error.
    auto v = t.size() >= 2 ? decimal_value(t[1], 255) : std::nullopt;
    if (!v || t.size() > 3 || (t.size() == 3 && lower(t[2]) != "ms")) {
      return "expected \"" + word + " N ms\" with N 0..255";
    }
    m.settings.push_back({syn.record, *v, line.where()});
    return "";
  }
  // An unknown name falls through to the error below, which lists the names that are allowed.
  if (t.size() == 2) {
    if (const std::optional<int> v = value_of_name(syn, t[1])) {
      m.settings.push_back({syn.record, *v, line.where()});
      return "";
    }
  }
  std::string names;
  for (const auto& n : syn.values) names += (names.empty() ? "" : ", ") + std::string(n.name);
  return "expected \"" + word + "\" and one of " + names + ", or \"value N\"";
}

// "barcode-options NAME=yes|no ... [unused-bits=N]", every option once.
std::string parse_bar_code_options(const Line& line, SetupModel& m) {
  const auto& t = line.tokens;
  int value = 0;
  std::vector<bool> seen(kBarCodeOptionCount, false);
  bool unused_seen = false;
  for (size_t i = 1; i < t.size(); ++i) {
    const std::string tok = lower(t[i]);
    const size_t eq = tok.find('=');
    const std::string key = tok.substr(0, eq);
    // An option without "=" gets an empty value and so ends in the "takes yes or no" error.
    const std::string val = eq == std::string::npos ? "" : tok.substr(eq + 1);
    if (key == kUnusedBitsWord) {
      auto v = decimal_value(val, 7);
      if (!v || unused_seen) return "expected \"unused-bits=N\" once, with N 0..7";
      unused_seen = true;
      value |= *v;
      continue;
    }
    int o = 0;
    while (o < kBarCodeOptionCount && key != kBarCodeOptions[o].name) ++o;
    if (o == kBarCodeOptionCount) return quoted(t[i]) + " is not a bar code option";
    const BarCodeOption& option = kBarCodeOptions[o];
    if (seen[o]) return std::string(option.name) + " is given twice";
    if (val != "yes" && val != "no") return std::string(option.name) + " takes yes or no";
    seen[o] = true;
    value = with_bar_code_option(static_cast<uint8_t>(value), option, val == "yes");
  }
  // A missing option is an error and not a silent "no", so a line cut short cannot switch options
  // off.
  for (int o = 0; o < kBarCodeOptionCount; ++o) {
    if (!seen[o]) return std::string(kBarCodeOptions[o].name) + "=yes or =no is missing";
  }
  m.settings.push_back({rec::kBarCodeOptions, value, line.where()});
  return "";
}

// "WORD type HH: codes"
std::string parse_list(const CodeListRecord& syn, const Line& line, SetupModel& m) {
  const auto& t = line.tokens;
  std::optional<int> type;
  // The tokens are WORD, type, HH and the colon, so the colon is number 3 and the codes start at
  // 4. A list without codes is accepted.
  if (t.size() >= 4 && lower(t[1]) == "type" && line.colon_at(3)) type = hex_byte_value(t[2]);
  if (!type) {
    return "expected \"" + std::string(syn.word) + " type HH: codes\" with the record type in hex";
  }
  SetupModel::List list{syn.record, *type, {}, line.where()};
  std::string err = parse_codes(t, 4, list.codes);
  if (!err.empty()) return err;
  m.lists.push_back(std::move(list));
  return "";
}

// "cap LL LL ..."
std::string parse_cap(const Line& line, SetupModel& m) {
  const auto& t = line.tokens;
  SetupModel::Cap cap{{}, line.where()};
  for (size_t i = 1; i < t.size(); ++i) {
    auto v = location_value(t[i]);
    if (!v) return quoted(t[i]) + " is not a key location (01..A1)";
    cap.members.push_back(static_cast<uint8_t>(*v));
  }
  m.caps.push_back(std::move(cap));
  return "";
}

// "key LL LEVEL: codes"
std::string parse_key(const Line& line, SetupModel& m) {
  const auto& t = line.tokens;
  // The length is tested before each access, so a short line ends in an error text and not in a
  // read past the tokens.
  std::optional<int> loc = t.size() > 1 ? location_value(t[1]) : std::nullopt;
  if (!loc) return "expected \"key LL LEVEL: codes\" with a key location 01..A1";
  std::optional<int> level = t.size() > 2 ? level_value(t[2]) : std::nullopt;
  if (!level || !line.colon_at(3)) {
    return "expected \"key LL LEVEL: codes\" with the level Normal, Shift, Ctrl or Alt";
  }
  SetupModel::Key key{*level, *loc, {}, line.where()};
  std::string err = parse_codes(t, 4, key.codes);
  if (!err.empty()) return err;
  m.keys.push_back(std::move(key));
  return "";
}

// "record N: bytes"
std::string parse_record(const Line& line, SetupModel& m) {
  const auto& t = line.tokens;
  // The upper limit makes the number usable as a record index. The bytes start at token 3, after
  // "record", N and the colon.
  auto r = t.size() > 1 ? decimal_value(t[1], kRecords - 1) : std::nullopt;
  if (!r || !line.colon_at(2)) return "expected \"record N: bytes\" with N 0..657";
  SetupModel::Raw raw{*r, {}, line.where()};
  std::string err = parse_hex_bytes(t, 3, raw.data);
  if (!err.empty()) return err;
  m.raws.push_back(std::move(raw));
  return "";
}

// "trailing: bytes", as many lines as it takes.
std::string parse_trailing(const Line& line, SetupModel& m) {
  if (!line.colon_at(1)) return "expected \"trailing: bytes\"";
  std::string err = parse_hex_bytes(line.tokens, 2, m.trailing);
  if (!err.empty()) return err;
  // Bytes from several lines are joined in m.trailing, but only the place of the first line is
  // kept.
  if (m.trailing_where.empty()) m.trailing_where = line.where();
  return "";
}

// One statement, by its first word.
std::string parse_statement(const Line& line, SetupModel& m) {
  // Needs at least one token; parse_text skips empty lines before it calls this. The input is
  // lowered but the table words are not, so a table word with a capital would never match.
  const std::string word = lower(line.tokens[0]);
  for (const Setting& s : settings()) {
    if (word != s.word) continue;
    return s.kind == SettingKind::kOptions ? parse_bar_code_options(line, m)
                                           : parse_setting(s, line, m);
  }
  for (const CodeListRecord& l : code_lists()) {
    if (word == l.word) return parse_list(l, line, m);
  }
  if (word == "cap") return parse_cap(line, m);
  if (word == "key") return parse_key(line, m);
  if (word == "record") return parse_record(line, m);
  if (word == "trailing") return parse_trailing(line, m);
  return quoted(line.tokens[0]) + " is not a statement of the text form";
}

}  // namespace

std::string text_of(const SetupModel& m) {
  // Nothing here names the file: the text of a setup file is the same
  // wherever it lies and whatever it is called (git's textconv runs the
  // export on a temporary copy).
  std::string out;
  // These lines are comments to the reader, so the magic line after them is still the first
  // statement.
  out += "# A setup file as text. Edit it, then make the setup file of it again with\n";
  out += "#   setup161-tool import THIS-FILE -o FILE.MAP\n";
  out += "# Key locations are hex (01..A1) as in the editor. Key codes are key numbers\n";
  out += "# (decimal) or key names (A, LShift, Enter; see setup161(5)), or raw scan\n";
  out += "# codes after \"hex\". A comment shows what a key sends.\n";
  out += std::string(kTextMagic) + " " + std::to_string(kTextVersion) + "\n";

  // Gives the first entry for a record, or null, in which case put_settings writes no line for it.
  auto setting = [&](int r) -> const SetupModel::Setting* {
    for (const auto& s : m.settings) {
      if (s.record == r) return &s;
    }
    return nullptr;
  };
  auto put_settings = [&](SettingSection group) {
    // The table sets the order of the lines, not the model, so models with the same settings in
    // another order give the same text.
    for (const Setting& syn : settings()) {
      if (syn.group != group) continue;
      const auto* s = setting(syn.record);
      if (s == nullptr) continue;
      out += (syn.kind == SettingKind::kOptions ? options_statement(syn, s->value)
                                                : setting_statement(syn, s->value)) +
             "\n";
    }
  };
  auto put_lists = [&](SettingSection group) {
    for (const CodeListRecord& syn : code_lists()) {
      if (syn.group != group) continue;
      for (const auto& l : m.lists) {
        if (l.record != syn.record) continue;
        out += with_comment(
            std::string(syn.word) + " type " + hex_byte_text(l.type) + ":" + codes_words(l.codes),
            codes_comment(l.codes, m.country));
      }
    }
  };

  out += "\n# General\n";
  put_settings(SettingSection::kGeneral);
  out += "\n# Bar code decoder\n";
  put_settings(SettingSection::kBarCode);
  put_lists(SettingSection::kBarCode);
  out += "\n# Magnetic stripe reader\n";
  put_lists(SettingSection::kStripe);
  put_settings(SettingSection::kStripe);

  if (!m.raws.empty()) {
    out += "\n# Records as their bytes after the length byte\n";
    for (const auto& raw : m.raws) {
      std::string label = record_label(raw.record);
      // A label that only repeats "record N" says nothing new; once cleared, with_comment writes
      // no comment. rfind with position 0 tests for a prefix.
      if (label.rfind("record ", 0) == 0) label.clear();
      out += with_comment("record " + std::to_string(raw.record) + ":" +
                              (raw.data.empty() ? "" : " " + hex_bytes(raw.data)),
                          label);
    }
  }
  if (!m.caps.empty()) {
    out += "\n# Key caps of more than one location (all others are single)\n";
    for (const auto& c : m.caps) {
      std::string line = "cap";
      for (uint8_t x : c.members) line += " " + location_text(x);
      out += with_comment(line, c.members.size() == 2 ? "dual" : "quad");
    }
  }
  // No key has level -1, so the first key gets a heading. A heading is written at each change of
  // level, so keys should come grouped by level or headings repeat.
  int level = -1;
  for (const auto& k : m.keys) {
    if (k.level != level) {
      level = k.level;
      out += std::string("\n# ") + kLevelNames[level] + " level\n";
    }
    out += with_comment("key " + location_text(k.location) + " " + kLevelNames[k.level] + ":" +
                            codes_words(k.codes),
                        codes_comment(k.codes, m.country));
  }
  if (!m.trailing.empty()) {
    out += "\n# Bytes after the last record (the program does not read them)\n";
    // Sixteen bytes a line: 40 bytes give lines of 16, 16 and 8, which the reader joins again.
    for (size_t i = 0; i < m.trailing.size(); i += 16) {
      const size_t n = std::min<size_t>(16, m.trailing.size() - i);
      out +=
          "trailing: " +
          hex_bytes(std::vector<uint8_t>(m.trailing.begin() + static_cast<std::ptrdiff_t>(i),
                                         m.trailing.begin() + static_cast<std::ptrdiff_t>(i + n))) +
          "\n";
    }
  }
  return out;
}

bool parse_text(std::string_view text, SetupModel& m, std::vector<std::string>& errors) {
  m = SetupModel{};
  // The model is reset but errors is only added to, so success is judged by whether this call
  // added one.
  const size_t errors_before = errors.size();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark
  bool magic = false;
  int number = 0;
  size_t pos = 0;
  // With "<=" an empty text still gets one pass, and a text that ends in a newline gets a last
  // empty line, which is skipped. A last line without a newline ends at text.size(), and pos then
  // passes it and stops the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    Line line{++number, tokenize(text.substr(pos, end - pos))};
    pos = end + 1;
    if (line.tokens.empty()) continue;
    // The first line with tokens must be the magic word and version, in exact case. Without it
    // reading stops at once, since each later line would only add a misleading error.
    if (!magic) {
      if (line.tokens.size() != 2 || line.tokens[0] != kTextMagic) {
        errors.push_back(line.where() + ": not the text form of a setup file (it starts with \"" +
                         kTextMagic + " " + std::to_string(kTextVersion) + "\")");
        return false;
      }
      // Compared as text, so a version with a leading zero does not match.
      if (line.tokens[1] != std::to_string(kTextVersion)) {
        errors.push_back(line.where() + ": version " + quoted(line.tokens[1]) +
                         " of the text form is not known (" + std::to_string(kTextVersion) + ")");
        return false;
      }
      magic = true;
      continue;
    }
    std::string err = parse_statement(line, m);
    if (!err.empty()) errors.push_back(line.where() + ": " + err);
  }
  // Reached when the text held nothing but blank lines and comments.
  if (!magic) {
    errors.push_back(std::string("empty: the text form starts with \"") + kTextMagic + " " +
                     std::to_string(kTextVersion) + "\"");
    return false;
  }
  return errors.size() == errors_before;
}

}  // namespace tool
