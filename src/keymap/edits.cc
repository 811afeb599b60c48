/*
 * Checks and applies edits to a keyboard setup image and records them as steps that can be undone.
 * Each edit returns a Refusal: empty text means it was done, other text says why it was not. The
 * edits check locations, levels and codes first, then write through the store and clear calls.
 * Some edits change the image before a later check refuses, so a caller brackets an edit with
 * EditHistory::begin and finish on the same image, and finish puts the old records back on a
 * refusal. The label functions build the texts that name such steps.
 */
#include "keymap/edits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/records.h"
#include "image/settings.h"
#include "keycodes/entry.h"
#include "keycodes/legends.h"
#include "keycodes/render.h"
#include "keymap/highlight.h"
#include "keymap/key_records.h"
#include "keymap/layout.h"

namespace {

// The first code of a hex list, and the scan codes it may hold.
constexpr int kHexCodeEnd = 0xE8;

Refusal location_refusal(int loc) {
  if (valid_location(loc)) return {};
  char text[64];
  // The clamp keeps the number printable in hex: a negative location shows as 00, one above FFFF
  // as FFFF.
  std::snprintf(text, sizeof text, "location %02X is no key location (01..A1)",
                static_cast<unsigned>(std::clamp(loc, 0, 0xFFFF)));
  return text;
}

// `any_allowed` separates edits that can span every level, such as delete_key and clear_all_keys,
// from those that write codes and need one definite level.
Refusal level_refusal(int level, bool any_allowed) {
  if (level >= 0 && level < rec::kLevels) return {};
  if (any_allowed && level == kAnyLevel) return {};
  return "level " + std::to_string(level) + " is no level (0 Normal, 1 Shift, 2 Ctrl, 3 Alt)";
}

// Judged by the Normal level's key cap alone; join_key_cap and move_key accept a location only if
// this holds.
bool single(const SetupImage& img, int loc) {
  return normal_key_cap(img, loc).size == 1;
}

// The codes of location `loc` at `level` that lie inside its record.
std::vector<uint8_t> codes_of(const SetupImage& img, int level, int loc) {
  const KeyRecordView v = key_record_view(img, level, loc);
  // A record without a cap size counts as having no codes, so join, split and move carry it over
  // as an empty list.
  if (!v.has_cap_size()) return {};
  const int k = v.cap_size();
  return {v.codes(k), v.codes(k) + v.codes_in_record(k)};
}

// Writes `codes` for the whole cap at one level. The entry's list has a fixed size and longer
// input is cut to it, so callers check the length beforehand and refuse instead of losing codes.
void store_cap(SetupImage& img, int level, const KeyCap& cap, const std::vector<uint8_t>& codes) {
  EntryState entry;
  entry.edit_code_count = static_cast<uint8_t>(std::min(codes.size(), sizeof entry.edit_code_list));
  std::copy(codes.begin(), codes.begin() + entry.edit_code_count, entry.edit_code_list);
  store_key_cap_codes(img, level, cap, entry);
}

}  // namespace

std::string key_label(int loc, int level) {
  return "key " + location_name(loc) + " " + level_name(level);
}

std::string add_label(const std::vector<int>& locations, int level) {
  std::string label = "add";
  for (int n : locations) label += " " + location_name(n);
  return label + " " + level_name(level);
}

std::string join_label(const std::vector<int>& locations) {
  std::string label = "join";
  for (int n : locations) label += " " + location_name(n);
  return label;
}

std::string split_label(int loc) {
  return "split " + location_name(loc);
}

std::string move_label(int s, int t) {
  return "move " + location_name(s) + " to " + location_name(t);
}

std::string delete_label(int loc, int level) {
  return "delete " + key_label(loc, level);
}

std::string clear_all_label(int level) {
  return std::string("clear all ") + level_name(level);
}

std::string setting_label(int r) {
  const Setting* s = setting_of(r);
  return s ? s->subject : "record " + std::to_string(r);
}

// Anything outside the level range, kAnyLevel included, reads "all levels", so labels and refusals
// can pass the level on unchecked.
const char* level_name(int level) {
  static constexpr const char* kNames[rec::kLevels] = {"Normal", "Shift", "Ctrl", "Alt"};
  return level >= 0 && level < rec::kLevels ? kNames[level] : "all levels";
}

// Two hex digits at least: 5 gives "05", 0xA1 gives "A1", and a negative number gives "00".
std::string location_name(int loc) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(std::clamp(loc, 0, 0xFFFF)));
  return text;
}

