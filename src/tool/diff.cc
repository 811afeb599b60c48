#include "tool/diff.h"

#include <algorithm>
#include <set>

#include "image/records.h"
#include "keycodes/country.h"
#include "readers/bcr_options.h"
#include "tool/records_view.h"

namespace tool {
namespace {

bool same_record(const SetupImage& a, const SetupImage& b, int r) {
  return record_data(a, r) == record_data(b, r) && slot(a, r)[0] == slot(b, r)[0];
}

std::string raw_change(const SetupImage& a, const SetupImage& b, int r) {
  auto side = [&](const SetupImage& img) {
    std::string h = hex_bytes(record_data(img, r));
    return "[" + h + "]";
  };
  std::string label = record_label(r);
  std::string head =
      label.rfind("record ", 0) == 0 ? label : "record " + std::to_string(r) + " (" + label + ")";
  return head + ": " + side(a) + " -> " + side(b);
}

std::string value_text(int r, int v) {
  switch (r) {
    case rec::kDelayTime:
    case rec::kNullDelay:
      return std::to_string(v) + " ms";
    case rec::kCountry:
      return v < kCountries ? kCountryNames[v] : std::to_string(v) + " (USA)";
    case rec::kRepeat:
      return v ? "ON" : "OFF";
    case rec::kTracks:
      return v <= 6 ? kTrackNames[v] : std::to_string(v) + " (not defined)";
    case rec::kSequence:
      return v <= 5 ? kSequenceNames[v] : std::to_string(v) + " (not defined)";
    case rec::kStrip:
      return v == 0 ? "no" : v == 1 ? "yes" : std::to_string(v) + " (not defined)";
    default:
      return std::to_string(v);
  }
}

constexpr const char* kBarcodeOptionLabels[kBarcodeOptionCount] = {
    "bar code send first char. of UPC/EAN",    "bar code send check digit",
    "bar code check digit verification",       "bar code Code 39 Full ASCII",
    "bar code send UPC/EAN supplemental code",
};

void diff_setting(std::vector<std::string>& out, const SetupImage& a, const SetupImage& b,
                  const SettingInfo& s) {
  const int r = s.record;
  if (same_record(a, b, r)) return;
  const uint8_t* slot_a = slot(a, r);
  const uint8_t* slot_b = slot(b, r);
  const bool has_value_a = slot_a[0] >= 2, has_value_b = slot_b[0] >= 2;
  bool told = false;
  if (has_value_a && has_value_b && slot_a[2] != slot_b[2]) {
    told = true;
    if (r == rec::kBcrOptions) {
      for (int i = 0; i < kBarcodeOptionCount; ++i) {
        const bool on_a = barcode_option_on(slot_a[2], kBarcodeOptions[i]);
        const bool on_b = barcode_option_on(slot_b[2], kBarcodeOptions[i]);
        if (on_a != on_b)
          out.push_back(std::string(kBarcodeOptionLabels[i]) + ": " + (on_a ? "YES" : "NO") +
                        " -> " + (on_b ? "YES" : "NO"));
      }
      const int unused_a = slot_a[2] & kBarcodeUnusedBits,
                unused_b = slot_b[2] & kBarcodeUnusedBits;
      if (unused_a != unused_b) {
        out.push_back("bar code unused option bits: " + std::to_string(unused_a) + " -> " +
                      std::to_string(unused_b));
      }
    } else {
      out.push_back(std::string(s.name) + ": " + value_text(r, slot_a[2]) + " -> " +
                    value_text(r, slot_b[2]));
    }
  }
  // The form of the record changed too (length, type), or only that.
  if (!told || slot_a[0] != slot_b[0] || slot_a[1] != slot_b[1]) out.push_back(raw_change(a, b, r));
}

std::string list_text(const std::vector<uint8_t>& codes, uint8_t country) {
  if (codes.empty()) return "<Empty>";
  return codes_text(codes, country);
}

std::string codes_change(const std::vector<uint8_t>& ca, uint8_t country_a,
                         const std::vector<uint8_t>& cb, uint8_t country_b) {
  std::string ta = list_text(ca, country_a), tb = list_text(cb, country_b);
  if (ta == tb) {
    // Different codes can read the same ("{<SHFT>a}" vs "A"): show the numbers.
    ta += " (" + hex_bytes(ca) + ")";
    tb += " (" + hex_bytes(cb) + ")";
  }
  return ta + " -> " + tb;
}

void diff_list(std::vector<std::string>& out, const SetupImage& a, const SetupImage& b, int r) {
  if (same_record(a, b, r)) return;
  const ListView list_a = list_view(a, r), list_b = list_view(b, r);
  bool told = false;
  if (list_a.codes != list_b.codes) {
    out.push_back(std::string(list_name(r)) + ": " +
                  codes_change(list_a.codes, legend_country(a), list_b.codes, legend_country(b)));
    told = true;
  }
  // The record type, and how the length byte disagrees with the count.
  auto record_form = [](const ListView& v) {
    return std::make_pair(v.type, v.count < 0 ? -100 - v.length : v.length - 2 - v.count);
  };
  if (!told || record_form(list_a) != record_form(list_b)) out.push_back(raw_change(a, b, r));
}

std::string cap_text(const KeyView& v) {
  if (v.cap_size == 1 && v.members.size() == 1) return "single";
  std::string name = v.cap_size == 2   ? "dual"
                     : v.cap_size == 4 ? "quad"
                                       : "key cap type " + std::to_string(v.cap_size);
  for (uint8_t m : v.members) name += " " + location_text(m);
  return name;
}

}  // namespace

std::vector<std::string> diff_images(const SetupImage& a, const SetupImage& b) {
  std::vector<std::string> out;
  for (int r = rec::kUninterpreted; r <= rec::kStrip; ++r) {
    if (const SettingInfo* s = setting_info(r)) {
      diff_setting(out, a, b, *s);
    } else if (is_list_record(r)) {
      diff_list(out, a, b, r);
    } else if (!same_record(a, b, r)) {
      out.push_back(raw_change(a, b, r));
    }
  }

  // A key cap is one key: a change shared by all its members is told once.
  std::set<std::string> told;
  const uint8_t country_a = legend_country(a), country_b = legend_country(b);
  // Type and how the length byte disagrees with the fields: what the named
  // lines do not show.
  auto record_form = [](const KeyView& v) {
    return std::make_pair(v.type,
                          v.count < 0 ? -100 - v.length : v.length - 3 - v.cap_size - v.count);
  };
  for (int loc = 1; loc <= kLocations; ++loc) {
    const std::string key_label = "key " + location_text(loc);
    const KeyView normal_a = key_view(a, rec::key_record(0, loc));
    const KeyView normal_b = key_view(b, rec::key_record(0, loc));
    const std::string cap_a = cap_text(normal_a), cap_b = cap_text(normal_b);
    if (cap_a != cap_b) {
      const std::string change = cap_a + " -> " + cap_b;
      const bool shared = normal_a.members.size() > 1 || normal_b.members.size() > 1;
      if (!shared || told.insert("cap " + change).second) out.push_back(key_label + ": " + change);
    }
    // Members of one key cap in B: the change of the key cap is told once.
    const bool shared_in_b = normal_b.members.size() > 1;
    for (int v = 0; v < rec::kLevels; ++v) {
      const int r = rec::key_record(v, loc);
      if (same_record(a, b, r)) continue;
      const KeyView key_a = key_view(a, r), key_b = key_view(b, r);
      const std::string level_name = kLevelNames[v];
      bool explained = false;
      if (cap_text(key_a) != cap_text(key_b)) {
        explained = true;
        // The Normal level's change is the key's; other levels are told when
        // they go their own way.
        if (v > 0 && (cap_text(key_a) != cap_a || cap_text(key_b) != cap_b)) {
          out.push_back(key_label + " " + level_name + ": key cap " + cap_text(key_a) + " -> " +
                        cap_text(key_b));
        }
      }
      if (key_a.codes != key_b.codes) {
        explained = true;
        const std::string change = codes_change(key_a.codes, country_a, key_b.codes, country_b);
        if (!shared_in_b || told.insert(level_name + " " + cap_b + " " + change).second) {
          out.push_back(key_label + " " + level_name + ": " + change);
        }
      }
      if (!explained || record_form(key_a) != record_form(key_b))
        out.push_back(raw_change(a, b, r));
    }
  }
  return out;
}

}  // namespace tool
