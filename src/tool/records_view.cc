#include "tool/records_view.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "image/records.h"
#include "keycodes/render.h"
#include "platform/charset.h"

namespace tool {

const char* const kLevelNames[4] = {"Normal", "Shift", "Ctrl", "Alt"};
const char* const kTrackNames[7] = {"any", "1", "2", "3", "1&2", "2&3", "all"};
const char* const kSequenceNames[6] = {"1-2-3", "1-3-2", "2-1-3", "2-3-1", "3-1-2", "3-2-1"};

namespace {

constexpr SettingInfo kSettings[] = {
    {rec::kBarCodeOptions, rec::kTypeBarCodeOptions, "bar code options"},
    {rec::kDelayTime, rec::kTypeDelayTime, "delay time"},
    {rec::kCountry, rec::kTypeCountry, "country type"},
    {rec::kTracks, rec::kTypeTracks, "tracks to read"},
    {rec::kSequence, rec::kTypeSequence, "track sequence format"},
    {rec::kNullDelay, rec::kTypeNullDelay, "Null Code delay"},
    {rec::kRepeat, rec::kTypeRepeat, "repeat function"},
    {rec::kStrip, rec::kTypeStrip, "strip start and end sentinel"},
};

int stored_length(const SetupImage& img, int r) {
  return std::min<int>(slot(img, r)[0], rec::kMaxLength);
}

}  // namespace

std::vector<uint8_t> record_data(const SetupImage& img, int r) {
  const uint8_t* s = slot(img, r);
  return std::vector<uint8_t>(s + 1, s + 1 + stored_length(img, r));
}

KeyView key_view(const SetupImage& img, int r) {
  KeyView v;
  const uint8_t* s = slot(img, r);
  const int len = stored_length(img, r);
  v.length = s[0];
  if (len >= 1) v.type = s[1];
  if (len >= 2) v.cap_size = s[2];
  if (v.cap_size < 0) return v;
  const int members_end = std::min(len, 2 + v.cap_size);
  v.members.assign(s + 3, s + 1 + std::max(members_end, 2));
  if (len < 3 + v.cap_size) return v;
  v.count = s[3 + v.cap_size];
  const int codes_end = std::min(len, 3 + v.cap_size + v.count);
  v.codes.assign(s + 4 + v.cap_size, s + 1 + std::max(codes_end, 3 + v.cap_size));

  const int loc = location_of(r);
  std::vector<uint8_t> sorted = v.members;
  std::sort(sorted.begin(), sorted.end());
  const bool distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  const bool valid = std::all_of(sorted.begin(), sorted.end(),
                                 [](uint8_t m) { return m >= 1 && m <= kLocations; });
  const bool own = std::find(sorted.begin(), sorted.end(), loc) != sorted.end();
  v.regular = is_cap_size(v.cap_size) && v.length == v.cap_size + v.count + 3 &&
              v.type == rec::kLevelType[level_of(r)] && distinct && valid && own;
  return v;
}

ListView list_view(const SetupImage& img, int r) {
  ListView v;
  const uint8_t* s = slot(img, r);
  const int len = stored_length(img, r);
  v.length = s[0];
  if (len >= 1) v.type = s[1];
  if (len >= 2) {
    v.count = s[2];
    const int end = std::min(len, 2 + v.count);
    v.codes.assign(s + 3, s + 1 + end);
  }
  v.regular = v.count >= 0 && v.length == v.count + 2;
  return v;
}

uint8_t legend_country(const SetupImage& img) {
  const uint8_t* s = slot(img, rec::kCountry);
  return s[0] >= 2 && s[2] <= 7 ? s[2] : 0;
}

const SettingInfo* setting_info(int r) {
  for (const auto& s : kSettings) {
    if (s.record == r) return &s;
  }
  return nullptr;
}

bool is_list_record(int r) {
  return r >= rec::kBarCodeHeader && r <= rec::kStripeReaderSuffix;
}

const char* list_name(int r) {
  switch (r) {
    case rec::kBarCodeHeader:
      return "bar code header";
    case rec::kBarCodeSuffix:
      return "bar code suffix";
    case rec::kStripeReaderHeader:
      return "magnetic stripe header";
    case rec::kStripeReaderSeparator:
      return "magnetic stripe separator";
    case rec::kStripeReaderSuffix:
      return "magnetic stripe suffix";
    default:
      return "";
  }
}

std::string hex_byte_text(int b) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", b & 0xFF);
  return buf;
}

std::string location_text(int loc) {
  return hex_byte_text(loc);
}

std::string record_label(int r) {
  if (r >= 0 && r < kKeyRecords) {
    return "key " + location_text(location_of(r)) + " " + kLevelNames[level_of(r)];
  }
  if (const SettingInfo* s = setting_info(r)) return s->name;
  if (is_list_record(r)) return list_name(r);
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
  static const auto scratch = std::make_unique<SetupImage>();
  const size_t n = std::min<size_t>(codes.size(), rec::kMaxLength);
  store_record(*scratch, rec::kScratch, codes.data(), static_cast<int>(n));
  char text[kContentsMax];
  contents_text(*scratch, rec::kScratch, 1, country, text);
  return legends_to_utf8(text);
}

}  // namespace tool