// Shared check for key caps and code lists. An empty list passes. `limit` counts every element,
// the leading hex marker too, and a limit below kKeyCodeLimit is what selects the quad key cap
// wording.
Refusal key_codes_refusal(const SetupImage& img, const std::vector<int>& codes, int limit) {
  if (static_cast<int>(codes.size()) > limit) {
    return std::to_string(codes.size()) + " codes are too many: " +
           (limit < kKeyCodeLimit ? "a quad key cap takes " : "a list takes ") +
           std::to_string(limit);
  }
  // Only the first element decides how the rest are read. With 255, 28, 232 the marker is skipped,
  // 28 passes as a scan code and 232 is refused, being equal to kHexCodeEnd. Without the marker
  // each code must be a key number valid for the image's country type.
  const bool hex = !codes.empty() && codes[0] == keycode::kHexMarker;
  const uint8_t country = country_type(img);
  for (size_t i = hex ? 1 : 0; i < codes.size(); ++i) {
    const int c = codes[i];
    // Must come before the hex test, which has no lower bound and would let a negative number
    // through; it also makes the later narrowing to uint8_t lossless.
    if (c < 0 || c > 255) return "code " + std::to_string(c) + " is no byte (0..255)";
    if (hex && c >= kHexCodeEnd) {
      return "scan code " + std::to_string(c) + " is too large for a hex list (below 232)";
    }
    if (!hex && !valid_key_code(c, country)) {
      return "code " + std::to_string(c) +
             " is no key number of this country type (a hex list starts with 255)";
    }
  }
  return {};
}

// The codes go to the whole key cap that `loc` belongs to at this level, and the cap's size sets
// how many fit. An empty list is stored like any other.
Refusal set_key_codes(SetupImage& img, int loc, int level, const std::vector<int>& codes) {
  if (Refusal r = location_refusal(loc); !r.empty()) return r;
  if (Refusal r = level_refusal(level, false); !r.empty()) return r;
  const KeyCap cap = key_cap_at(img, level, loc);
  const int limit = key_code_limit(cap.size, kKeyCodeLimit);
  if (Refusal r = key_codes_refusal(img, codes, limit); !r.empty()) return r;
  std::vector<uint8_t> bytes(codes.begin(), codes.end());
  store_cap(img, level, cap, bytes);
  return {};
}

// Replaces whatever the locations held: they are cleared at all levels, joined if there is more
// than one, and then given codes at `level` only. A refusal from the join or the code check comes
// after the clearing, so the image is already changed by then.
Refusal add_key_cap(SetupImage& img, const std::vector<int>& locations, int level,
                    const std::vector<int>& codes) {
  if (locations.size() != 1 && locations.size() != 2 && locations.size() != 4) {
    return "a key cap has 1, 2 or 4 locations, not " + std::to_string(locations.size());
  }
  if (Refusal r = level_refusal(level, false); !r.empty()) return r;
  for (int n : locations) {
    if (Refusal r = location_refusal(n); !r.empty()) return r;
    // join_key_cap refuses members that sit in another cap, and later members that still have
    // codes, so both cases are cleared first.
    if (!single(img, n) || has_codes(img, Location(n), kAnyLevel)) {
      clear_key_cap(img, n, kAnyLevel);
    }
  }
  if (locations.size() > 1) {
    if (Refusal r = join_key_cap(img, locations); !r.empty()) return r;
  }
  return set_key_codes(img, locations[0], level, codes);
}

Refusal set_code_list(SetupImage& img, int r, const std::vector<int>& codes) {
  if (!code_list_of(r)) return "record " + std::to_string(r) + " is no key code list";
  if (Refusal refusal = key_codes_refusal(img, codes, kKeyCodeLimit); !refusal.empty()) {
    return refusal;
  }
  const std::vector<uint8_t> bytes(codes.begin(), codes.end());
  store_code_list(img, r, static_cast<int>(bytes.size()), bytes.data());
  return {};
}

// `option` is an index into kBarCodeOptions, so the range check has to precede the lookup. All
// options share one setting record, which is read, changed and written back.
Refusal set_bar_code_option(SetupImage& img, int option, bool on) {
  if (option < 0 || option >= kBarCodeOptionCount) {
    return "option " + std::to_string(option) + " is no bar code option";
  }
  const uint8_t options = setting_value(img, rec::kBarCodeOptions);
  store_setting(img, rec::kBarCodeOptions, rec::kTypeBarCodeOptions,
                with_bar_code_option(options, kBarCodeOptions[option], on));
  return {};
}

