/*
 * Turns the text description into setup records, in two passes over the same array. The first
 * clears every slot and gives each key location its reset record at each level; the second applies
 * the lines in order, so a later line for a record overwrites an earlier one. The first bad line
 * ends the build, with `records` left partly filled.
 */
#include "image/factory_gen.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "image/records.h"

namespace {

// The whole word must be a number from lo to hi. The empty check is needed because strtol would
// read an empty word as 0; a value too big for a long comes back clamped and fails the range
// check.
bool parse_number(const std::string& s, int base, int lo, int hi, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, base);
  if (*end != 0 || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

bool build_factory_image(const std::string& text, uint8_t (*records)[kSlotSize],
                         std::string& error) {
  std::memset(records, 0, kRecords * kSlotSize);
  for (int level = 0; level < rec::kLevels; ++level) {
    for (int loc = 1; loc <= kLocations; ++loc) {
      fill_reset_key_record(records[rec::key_record(level, loc)], level, loc);
    }
  }
  std::istringstream in(text);
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb)) continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    auto fail = [&](const char* why) {
      error = "line " + std::to_string(lineno) + ": " + why;
      return false;
    };
    int r = 0;
    if (verb == "key") {
      int loc = 0;
      if (args.empty() || !parse_number(args[0], 16, 1, kLocations, loc))
        return fail("bad location");
      // The empty check above comes first, or this unsigned subtraction would wrap.
      if (args.size() - 1 > 20) return fail("more than 20 key codes");
      uint8_t* s = records[rec::key_record(0, loc)];
      int c = static_cast<int>(args.size()) - 1;
      for (int i = 0; i < c; ++i) {
        int code = 0;
        if (!parse_number(args[i + 1], 10, 0, 112, code)) return fail("bad key number");
        s[5 + i] = static_cast<uint8_t>(code);
      }
      // The length byte counts what follows it: four bytes, the last being the code count, then
      // the codes. "key 5 30 31" gives s[4] = 2, s[5] = 30, s[6] = 31 and s[0] = 6.
      s[4] = static_cast<uint8_t>(c);
      s[0] = static_cast<uint8_t>(4 + c);
    } else if (verb == "setting" || verb == "list" || verb == "raw") {
      if (args.empty() || !parse_number(args[0], 10, rec::kUninterpreted, rec::kStrip, r)) {
        return fail("bad record number");
      }
      std::vector<uint8_t> bytes;
      for (size_t i = 1; i < args.size(); ++i) {
        int b = 0;
        if (!parse_number(args[i], 16, 0, 255, b)) return fail("bad byte");
        bytes.push_back(static_cast<uint8_t>(b));
      }
      if (verb == "setting" && bytes.size() != 2) return fail("a setting is a type and a value");
      if (verb == "list") {
        if (bytes.size() != 1) return fail("a list is given by its record type");
        // A zero count of codes follows the type, so the record length is 2.
        bytes.push_back(0);
      }
      if (bytes.size() > rec::kMaxLength) return fail("record longer than a slot");
      records[r][0] = static_cast<uint8_t>(bytes.size());
      std::memcpy(records[r] + 1, bytes.data(), bytes.size());
    } else {
      return fail("unknown line");
    }
  }
  return true;
}
