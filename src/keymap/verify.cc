#include "keymap/verify.h"

#include <algorithm>
#include <array>

#include "image/records.h"
#include "keycodes/capture.h"
#include "keycodes/legends.h"
#include "keymap/key_records.h"

namespace {

bool is_modifier(uint8_t x) {
  return keycode::is_shift(x) || keycode::is_ctrl(x) || keycode::is_alt(x);
}

int setting(const SetupImage& img, int r) {
  return slot(img, r)[0] >= 2 ? slot(img, r)[2] : 0;
}

// A list of key numbers with every modifier it leaves held released at its
// end, and the releases that end it in key number order: the PC cannot
// tell in which order the keyboard let go of them.
std::vector<uint8_t> closed(std::vector<uint8_t> codes) {
  std::array<bool, 256> held{};
  std::vector<uint8_t> releases;  // 1 where a code lets go of its modifier
  for (uint8_t x : codes) {
    const bool release = is_modifier(x) && held[x];
    if (is_modifier(x)) held[x] = !held[x];
    releases.push_back(release);
  }
  for (int x = 0; x < 256; ++x) {
    if (held[x]) {
      codes.push_back(static_cast<uint8_t>(x));
      releases.push_back(1);
    }
  }
  size_t tail = codes.size();
  while (tail > 0 && releases[tail - 1]) --tail;
  std::sort(codes.begin() + static_cast<long>(tail), codes.end());
  return codes;
}

// The presses and releases a hex list's scan codes make, one ms apart;
// false when a code is no PC key's.
bool scan_code_events(const std::vector<uint8_t>& list, std::vector<KeyEvent>* events) {
  bool e0 = false;
  int64_t t = 0;
  for (size_t i = 1; i < list.size(); ++i) {  // after the hex marker
    const uint8_t b = list[i];
    if (b == 0xE0) {
      e0 = true;
      continue;
    }
    const int make = b & 0x7F;
    const auto key = static_cast<uint8_t>(key_word_of_scan[e0 ? make | 0x80 : make] & 0xFF);
    e0 = false;
    if (key == 0) return false;
    events->push_back({t++, key, (b & 0x80) == 0});
  }
  return !e0;
}

}  // namespace

int pause_between_keys_ms(const SetupImage& img) {
  const int delay = setting(img, rec::kDelayTime);
  const int null_delay = setting(img, rec::kNullDelay);
  // The most null codes in a row between two codes of any key's list.
  int nulls = 0;
  for (int r = rec::key_record(0, 1); r < rec::kUninterpreted; ++r) {
    const int loc = r % kLocations + 1;
    const KeyRecordView v(slot(img, r));
    const int k = key_record_view(img, 0, loc).cap_size();
    const uint8_t* codes = v.codes(k);
    const int n = KeyRecordView::is_cap_size(k) ? v.codes_in_slot(k) : 0;
    if (n == 0 || codes[0] == keycode::kHexMarker) continue;
    for (int i = 0, run = 0; i < n; ++i) {
      run = codes[i] == keycode::kNull ? run + 1 : 0;
      nulls = std::max(nulls, run);
    }
  }
  return (nulls + 1) * delay + nulls * null_delay + kPauseMarginMs;
}

std::vector<uint8_t> played_codes(const std::vector<uint8_t>& codes) {
  if (!codes.empty() && codes[0] == keycode::kHexMarker) {
    std::vector<KeyEvent> events;
    if (!scan_code_events(codes, &events)) return {};
    bool down = false;
    auto keys = cut_keys(events, 1 << 30, INT64_MAX, &down);
    // A key the list leaves down stays down on the PC: what follows it
    // cannot be told apart from its repeats.
    if (down || keys.empty()) return {};
    return closed(keys[0]);
  }
  std::vector<uint8_t> keys;
  for (uint8_t x : codes) {
    if (x != keycode::kNull) keys.push_back(x);
  }
  return keys.empty() ? keys : closed(keys);
}

std::vector<std::vector<uint8_t>> cut_keys(const std::vector<KeyEvent>& events, int pause_ms,
                                           int64_t now_ms, bool* pending) {
  std::array<bool, 256> down{};
  int held = 0;
  std::vector<std::vector<uint8_t>> keys;
  std::vector<uint8_t> key;
  bool started = false;
  int64_t last = 0;
  auto end_key = [&] {
    if (!key.empty()) keys.push_back(key);
    key.clear();
    started = false;
  };
  for (const KeyEvent& e : events) {
    if (!e.press && !down[e.key]) continue;
    // Only a press starts a key: a release, however late, ends what is down.
    if (e.press && started && e.ms - last > pause_ms) end_key();
    started = true;
    last = e.ms;
    if (e.press) {
      // A modifier's number stands for each change of its state, a plain
      // key's for each press (a scan code sent twice types twice).
      if (!down[e.key] || !is_modifier(e.key)) key.push_back(e.key);
      if (!down[e.key]) ++held;
      down[e.key] = true;
    } else {
      if (is_modifier(e.key)) key.push_back(e.key);
      --held;
      down[e.key] = false;
    }
  }
  *pending = started && (held > 0 || now_ms - last <= pause_ms);
  if (!*pending) end_key();
  return keys;
}

VerifyResult verify_keys(const SetupImage& img, const std::vector<KeyEvent>& events,
                         int64_t now_ms) {
  VerifyResult r;
  for (int loc = 1; loc <= kLocations; ++loc) {
    const KeyCap cap = normal_key_cap(img, loc);
    if (std::any_of(cap.members, cap.members + cap.size, [&](int m) { return m < loc; })) {
      continue;  // a later member of a key cap: the cap counts once
    }
    const int k = key_record_view(img, 0, loc).cap_size();
    for (int level = 0; level < rec::kLevels; ++level) {
      if (!has_codes(img, Location(loc), level)) continue;
      const KeyRecordView v = key_record_view(img, level, loc);
      VerifyTarget t;
      t.location = loc;
      t.level = level;
      t.codes.assign(v.codes(k), v.codes(k) + v.codes_in_slot(k));
      t.played = played_codes(t.codes);
      r.targets.push_back(std::move(t));
    }
  }
  for (VerifyTarget& t : r.targets) {
    if (t.played.empty()) continue;
    ++r.verifiable;
    t.ambiguous = std::count_if(r.targets.begin(), r.targets.end(),
                                [&](const VerifyTarget& o) { return o.played == t.played; }) > 1;
  }
  for (auto& codes : cut_keys(events, pause_between_keys_ms(img), now_ms, &r.pending)) {
    VerifyArrival a;
    const std::vector<uint8_t> played = closed(codes);
    a.codes = std::move(codes);
    for (size_t i = 0; i < r.targets.size(); ++i) {
      if (r.targets[i].played.empty() || r.targets[i].played != played) continue;
      a.matches.push_back(static_cast<int>(i));
      // Identical lists: each arrival counts the next one not yet verified.
      if (a.counted < 0 && !r.targets[i].verified) {
        a.counted = static_cast<int>(i);
        r.targets[i].verified = true;
        ++r.verified;
      }
    }
    r.keys.push_back(std::move(a));
  }
  return r;
}

std::string verified_counter(const VerifyResult& r) {
  return std::to_string(r.verified) + " of " + std::to_string(r.verifiable) +
         " programmed keys verified";
}