// The order of `locations` matters: the first member's codes become the codes of the joined cap,
// while the others must be empty. All checks finish before the first store, so a refusal leaves
// the image as it was.
Refusal join_key_cap(SetupImage& img, const std::vector<int>& locations) {
  if (locations.size() != 2 && locations.size() != 4) {
    return "a key cap joins 2 or 4 locations, not " + std::to_string(locations.size());
  }
  KeyCap cap;
  cap.size = static_cast<uint8_t>(locations.size());
  for (size_t i = 0; i < locations.size(); ++i) {
    const int n = locations[i];
    if (Refusal r = location_refusal(n); !r.empty()) return r;
    // Searches only the members before i. For 30, 30 the second pass finds the value at index 0
    // rather than reaching the end of the range at 1, and refuses.
    if (std::find(locations.begin(), locations.begin() + i, n) != locations.begin() + i) {
      return "location " + location_name(n) + " is given twice";
    }
    if (!single(img, n)) {
      return "location " + location_name(n) + " is already in another key cap";
    }
    cap.members[i] = static_cast<uint8_t>(n);
  }
  if (!can_share_key_cap(cap.size, cap.members)) {
    return cap.size == 2 ? "the locations are not neighbours"
                         : "the locations are not the corners of a square";
  }
  for (int i = 1; i < cap.size; ++i) {
    if (has_codes(img, Location(cap.members[i]), kAnyLevel)) {
      return "location " + location_name(cap.members[i]) + " has key codes: delete them first";
    }
  }
  const int limit = key_code_limit(cap.size, kKeyCodeLimit);
  // Every level is read and measured before any is stored, because a quad cap may take fewer codes
  // than the single key holds, and one level that is too long must stop the whole join.
  std::vector<uint8_t> codes[rec::kLevels];
  for (int v = 0; v < rec::kLevels; ++v) {
    codes[v] = codes_of(img, v, cap.members[0]);
    if (static_cast<int>(codes[v].size()) > limit) {
      return key_label(cap.members[0], v) + " holds " + std::to_string(codes[v].size()) +
             " codes: a quad key cap takes " + std::to_string(limit);
    }
  }
  for (int v = 0; v < rec::kLevels; ++v) store_cap(img, v, cap, codes[v]);
  return {};
}

// Any member may be named; the codes go to the cap's first member, which becomes a single key, and
// the other members end up empty.
Refusal split_key_cap(SetupImage& img, int loc) {
  if (Refusal r = location_refusal(loc); !r.empty()) return r;
  const KeyCap cap = normal_key_cap(img, loc);
  if (cap.size != 2 && cap.size != 4) {
    return "location " + location_name(loc) + " is no dual or quad key cap";
  }
  const KeyCap first{1, {cap.members[0]}};
  std::vector<uint8_t> codes[rec::kLevels];
  // The codes are copied out before the cap is cleared, since clearing it at all levels removes
  // them from the image.
  for (int v = 0; v < rec::kLevels; ++v) codes[v] = codes_of(img, v, cap.members[0]);
  clear_key_cap(img, loc, kAnyLevel);
  for (int v = 0; v < rec::kLevels; ++v) store_cap(img, v, first, codes[v]);
  return {};
}

// Overwrites the target at every level, even where the source has no codes: those levels get a
// record with zero codes, so nothing of the target's old assignment remains.
Refusal move_key(SetupImage& img, int s, int t) {
  if (Refusal r = location_refusal(s); !r.empty()) return r;
  if (Refusal r = location_refusal(t); !r.empty()) return r;
  // Onto itself the copy would be reset right after it is made, and the key
  // would lose its codes at every level.
  if (s == t) return "the target is the source";
  if (!single(img, s) || !single(img, t)) return "move only works on single key caps";
  if (!has_codes(img, Location(s), kAnyLevel)) return "the source is empty";
  const KeyCap target{1, {static_cast<uint8_t>(t)}};
  std::vector<uint8_t> codes[rec::kLevels];
  for (int v = 0; v < rec::kLevels; ++v) codes[v] = codes_of(img, v, s);
  for (int v = 0; v < rec::kLevels; ++v) {
    store_key_record(img, rec::key_record(v, t), 1, target.members,
                     static_cast<int>(codes[v].size()), codes[v].data());
  }
  clear_key_cap(img, s, kAnyLevel);
  return {};
}

// With kAnyLevel the key counts as empty only if no level has codes, and clearing then covers all
// levels.
Refusal delete_key(SetupImage& img, int loc, int level) {
  if (Refusal r = location_refusal(loc); !r.empty()) return r;
  if (Refusal r = level_refusal(level, true); !r.empty()) return r;
  if (!has_codes(img, Location(loc), level)) {
    return "location " + location_name(loc) + " is already empty at " + level_name(level);
  }
  clear_key_cap(img, loc, level);
  return {};
}

// The ranges have gaps: 3E is inside, 3F to 44 are outside, and 45 is inside again. clear_all_keys
// leaves the locations inside untouched.
bool in_qwerty_portion(int n) {
  return (n >= 0x30 && n <= 0x3E) || (n >= 0x45 && n <= 0x51) || (n >= 0x58 && n <= 0x64) ||
         (n >= 0x6B && n <= 0x76) || (n >= 0x7D && n <= 0x83);
}

