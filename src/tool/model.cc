#include "tool/model.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "image/records.h"
#include "image/settings.h"
#include "tool/records_view.h"

namespace tool {
namespace {

bool same_cap(const KeyView& v, const std::vector<uint8_t>& members) {
  return v.regular && v.members == members;
}

// Key records: named when regular; a dual or quad key cap only when every
// member holds it at every level with the same codes. The others are raw.
void name_key_records(const SetupImage& img, SetupModel& m) {
  std::vector<bool> named(kKeyRecords, false);
  std::vector<int> cap_of(kLocations + 1, -1);  // index into m.caps
  for (int loc = 1; loc <= kLocations; ++loc) {
    const KeyView normal = key_view(img, rec::key_record(0, loc));
    if (!normal.regular) continue;
    if (normal.cap_size == 1) {
      for (int level = 0; level < rec::kLevels; ++level) {
        const KeyView at_level = key_view(img, rec::key_record(level, loc));
        named[rec::key_record(level, loc)] = same_cap(at_level, normal.members);
      }
      continue;
    }
    if (normal.members[0] != loc) continue;  // the cap is looked at from its first member
    bool whole = true;
    for (int level = 0; level < rec::kLevels && whole; ++level) {
      const KeyView first = key_view(img, rec::key_record(level, loc));
      for (uint8_t x : normal.members) {
        const KeyView member = key_view(img, rec::key_record(level, x));
        whole = whole && same_cap(member, normal.members) && member.codes == first.codes;
      }
    }
    if (!whole) continue;
    for (uint8_t x : normal.members) {
      cap_of[x] = static_cast<int>(m.caps.size());
      for (int level = 0; level < rec::kLevels; ++level) named[rec::key_record(level, x)] = true;
    }
    m.caps.push_back({normal.members, ""});
  }
  // Single key caps whose own member is not the location are not named (the
  // regular test takes the member list to include the location).
  for (int r = 0; r < kKeyRecords; ++r) {
    const int loc = location_of(r);
    if (!named[r]) {
      m.raws.push_back({r, record_data(img, r), ""});
      continue;
    }
    const KeyView v = key_view(img, r);
    if (v.codes.empty()) continue;
    if (cap_of[loc] >= 0 && m.caps[cap_of[loc]].members[0] != loc) continue;
    m.keys.push_back({level_of(r), loc, v.codes, ""});
  }
  // Keys by level, then location; raw key records stay in record order.
  std::stable_sort(m.keys.begin(), m.keys.end(), [](const auto& x, const auto& y) {
    return x.level != y.level ? x.level < y.level : x.location < y.location;
  });
}

// Settings and key code lists in their regular form, the rest raw.
void name_other_records(const SetupImage& img, SetupModel& m) {
  for (int r = rec::kUninterpreted; r <= rec::kStrip; ++r) {
    if (const Setting* info = setting_of(r)) {
      const SettingRecordView s = setting_record(img, r);
      if (s.regular(*info)) {
        m.settings.push_back({r, s.value, ""});
        continue;
      }
    } else if (code_list_of(r)) {
      const ListView v = list_view(img, r);
      if (v.regular) {
        m.lists.push_back({r, v.type, v.codes, ""});
        continue;
      }
    }
    m.raws.push_back({r, record_data(img, r), ""});
  }
}

}  // namespace

SetupModel model_of(const SetupImage& img, const std::vector<uint8_t>& trailing) {
  SetupModel m;
  m.trailing = trailing;
  m.country = legend_country(img);
  name_key_records(img, m);
  name_other_records(img, m);
  return m;
}

namespace {

// Builds an image from a model one section at a time. Every statement claims
// the records it gives, so that a record given twice is told at its second
// statement, and the key caps decide the members each key's codes go to.
class ImageBuilder {
 public:
  ImageBuilder(const SetupModel& model, SetupImage& img, std::vector<std::string>& errors)
      : model_(model), img_(img), errors_(errors) {}

