/*
 * Compares two setup images and lists the differences as Change values, each with its finished
 * line of text beside the parts it was made from. diff_changes goes through the fixed records
 * first and then through the key locations, level by level. A difference is named as a setting, a
 * list, a key cap or key codes where that is possible, and raw_change shows the bytes where the
 * names do not cover it. diff_images keeps only the lines.
 */
#include "tool/diff.h"

#include <algorithm>
#include <set>

#include "image/records.h"
#include "image/settings.h"
#include "tool/records_view.h"

namespace tool {
namespace {

// The first byte of the slot is compared besides the data, so records with equal data still differ
// when that byte does.
bool same_record(const SetupImage& a, const SetupImage& b, int r) {
  return record_data(a, r) == record_data(b, r) && slot(a, r)[0] == slot(b, r)[0];
}

Change raw_change(const SetupImage& a, const SetupImage& b, int r) {
  const std::string label = record_label(r);
  Change c;
  c.kind = Change::Kind::kRecord;
  // rfind at position 0 tests for a prefix. A label that begins with "record " is used as it is;
  // one like "country type" for record 652 becomes "record 652 (country type)".
  c.subject =
      label.rfind("record ", 0) == 0 ? label : "record " + std::to_string(r) + " (" + label + ")";
  c.record = r;
  // Only records below kKeyRecords belong to a key; for the rest location and level keep their
  // defaults.
  if (r < kKeyRecords) c.location = location_of(r), c.level = level_of(r);
  c.from_raw = record_data(a, r);
  c.to_raw = record_data(b, r);
  c.from = hex_bytes(c.from_raw);
  c.to = hex_bytes(c.to_raw);
  c.text = c.subject + ": [" + c.from + "] -> [" + c.to + "]";
  return c;
}

// A change whose line is "SUBJECT: FROM -> TO".
Change named_change(Change::Kind kind, std::string subject, int record, std::string from,
                    std::string to) {
  Change c;
  c.kind = kind;
  c.subject = std::move(subject);
  c.record = record;
  c.from = std::move(from);
  c.to = std::move(to);
  // Reads the members of c, because the parameters have been moved from by now.
  c.text = c.subject + ": " + c.from + " -> " + c.to;
  return c;
}

void diff_setting(std::vector<Change>& out, const SetupImage& a, const SetupImage& b,
                  const Setting& s) {
  const int r = s.record;
  if (same_record(a, b, r)) return;
  const SettingRecordView rec_a = setting_record(a, r), rec_b = setting_record(b, r);
  // Set once a named line has accounted for the values, which leaves raw_change to report a
  // changed form of the record.
  bool told = false;
  auto setting = [&](std::string subject, std::string from, std::string to) {
    out.push_back(named_change(Change::Kind::kSetting, std::move(subject), r, std::move(from),
                               std::move(to)));
  };
  // Values are compared only when both records hold one. Otherwise told stays false and the change
  // is shown as bytes.
  if (rec_a.holds_value() && rec_b.holds_value() && rec_a.value != rec_b.value) {
    told = true;
    if (r == rec::kBarCodeOptions) {
      // Several options share one value, so each option that differs gets a yes or no line of its
      // own.
      for (int i = 0; i < kBarCodeOptionCount; ++i) {
        const bool on_a = bar_code_option_on(rec_a.value, kBarCodeOptions[i]);
        const bool on_b = bar_code_option_on(rec_b.value, kBarCodeOptions[i]);
        if (on_a != on_b)
          setting(kBarCodeOptions[i].subject, on_a ? "yes" : "no", on_b ? "yes" : "no");
      }
      // The bits under this mask are compared apart from the options and told as one number.
      const int unused_a = rec_a.value & kBarCodeUnusedBits,
                unused_b = rec_b.value & kBarCodeUnusedBits;
      if (unused_a != unused_b) {
        setting("bar code unused option bits", std::to_string(unused_a), std::to_string(unused_b));
      }
    } else {
      setting(s.subject, value_name(s, rec_a.value), value_name(s, rec_b.value));
    }
  }
  // The form of the record changed too (length, type), or only that.
  if (!told || rec_a.length != rec_b.length || rec_a.type != rec_b.type)
    out.push_back(raw_change(a, b, r));
}

std::string list_text(const std::vector<uint8_t>& codes, uint8_t country) {
  if (codes.empty()) return "<Empty>";
  return codes_text(codes, country);
}

// A change of a key code list: its renderings, and the codes when they read
// the same ("{<SHFT>a}" vs "A").
Change codes_change(Change::Kind kind, std::string subject, int record,
                    const std::vector<uint8_t>& ca, uint8_t country_a,
                    const std::vector<uint8_t>& cb, uint8_t country_b) {
  // Each side is rendered with the country of its own image, since the same code can stand for
  // different characters.
  std::string ta = list_text(ca, country_a), tb = list_text(cb, country_b);
  if (ta == tb) {
    ta += " (" + hex_bytes(ca) + ")";
    tb += " (" + hex_bytes(cb) + ")";
  }
  Change c = named_change(kind, std::move(subject), record, ta, tb);
  c.from_raw = ca;
  c.to_raw = cb;
  return c;
}

void diff_list(std::vector<Change>& out, const SetupImage& a, const SetupImage& b, int r) {
  if (same_record(a, b, r)) return;
  const ListView list_a = list_view(a, r), list_b = list_view(b, r);
  bool told = false;
  if (list_a.codes != list_b.codes) {
    // code_list_of is used without a null test: diff_changes calls this function only for records
    // that have a code list.
    out.push_back(codes_change(Change::Kind::kList, code_list_of(r)->subject, r, list_a.codes,
                               legend_country(a), list_b.codes, legend_country(b)));
    told = true;
  }
  // The record type, and how the length byte disagrees with the count.
  auto record_form = [](const ListView& v) {
    // With a negative count the length is compared in place of the excess. A length of 3 gives
    // -103, which keeps it apart from small excess values.
    return std::make_pair(v.type, v.count < 0 ? -100 - v.length : v.excess);
  };
  // Equal codes in differing records leave this as the only line; after a codes line it is added
  // only if the type or the length form differs as well.
  if (!told || record_form(list_a) != record_form(list_b)) out.push_back(raw_change(a, b, r));
}

std::string cap_text(const KeyView& v) {
  // Both conditions are needed: size 1 with two members is not "single" but reads "key cap type 1"
  // followed by the members.
  if (v.cap_size == 1 && v.members.size() == 1) return "single";
  std::string name = v.cap_size == 2   ? "dual"
                     : v.cap_size == 4 ? "quad"
                                       : "key cap type " + std::to_string(v.cap_size);
  for (uint8_t m : v.members) name += " " + location_text(m);
  return name;
}

}  // namespace

const char* kind_name(Change::Kind kind) {
  switch (kind) {
    case Change::Kind::kSetting:
      return "setting";
    case Change::Kind::kList:
      return "list";
    case Change::Kind::kKeyCap:
      return "key cap";
    case Change::Kind::kCodes:
      return "codes";
    case Change::Kind::kRecord:
      return "record";
  }
  // Reached only by a value outside the enum. Without a default label, compilers can warn when a
  // new kind has no case.
  return "";
}

std::vector<Change> diff_changes(const SetupImage& a, const SetupImage& b) {
  std::vector<Change> out;
  // Both ends are included. The order of the tests matters: settings first, then code lists, then
  // bytes for what is neither.
  for (int r = rec::kUninterpreted; r <= rec::kStrip; ++r) {
    if (const Setting* s = setting_of(r)) {
      diff_setting(out, a, b, *s);
    } else if (code_list_of(r)) {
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
    return std::make_pair(v.type, v.count < 0 ? -100 - v.length : v.excess);
  };
  for (int loc = 1; loc <= kLocations; ++loc) {
    const std::string key_label = "key " + location_text(loc);
    // The Normal level, 0, stands for the key as a whole; the other levels are measured against
    // its key cap below.
    const KeyView normal_a = key_view(a, rec::key_record(0, loc));
    const KeyView normal_b = key_view(b, rec::key_record(0, loc));
    const std::string cap_a = cap_text(normal_a), cap_b = cap_text(normal_b);
    if (cap_a != cap_b) {
      const bool shared = normal_a.members.size() > 1 || normal_b.members.size() > 1;
      // The text lists the members, so all keys of a cap give the same one and only the first
      // insert succeeds. When 24 and 2A are joined, both give "single -> dual 24 2A", and it is
      // told at 24. Keys that were and stay unshared skip the set.
      if (!shared || told.insert("cap " + cap_a + " -> " + cap_b).second) {
        // Record -1, because the change is told for the key and not for one of its level records.
        Change c = named_change(Change::Kind::kKeyCap, key_label, -1, cap_a, cap_b);
        c.location = loc;
        out.push_back(std::move(c));
      }
    }
    // Members of one key cap in B: the change of the key cap is told once.
    const bool shared_in_b = normal_b.members.size() > 1;
    for (int v = 0; v < rec::kLevels; ++v) {
      const int r = rec::key_record(v, loc);
      if (same_record(a, b, r)) continue;
      const KeyView key_a = key_view(a, r), key_b = key_view(b, r);
      const std::string subject = key_label + " " + kLevelNames[v];
      // Becomes true when named lines account for the difference, including a line left out as a
      // repeat. Otherwise each further member of a key cap would add a raw line.
      bool explained = false;
      if (cap_text(key_a) != cap_text(key_b)) {
        explained = true;
        // The Normal level's change is the key's; other levels are told when
        // they go their own way.
        if (v > 0 && (cap_text(key_a) != cap_a || cap_text(key_b) != cap_b)) {
          Change c =
              named_change(Change::Kind::kKeyCap, subject, r, cap_text(key_a), cap_text(key_b));
          // Replaces the text from named_change: the subject, such as "key 24 Shift", is the same
          // as for a change of codes, so the line has to say that it is about the key cap.
          c.text = subject + ": key cap " + c.from + " -> " + c.to;
          c.location = loc;
          c.level = v;
          out.push_back(std::move(c));
        }
      }
      if (key_a.codes != key_b.codes) {
        explained = true;
        // Made before the test for repeats, which needs its from and to texts.
        Change c = codes_change(Change::Kind::kCodes, subject, r, key_a.codes, country_a,
                                key_b.codes, country_b);
        // The set entry holds the level, the key cap in B and both texts. Members that had the
        // same codes before are told once, while a member whose old codes read differently still
        // gets its own line.
        if (!shared_in_b ||
            told.insert(std::string(kLevelNames[v]) + " " + cap_b + " " + c.from + " -> " + c.to)
                .second) {
          c.location = loc;
          c.level = v;
          out.push_back(std::move(c));
        }
      }
      // As in diff_list, the bytes are shown when nothing was named or when the type or length
      // form differs too.
      if (!explained || record_form(key_a) != record_form(key_b))
        out.push_back(raw_change(a, b, r));
    }
  }
  return out;
}

std::vector<std::string> diff_images(const SetupImage& a, const SetupImage& b) {
  std::vector<std::string> out;
  for (const Change& c : diff_changes(a, b)) out.push_back(c.text);
  return out;
}

}  // namespace tool