Refusal clear_all_keys(SetupImage& img, int level) {
  if (Refusal r = level_refusal(level, true); !r.empty()) return r;
  for (int n = 1; n <= kLocations; ++n) {
    if (!in_qwerty_portion(n)) clear_key_cap(img, n, level);
  }
  return {};
}

Refusal set_setting_value(SetupImage& img, int r, int value) {
  const Setting* s = setting_of(r);
  if (!s) return "record " + std::to_string(r) + " is no setting";
  if (value < 0 || value > s->highest) {
    return std::string("the ") + s->subject + " is 0.." + std::to_string(s->highest) + ", not " +
           std::to_string(value);
  }
  store_setting(img, r, s->type, static_cast<uint8_t>(value));
  return {};
}

// The history.

struct EditHistory::Step {
  struct Change {
    uint16_t record;
    uint8_t before[kSlotSize];
    uint8_t after[kSlotSize];
  };
  std::string label;
  std::vector<Change> changes;
};

EditHistory::EditHistory() : before_(std::make_unique<SetupImage>()) {}
// Defined here, after Step, because destroying the stored steps needs the complete type.
EditHistory::~EditHistory() = default;

// Takes the single snapshot that finish compares against or restores. A second begin before finish
// replaces it, so edits cannot be nested.
void EditHistory::begin(const SetupImage& img) {
  std::memcpy(before_->working, img.working, sizeof img.working);
  before_->modified = img.modified;
}

// Closes the edit opened by begin, on the same image. A refusal restores the snapshot and records
// nothing; otherwise each slot that differs becomes one Change.
void EditHistory::finish(SetupImage& img, const std::string& label, const Refusal& refusal) {
  if (!refusal.empty()) {
    std::memcpy(img.working, before_->working, sizeof img.working);
    img.modified = before_->modified;
    return;
  }
  Step step{label, {}};
  for (int r = 0; r < kRecords; ++r) {
    if (std::memcmp(img.working[r], before_->working[r], kSlotSize) == 0) continue;
    Step::Change c{static_cast<uint16_t>(r), {}, {}};
    std::memcpy(c.before, before_->working[r], kSlotSize);
    std::memcpy(c.after, img.working[r], kSlotSize);
    step.changes.push_back(c);
  }
  // An edit that left every record the same adds no step and keeps the steps that can still be
  // redone.
  if (step.changes.empty()) {
    img.modified = before_->modified;
    return;
  }
  // steps_[0..done_) are applied and the rest can be redone. A new edit drops the rest: with 5
  // steps and done_ at 3, two are discarded, the new one becomes the fourth, and done_ is 4.
  steps_.resize(done_);
  steps_.push_back(std::move(step));
  done_ = steps_.size();
  // The modified mark stays as the edit's stores left it: a setting
  // rewritten with the value it had does not set it.
}

namespace {

// After an undo or redo the image is modified where it differs from what
// was last saved: undoing back to a save makes it unmodified again.
uint8_t differs_from_saved(const SetupImage& img) {
  return std::memcmp(img.working, img.saved, sizeof img.saved) != 0 ? 1 : 0;
}

}  // namespace

// Puts back the slots of the last applied step, which stays in steps_ for redo. The slots are
// overwritten without comparison, so the image must be as that step left it. Returns false,
// changing nothing, when no step is applied.
bool EditHistory::undo(SetupImage& img) {
  if (done_ == 0) return false;
  const Step& step = steps_[--done_];
  for (const Step::Change& c : step.changes)
    std::memcpy(img.working[c.record], c.before, kSlotSize);
  img.modified = differs_from_saved(img);
  return true;
}

// Mirror of undo: takes the first step not applied and copies its `after` slots.
bool EditHistory::redo(SetupImage& img) {
  if (done_ == steps_.size()) return false;
  const Step& step = steps_[done_++];
  for (const Step::Change& c : step.changes) std::memcpy(img.working[c.record], c.after, kSlotSize);
  img.modified = differs_from_saved(img);
  return true;
}

bool EditHistory::can_undo() const {
  return done_ > 0;
}
bool EditHistory::can_redo() const {
  return done_ < steps_.size();
}
std::string EditHistory::undo_label() const {
  return done_ > 0 ? steps_[done_ - 1].label : std::string();
}
std::string EditHistory::redo_label() const {
  return done_ < steps_.size() ? steps_[done_].label : std::string();
}
// Counts applied steps only: 5 recorded steps with 2 undone give 3.
size_t EditHistory::size() const {
  return done_;
}
// Forgets the steps without touching the image. done_ must be reset with them, since undo indexes
// steps_ by it.
void EditHistory::clear() {
  steps_.clear();
  done_ = 0;
}