  void raw_records();
  void settings();
  void code_lists();
  void key_caps();
  void key_codes();
  void key_records();
  void missing_records();

 private:
  void fail(const std::string& where, const std::string& text) {
    errors_.push_back(where.empty() ? text : where + ": " + text);
  }
  bool claim(int r, const std::string& where);
  // The members of the key cap location `loc` is part of: its own location
  // when the model names no dual or quad key cap with it.
  std::vector<uint8_t> members_of(int loc) const {
    if (cap_of_[loc] >= 0) return model_.caps[cap_of_[loc]].members;
    return {static_cast<uint8_t>(loc)};
  }

  const SetupModel& model_;
  SetupImage& img_;
  std::vector<std::string>& errors_;
  std::vector<std::string> given_ = std::vector<std::string>(kRecords);  // where, "-" unnamed
  std::vector<int> cap_of_ = std::vector<int>(kLocations + 1, -1);       // index into caps
  std::map<int, const SetupModel::Key*> codes_of_;                       // by key record
};

bool ImageBuilder::claim(int r, const std::string& where) {
  if (!given_[r].empty()) {
    fail(where, record_label(r) + " is already given" +
                    (given_[r] == "-" ? std::string() : " at " + given_[r]));
    return false;
  }
  given_[r] = where.empty() ? "-" : where;
  return true;
}

void ImageBuilder::raw_records() {
  for (const auto& raw : model_.raws) {
    if (raw.record < 0 || raw.record >= kRecords) {
      fail(raw.where, "record " + std::to_string(raw.record) + " is not a record (0.." +
                          std::to_string(kRecords - 1) + ")");
      continue;
    }
    if (raw.data.size() > static_cast<size_t>(rec::kMaxLength)) {
      fail(raw.where, record_label(raw.record) + ": " + std::to_string(raw.data.size()) +
                          " bytes, a record holds at most " + std::to_string(rec::kMaxLength));
      continue;
    }
    if (claim(raw.record, raw.where)) {
      store_record(img_, raw.record, raw.data.data(), static_cast<int>(raw.data.size()));
    }
  }
}

void ImageBuilder::settings() {
  for (const auto& s : model_.settings) {
    const Setting* info = setting_of(s.record);
    if (info == nullptr || s.value < 0 || s.value > 255) {
      fail(s.where, "value " + std::to_string(s.value) + " is not a byte (0..255)");
      continue;
    }
    if (claim(s.record, s.where)) {
      store_setting(img_, s.record, info->type, static_cast<uint8_t>(s.value));
    }
  }
}

void ImageBuilder::code_lists() {
  for (const auto& l : model_.lists) {
    if (!code_list_of(l.record) || l.type < 0 || l.type > 255) {
      fail(l.where, "record type " + std::to_string(l.type) + " is not a byte");
      continue;
    }
    if (l.codes.size() > static_cast<size_t>(CodeListView::kRoomForCodes)) {
      fail(l.where, std::string(code_list_of(l.record)->subject) + ": " +
                        std::to_string(l.codes.size()) +
                        " key codes do not fit the record (at most " +
                        std::to_string(CodeListView::kRoomForCodes) + ")");
      continue;
    }
    if (claim(l.record, l.where)) {
      store_code_list(img_, l.record, static_cast<uint8_t>(l.type),
                      static_cast<int>(l.codes.size()), l.codes.data());
    }
  }
}

void ImageBuilder::key_caps() {
  const auto& caps = model_.caps;
  for (size_t i = 0; i < caps.size(); ++i) {
    const auto& c = caps[i];
    if (c.members.size() != 2 && c.members.size() != 4) {
      fail(c.where,
           "a key cap covers 2 or 4 key locations, not " + std::to_string(c.members.size()));
      continue;
    }
    bool ok = true;
    for (size_t j = 0; j < c.members.size() && ok; ++j) {
      const int x = c.members[j];
      if (x < 1 || x > kLocations) {
        fail(c.where, "location " + location_text(x) + " is not a key location (01..A1)");
        ok = false;
      } else if (std::find(c.members.begin(), c.members.begin() + j, x) != c.members.begin() + j) {
        fail(c.where, "location " + location_text(x) + " is listed twice");
        ok = false;
      } else if (cap_of_[x] >= 0) {
        fail(c.where,
             "key " + location_text(x) + " is already in the key cap at " + caps[cap_of_[x]].where);
        ok = false;
      }
    }
    if (!ok) continue;
    for (uint8_t x : c.members) {
      cap_of_[x] = static_cast<int>(i);
      for (int level = 0; level < rec::kLevels; ++level) {
        const int r = rec::key_record(level, x);
        if (!given_[r].empty()) {
          fail(c.where, "key " + location_text(x) + " is in this key cap but " + record_label(r) +
                            " is given as a record at " + given_[r]);
        }
      }
    }
  }
}

void ImageBuilder::key_codes() {
  for (const auto& k : model_.keys) {
    if (k.level < 0 || k.level >= rec::kLevels || k.location < 1 || k.location > kLocations) {
      fail(k.where, "not a key location and level");
      continue;
    }
    const std::vector<uint8_t> members = members_of(k.location);
    const size_t room = KeyRecordView::room_for_codes(static_cast<int>(members.size()));
    if (k.codes.size() > room) {
      fail(k.where, "key " + location_text(k.location) + " " + kLevelNames[k.level] + ": " +
                        std::to_string(k.codes.size()) +
                        " key codes do not fit the record (at most " + std::to_string(room) +
                        " with " +
                        (members.size() == 1   ? "a single"
                         : members.size() == 2 ? "a dual"
                                               : "a quad") +
                        " key cap)");
      continue;
    }
    for (uint8_t x : members) {
      const int r = rec::key_record(k.level, x);
      if (!given_[r].empty()) {
        fail(k.where,
             record_label(r) + " is already given at " +
                 (given_[r] == "-" ? std::string("another statement") : given_[r]) +
                 (x == k.location ? "" : " (key " + location_text(x) + " shares its key cap)"));
        break;
      }
      given_[r] = k.where.empty() ? "-" : k.where;
      codes_of_[r] = &k;
    }
  }
}

// Every key record not given as raw bytes: its key cap and the codes given
// for it, none when no statement names them.
void ImageBuilder::key_records() {
  for (int level = 0; level < rec::kLevels; ++level) {
    for (int loc = 1; loc <= kLocations; ++loc) {
      const int r = rec::key_record(level, loc);
      const auto it = codes_of_.find(r);
      if (!given_[r].empty() && it == codes_of_.end()) continue;  // a raw record
      const std::vector<uint8_t> members = members_of(loc);
      const std::vector<uint8_t> none;
      const auto& codes = it == codes_of_.end() ? none : it->second->codes;
      reset_key_record(img_, level, loc);  // the level's record type, which the writer keeps
      store_key_record(img_, r, static_cast<int>(members.size()), members.data(),
                       static_cast<int>(codes.size()), codes.data());
    }
  }
}

void ImageBuilder::missing_records() {
  for (int r = rec::kUninterpreted; r <= rec::kStrip; ++r) {
    if (given_[r].empty())
      fail("", record_label(r) + " (record " + std::to_string(r) + ") is missing");
  }
}

}  // namespace

bool image_of(const SetupModel& model, SetupImage& img, std::vector<uint8_t>& trailing,
              std::vector<std::string>& errors) {
  const size_t errors_before = errors.size();
  img = SetupImage{};
  ImageBuilder builder(model, img, errors);
  builder.raw_records();
  builder.settings();
  builder.code_lists();
  // Key caps, then the codes of every location at every level.
  builder.key_caps();
  builder.key_codes();
  builder.key_records();
  builder.missing_records();
  img.modified = 0;  // the records are what the model says, not an edit
  if (errors.size() != errors_before) return false;
  std::memcpy(img.saved, img.working, sizeof img.saved);
  trailing = model.trailing;
  return true;
}

}  // namespace tool
