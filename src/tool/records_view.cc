/*
 * Decodes the records of a setup image into plain structures and turns records, locations and
 * codes into text. The views take the bytes a record claims to have, limited to what its slot can
 * hold, and report whether the record is regular instead of refusing it. The text functions build
 * on each other: a rendering goes through contents_text and then legends_to_utf8. The caller's
 * image is only read; codes_text writes to an image of its own.
 */
#include "tool/records_view.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "image/records.h"
#include "image/settings.h"
#include "keycodes/render.h"
#include "platform/charset.h"

namespace tool {

// A const at namespace scope would be local to this file; the extern declaration in the header
// gives it external linkage. The index is the result of level_of.
const char* const kLevelNames[4] = {"Normal", "Shift", "Ctrl", "Alt"};

namespace {

// A damaged length byte may claim more than a slot holds, so it is capped before it is used as a
// range.
int stored_length(const SetupImage& img, int r) {
  return std::min<int>(slot(img, r)[0], rec::kMaxLength);
}

}  // namespace

std::vector<uint8_t> record_data(const SetupImage& img, int r) {
  const uint8_t* s = slot(img, r);
  return std::vector<uint8_t>(s + 1, s + 1 + stored_length(img, r));
}

// Decodes in the order of the bytes and stops at the first field that is missing; the later fields
// then keep their defaults, -1 or empty, and regular stays false.
KeyView key_view(const SetupImage& img, int r) {
  KeyView v;
  const KeyRecordView key(slot(img, r));
  const int len = key.length();
  v.length = slot(img, r)[0];
  if (len >= 1) v.type = key.type();
  if (len >= 2) v.cap_size = key.cap_size();
  if (v.cap_size < 0) return v;
  const int k = v.cap_size;
  v.members.assign(key.members(), key.members() + key.members_in_record());
  if (!key.holds_count(k)) return v;
  v.count = key.count(k);
  v.codes.assign(key.codes(k), key.codes(k) + key.codes_in_record(k));
  // Uses the length byte as stored, not the capped one. With k = 1 and c = 2 the count is at byte
  // 4, so L = 6 gives 6 - 4 - 2 = 0; L = 7 gives 1, one byte too many.
  v.excess = v.length - KeyRecordView::count_position(k) - v.count;

  const int loc = location_of(r);
  // Sorted in a copy, since adjacent_find sees only neighbouring duplicates and v.members must
  // keep the stored order.
  std::vector<uint8_t> sorted = v.members;
  std::sort(sorted.begin(), sorted.end());
  const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  const bool valid = std::all_of(sorted.begin(), sorted.end(),
                                 [](uint8_t m) { return m >= 1 && m <= kLocations; });
  const bool own = std::find(sorted.begin(), sorted.end(), loc) != sorted.end();
  v.regular = is_cap_size(v.cap_size) && v.excess == 0 && v.type == rec::kLevelType[level_of(r)] &&
              distinct && valid && own;
  return v;
}

ListView list_view(const SetupImage& img, int r) {
  ListView v;
  const CodeListView list = code_list_view(img, r);
  v.length = slot(img, r)[0];
  if (list.length() >= 1) v.type = list.type();
  if (list.holds_count()) {
    v.count = list.count();
    v.codes.assign(list.codes(), list.codes() + list.codes_in_record());
    v.excess = v.length - CodeListView::kCountPosition - v.count;
  }
  // Without a count, excess still has its default 0, so the count must be tested too.
  v.regular = v.count >= 0 && v.excess == 0;
  return v;
}

uint8_t legend_country(const SetupImage& img) {
  const SettingRecordView s = setting_record(img, rec::kCountry);
  return s.holds_value() && s.value <= 7 ? s.value : 0;
}

std::string hex_byte_text(int b) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", b & 0xFF);
  return buf;
}

std::string location_text(int loc) {
  return Location(loc).text();
}

// The key range is tried first, then settings and code lists; a number that none of them knows is
// still labelled.
std::string record_label(int r) {
  if (r >= 0 && r < kKeyRecords) {
    return "key " + location_text(location_of(r)) + " " + kLevelNames[level_of(r)];
  }
  if (const Setting* s = setting_of(r)) return s->subject;
  if (const CodeListRecord* l = code_list_of(r)) return l->subject;
  return "record " + std::to_string(r);
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += hex_byte_text(b);
  }
  return out;
}

std::string legends_to_utf8(std::string_view pc_text) {
  std::string out;
  for (char ch : pc_text) {
    // char may be signed, and a byte such as 0x9A would then compare as negative and miss the test
    // below.
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 0x80 || b == 0x15) {
      out += pc::to_utf8(b);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string codes_text(const std::vector<uint8_t>& codes, uint8_t country) {
  // The rendering reads lists out of an image; the scratch slot of a private
  // one holds the list in its shortest form.
  thread_local const auto scratch = std::make_unique<SetupImage>();
  // Codes beyond what one record can hold are not rendered. The scratch image is kept per thread
  // and overwritten by each call, so threads do not share it.
  const size_t n = std::min<size_t>(codes.size(), rec::kMaxLength);
  store_record(*scratch, rec::kScratch, codes.data(), static_cast<int>(n));
  char text[kContentsMax];
  contents_text(*scratch, rec::kScratch, 1, country, text);
  return legends_to_utf8(text);
}

}  // namespace tool
