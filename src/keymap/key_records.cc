#include "keymap/key_records.h"

#include <algorithm>

#include "image/records.h"
#include "keymap/layout.h"

namespace {

bool sized(int k) {
  return KeyRecordView::is_cap_size(k);
}

}  // namespace

bool has_codes(const SetupImage& img, Location loc, int level) {
  if (!loc.valid()) return false;
  const int k = key_record_view(img, 0, loc.number()).cap_size();
  if (!sized(k)) return false;
  auto level_has_codes = [&](int v) {
    const KeyRecordView r = key_record_view(img, v, loc.number());
    return r.holds_count(k) && r.count(k) != 0;
  };
  if (level == kAnyLevel) {
    for (int v = 0; v < rec::kLevels; ++v) {
      if (level_has_codes(v)) return true;
    }
    return false;
  }
  if (level < 0 || level >= rec::kLevels) return false;
  return level_has_codes(level);
}

KeyCap normal_key_cap(const SetupImage& img, int n) {
  KeyCap cap;
  if (!valid_location(n)) return cap;
  const KeyRecordView s = key_record_view(img, 0, n);
  cap.size = static_cast<uint8_t>(s.cap_size());
  if (!s.has_cap_size()) return cap;
  std::copy(s.members(), s.members() + cap.size, cap.members);
  if (std::find(cap.members, cap.members + cap.size, n) == cap.members + cap.size) {
    cap = KeyCap{1, {static_cast<uint8_t>(n)}};
  }
  return cap;
}

uint8_t level_record_type(int level) {
  if (level < 0 || level >= rec::kLevels) return 0x00;
  return rec::kLevelType[level];
}

void clear_key_cap(SetupImage& img, int n, int level) {
  if (!valid_location(n)) return;
  if (level != kAnyLevel && (level < 0 || level >= rec::kLevels)) return;

  // The members are copied aside before the first record changes. Only
  // locations that exist are taken, each once, and n always belongs; a
  // member list that leaves n out makes n a key cap of its own.
  const int k = key_record_view(img, 0, n).cap_size();
  const KeyCap cap = normal_key_cap(img, n);
  uint8_t members[5];
  int count = 0;
  auto add = [&](int m) {
    if (valid_location(m) && std::find(members, members + count, m) == members + count) {
      members[count++] = static_cast<uint8_t>(m);
    }
  };
  if (sized(k)) {
    for (int i = 0; i < cap.size; ++i) add(cap.members[i]);
  }
  add(n);

  if (level == kAnyLevel) {
    for (int v = 0; v < rec::kLevels; ++v) {
      for (int i = 0; i < count; ++i) reset_key_record(img, v, members[i]);
    }
  } else if (sized(k)) {
    static constexpr uint8_t kNoCodes[1] = {0};
    for (int i = 0; i < count; ++i) {
      const int r = rec::key_record(level, members[i]);
      store_key_record(img, r, k, KeyRecordView(slot(img, r)).members(), 0, kNoCodes);
    }
  }
  // A key cap size other than 1, 2 or 4 already counts as empty at every
  // level: a reset of one level leaves such a record as it is.
  img.modified = 1;
}
