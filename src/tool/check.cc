/*
 * Judges a setup image record by record and returns a text for each fault found, leaving the image
 * unchanged. check_image takes the country type once, runs check_key_record over the key records,
 * then picks check_setting or check_list_record for those after them; key and list records share
 * check_codes. Findings go into one vector as the records are walked, so they stay in record
 * order. A check returns early where a fault leaves later fields unreadable and otherwise goes on,
 * so one record can give several findings.
 */
#include "tool/check.h"

#include <algorithm>
#include <cstdio>

#include "image/records.h"
#include "image/settings.h"
#include "keycodes/legends.h"
#include "keymap/highlight.h"
#include "tool/records_view.h"

namespace tool {
namespace {

constexpr int kMaxCodes = 20;     // what the key code entry takes
constexpr int kMaxHexCodes = 19;  // raw codes after the hex marker
constexpr uint8_t kFirstBadHex = 0xE8;

std::string hex_literal(int b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b & 0xFF);
  return buf;
}

// Joins the members with spaces, so {0x24, 0x30} reads "24 30". No members give an empty text,
// which is why callers that may have none put "(none)" instead.
std::string cap_text(const std::vector<uint8_t>& members) {
  std::string out;
  for (uint8_t m : members) {
    if (!out.empty()) out += ' ';
    out += location_text(m);
  }
  return out;
}

// Key numbers without a key, which the entry never stores (105, the
// system-request key, is one it does store).
bool has_no_key(uint8_t x) {
  static constexpr uint8_t kNoKey[] = {29, 42, 56, 59, 60, 62, 63, 78, 94};
  return std::find(std::begin(kNoKey), std::end(kNoKey), x) != std::end(kNoKey);
}

// A record whose key cap fields can be compared with others'.
bool cap_readable(const KeyView& v, int loc) {
  // check_key_record asks this of the Normal level before comparing a higher level with it. A bad
  // cap size, members past the record, a member outside 1..kLocations or a cap without loc is
  // already told at the Normal level, and comparing would repeat it at the others.
  if (!is_cap_size(v.cap_size) || v.count < 0) return false;
  for (uint8_t x : v.members) {
    if (x < 1 || x > kLocations) return false;
  }
  return std::find(v.members.begin(), v.members.end(), loc) != v.members.end();
}

// Codes of one list (key record or reader record).
void check_codes(std::vector<Finding>& out, int r, const std::vector<uint8_t>& codes, int count,
                 uint8_t country) {
  // The limits below go by count but the loops by codes.size(), so a count that runs past the
  // record does not lead the loops beyond the codes held.
  if (count == 0) return;
  if (!codes.empty() && codes[0] == keycode::kHexMarker) {
    // The marker is part of count: 20 entries are the marker and 19 hex codes, which passes; 21
    // are reported as 20 codes.
    if (count - 1 > kMaxHexCodes) {
      out.push_back({r, "hex code list of " + std::to_string(count - 1) + " codes (at most " +
                            std::to_string(kMaxHexCodes) + ")"});
    }
    // Starts behind the marker, yet positions count it, so the first hex code is at position 2.
    for (size_t i = 1; i < codes.size(); ++i) {
      if (codes[i] >= kFirstBadHex) {
        out.push_back({r, "hex code " + hex_literal(codes[i]) + " at position " +
                              std::to_string(i + 1) + " (hex codes go up to 0xE7)"});
      }
    }
    return;
  }
  if (count > kMaxCodes) {
    out.push_back(
        {r, std::to_string(count) + " key codes (at most " + std::to_string(kMaxCodes) + ")"});
  }
  for (size_t i = 0; i < codes.size(); ++i) {
    const uint8_t x = codes[i];
    const std::string at = " at position " + std::to_string(i + 1);
    // Tested first because 255 is also above kLast and would otherwise be called a wrong key
    // number.
    if (x == keycode::kHexMarker) {
      out.push_back({r, "hex marker 255" + at + " (only the first code may be one)"});
    } else if (x > keycode::kLast) {
      out.push_back({r, "key code " + std::to_string(x) + at + " is not a key number"});
    } else if (has_no_key(x)) {
      out.push_back({r, "key code " + std::to_string(x) + at + " has no key (<ERR>)"});
    } else if (x == keycode::kExtra && country == 0) {
      out.push_back({r, "key code 45" + at + " has no key with country type USA"});
    }
  }
}

void check_key_record(std::vector<Finding>& out, const SetupImage& img, int r, uint8_t country) {
  const KeyView v = key_view(img, r);
  const int level = level_of(r);
  const int loc = location_of(r);
  // Type, cap size, one member and the count take 4 bytes; with fewer, no field is judged.
  if (v.length < 4) {
    out.push_back(
        {r, "length " + std::to_string(v.length) + " is too short for a key record (at least 4)"});
    return;
  }
  if (v.type != rec::kLevelType[level]) {
    out.push_back({r, "record type " + hex_literal(v.type) + " (" +
                          hex_literal(rec::kLevelType[level]) + " for the " + kLevelNames[level] +
                          " level)"});
  }
  if (!is_cap_size(v.cap_size)) {
    out.push_back({r, "key cap type " + std::to_string(v.cap_size) + " (1, 2 or 4)"});
    return;  // members and codes cannot be told apart
  }
  if (v.count < 0) {
    out.push_back(
        {r, "the key cap's members run past the record (length " + std::to_string(v.length) + ")"});
    return;
  }

  // Members: the location's own cap, valid locations, the geometry rule.
  const auto& m = v.members;
  // The geometry rule and the partner lookup both depend on this: key_record would turn a member
  // such as A2 into the number of a record that is not that key's.
  bool members_ok = true;
  for (uint8_t x : m) {
    if (x < 1 || x > kLocations) {
      out.push_back({r, "member " + location_text(x) + " is not a key location (01..A1)"});
      members_ok = false;
    }
  }
  if (std::find(m.begin(), m.end(), loc) == m.end()) {
    out.push_back({r, "key cap " + cap_text(m) + " does not include key " + location_text(loc)});
  }
  if (members_ok && v.cap_size > 1 && !can_share_key_cap(v.cap_size, m.data())) {
    out.push_back({r, "key cap " + cap_text(m) + " breaks the key cap geometry rule"});
  }
  // The same cap at every level and in every member's records.
  if (level > 0) {
    // A damaged Normal-level record is told once, at that level.
    const KeyView normal = key_view(img, rec::key_record(0, loc));
    // Members are compared in order, so 24 2A and 2A 24 count as different caps.
    if (cap_readable(normal, loc) && (normal.cap_size != v.cap_size || normal.members != m)) {
      out.push_back(
          {r, "key cap " + cap_text(m) + " differs from the Normal level's " +
                  (normal.members.empty() ? std::string("(none)") : cap_text(normal.members))});
    }
  }
  if (members_ok) {
    for (uint8_t x : m) {
      // Each partner must list the same cap at this level. If 24 lists 24 2A and 2A lists just
      // itself, only key 24 reports it, because 2A names no partner to look up.
      if (x == loc) continue;
      const KeyView other = key_view(img, rec::key_record(level, x));
      if (other.cap_size != v.cap_size || other.members != m) {
        out.push_back(
            {r, "key cap " + cap_text(m) + ", but key " + location_text(x) + " lists " +
                    (other.members.empty() ? std::string("(none)") : cap_text(other.members))});
      }
    }
  }

  // Codes.
  const int room = KeyRecordView::room_for_codes(v.cap_size);
  // Comes before the excess tests so that an overfull quad gets one finding: a count of 20 with 19
  // codes stored also runs past the record.
  if (v.cap_size == 4 && v.count > room) {
    out.push_back({r, "quad key cap with " + std::to_string(v.count) + " key codes (at most " +
                          std::to_string(room) + " fit)"});
  } else if (v.excess < 0) {
    out.push_back({r, "count " + std::to_string(v.count) + " runs past the record (length " +
                          std::to_string(v.length) + ")"});
  } else if (v.excess > 0) {
    out.push_back({r, std::to_string(v.excess) + " bytes after the last key code"});
  }
  // Runs even when the count is wrong, so faults in the codes held are still told.
  check_codes(out, r, v.codes, v.count, country);
}

void check_list_record(std::vector<Finding>& out, const SetupImage& img, int r, uint8_t country) {
  const ListView v = list_view(img, r);
  if (v.count < 0) {
    out.push_back({r, "length " + std::to_string(v.length) +
                          " is too short for a key code list (at least 2)"});
    return;
  }
  if (v.excess < 0) {
    out.push_back({r, "count " + std::to_string(v.count) + " runs past the record (length " +
                          std::to_string(v.length) + ")"});
  } else if (v.excess > 0) {
    out.push_back({r, std::to_string(v.excess) + " bytes after the last key code"});
  }
  check_codes(out, r, v.codes, v.count, country);
}

void check_setting(std::vector<Finding>& out, const SetupImage& img, const Setting& s) {
  const SettingRecordView v = setting_record(img, s.record);
  // Without a value there is nothing to compare with the highest, so this fault ends the checks.
  // Otherwise a wrong length, type and value can give three findings for one record.
  if (!v.holds_value()) {
    out.push_back(
        {s.record, "length " + std::to_string(v.length) + " leaves no value (2 expected)"});
    return;
  }
  if (v.length != 2) {
    out.push_back({s.record, "length " + std::to_string(v.length) + " (2 expected)"});
  }
  if (v.type != s.type) {
    out.push_back({s.record, "record type " + hex_literal(v.type) + " (" + hex_literal(s.type) +
                                 " expected)"});
  }
  if (v.value > s.highest) {
    out.push_back({s.record, std::string(s.noun) + " " + std::to_string(v.value) + " is above " +
                                 std::to_string(s.highest)});
  }
}

}  // namespace

std::vector<Finding> check_image(const SetupImage& img) {
  std::vector<Finding> out;
  // The entry judges key 45 by the country type the codes are shown in.
  const uint8_t country = legend_country(img);
  for (int r = 0; r < kKeyRecords; ++r) check_key_record(out, img, r, country);
  // A record that is neither a setting nor a code list is passed over without a finding.
  for (int r = rec::kUninterpreted; r <= rec::kStrip; ++r) {
    if (const Setting* s = setting_of(r)) {
      check_setting(out, img, *s);
    } else if (code_list_of(r)) {
      check_list_record(out, img, r, country);
    }
  }
  return out;
}

std::string finding_text(const Finding& f) {
  return "record " + std::to_string(f.record) + " (" + record_label(f.record) + "): " + f.reason;
}

}  // namespace tool
