/*
 * Follows the keys pressed on a programmed keyboard and paints which key caps have sent what the
 * setup image holds. A loop draws the screen, polls the source for scan code bytes, turns them
 * into press and release events and hands the whole list of events so far to verify_keys, whose
 * result is drawn next. Each device has its own decoder, because prefix bytes carry over between
 * polls. The first wanted device to send a press is the one that counts from then on. Esc ends the
 * loop, with a special rule when a key is itself programmed to send Esc.
 */
#include "tool/verify_screen.h"

#include <algorithm>
#include <map>

#include "keycodes/capture.h"
#include "keycodes/legends.h"
#include "keycodes/render.h"
#include "keymap/highlight.h"
#include "keymap/key_records.h"
#include "keymap/layout.h"
#include "platform/charset.h"
#include "tool/records_view.h"

namespace tool {

namespace {

constexpr int kPauseScan = 0xC5;  // key_word_of_scan's index of Pause
constexpr int kIdleWaitMs = 100;

// One key cap's state over its levels.
struct CapState {
  bool waiting = false;    // a level still to be verified
  bool ambiguous = false;  // a level another key cap also sends
  bool verifiable = false;
  std::string letters;  // the levels verified
};

std::map<int, CapState> cap_states(const VerifyResult& r) {
  std::map<int, CapState> caps;
  for (const VerifyTarget& t : r.targets) {
    // The entry is made before the test for an empty target, so a key cap with nothing to play is
    // still painted, as unseen.
    CapState& s = caps[t.location];
    if (t.played.empty()) continue;
    s.verifiable = true;
    if (t.verified) {
      s.letters += "NSCA"[t.level];
    } else {
      s.waiting = true;
    }
    s.ambiguous = s.ambiguous || t.ambiguous;
  }
  return caps;
}

// One verified level is enough for the verified colour: with Normal verified and Shift still open,
// the key cap changes colour and shows just "N".
uint8_t cap_attr(const CapState& s) {
  if (!s.letters.empty()) return s.ambiguous ? verify_attr::kAmbiguous : verify_attr::kVerified;
  return s.verifiable ? verify_attr::kWaiting : verify_attr::kUnseen;
}

// The levels verified, over the key cap's label on its first row; cut with
// a "+" where they do not fit.
void put_letters(Console& con, const SetupImage& img, int loc, const std::string& letters,
                 uint8_t a) {
  const KeyCap cap = normal_key_cap(img, loc);
  const int y = y_position_table()[Location(loc).index()];
  // Start values that any member on the row replaces. If none counts, the width is 0 - 99 + 1 =
  // -98 and nothing is drawn.
  int left = 99, right = 0;
  for (int i = 0; i < cap.size; ++i) {
    const int m = cap.members[i];
    // Only members on the row of loc count. Two keys at columns 10 and 15, each 4 wide, span 10 to
    // 18, a width of 9.
    if (!valid_location(m) || y_position_table()[Location(m).index()] != y) continue;
    const int x = x_position_table()[Location(m).index()];
    left = std::min(left, x);
    right = std::max(right, x + x_width_table()[Location(m).index()] - 1);
  }
  const int width = right - left + 1;
  if (width <= 0) return;
  std::string text = letters;
  // In a width of 3, "NSCA" becomes "NS+". The blanks added next cover the rest of the label.
  if (static_cast<int>(text.size()) > width) text = text.substr(0, width - 1) + "+";
  text.resize(width, ' ');
  con.textattr(a);
  con.gotoxy(left, y);
  con.cputs(text);
}

// A row of the screen in attribute `a`, cut at the row's end (the last cell
// of row 25 would scroll).
void put_row(Console& con, int row, uint8_t a, std::string text) {
  const int width = row == Console::kRows ? Console::kCols - 1 : Console::kCols;
  text.resize(width, ' ');
  con.textattr(a);
  con.gotoxy(1, row);
  con.cputs(text);
}

bool only_esc(const std::vector<uint8_t>& codes) {
  return !codes.empty() &&
         std::all_of(codes.begin(), codes.end(), [](uint8_t x) { return x == keycode::kEscKey; });
}

bool esc_alone_programmed(const VerifyResult& r) {
  return std::any_of(r.targets.begin(), r.targets.end(), [](const VerifyTarget& t) {
    return t.played == std::vector<uint8_t>{keycode::kEscKey};
  });
}

}  // namespace

// Takes one byte at a time and keeps prefixes and held keys in the object, so a sequence may be
// split over several calls.
void ScanKeyReader::feed(uint8_t b, int64_t ms, std::vector<KeyEvent>& out) {
  auto emit = [&](uint8_t key, bool press) {
    // Only repeated presses are dropped; a release goes through even if its press was never seen.
    if (key == 0 || (press && down_[key])) return;  // no key, or the PC's repeat
    down_[key] = press;
    out.push_back({ms, key, press});
  };
  if (e1_left_ > 0) {
    // Pause: E1 1D 45 E1 9D C5, a press and its release in one.
    if (--e1_left_ == 0) {
      const auto key = static_cast<uint8_t>(key_word_of_scan[kPauseScan] & 0xFF);
      emit(key, true);
      emit(key, false);
    }
    return;
  }
  if (b == 0xE1) {
    // Five more bytes belong to the sequence. They are swallowed, and the last one produces both
    // events.
    e1_left_ = 5;
    return;
  }
  if (b == 0xE0) {
    e0_ = true;
    return;
  }
  const int make = b & 0x7F;
  // The E0 prefix selects the upper half of the table: 1D alone is index 0x1D, E0 1D is 0x9D. The
  // low byte of the entry is the key number.
  const auto key = static_cast<uint8_t>(key_word_of_scan[e0_ ? make | 0x80 : make] & 0xFF);
  e0_ = false;
  // The top bit marks a release: 1E is a press, 9E the release of the same key.
  emit(key, (b & 0x80) == 0);
}

void draw_verify_screen(Console& con, const SetupImage& img, const VerifyResult& r,
                        const VerifyStatus& status) {
  con.window(1, 1, Console::kCols, Console::kRows);
  con.textattr(verify_attr::kStatus);
  con.clrscr();
  uint8_t row[kLayoutCols * 2];
  for (int y = 1; y <= kLayoutRows; ++y) {
    for (int x = 1; x <= kLayoutCols; ++x) {
      row[2 * (x - 1)] = layout_char(x, y);
      row[2 * (x - 1) + 1] = 0x1E;
    }
    con.puttext(1, y, kLayoutCols, y, row);
  }
  for (const auto& [loc, s] : cap_states(r)) {
    // The letters come after the key cap, whose painting would cover them.
    paint_key_cap_in(con, img, cap_attr(s), loc);
    if (!s.letters.empty()) put_letters(con, img, loc, s.letters, cap_attr(s));
  }
  std::string where = "source " + status.source;
  if (!status.device.empty()) where += ": " + status.device;
  std::string counter = " " + verified_counter(r);
  if (r.pending) counter += " ...";
  // Keeps one blank before and one after the source. With 80 columns and a counter of 20, the
  // source gets 58, and the filler below is then 80 - 20 - 58 - 1 = 1.
  const size_t room = Console::kCols - 2 - std::min<size_t>(counter.size(), Console::kCols - 2);
  if (where.size() > room) where = where.substr(0, room);
  put_row(con, 23, verify_attr::kStatus,
          counter + std::string(Console::kCols - counter.size() - where.size() - 1, ' ') + where);
  // What matched no key, the latest first.
  std::string failed;
  // Newest first, because the row is cut at its end and so loses the oldest.
  for (auto a = r.keys.rbegin(); a != r.keys.rend(); ++a) {
    if (!a->matches.empty()) continue;
    failed += (failed.empty() ? "" : "; ") + pc::from_utf8(codes_text(a->codes, country_type(img)));
  }
  if (failed.empty()) {
    put_row(con, 24, verify_attr::kStatus, "");
  } else {
    put_row(con, 24, verify_attr::kFailed, " Matches no key: " + failed);
  }
  put_row(con, 25, 0x70,
          esc_alone_programmed(r)
              ? " Press each programmed key, one after another.  Esc twice quickly ends."
              : " Press each programmed key, one after another.  Esc ends.");
  con.textattr(0x1E);
}

VerifyOutcome run_verify(Console& con, const SetupImage& img, ScanSource& src,
                         const VerifyRunOptions& options) {
  VerifyOutcome out;
  out.status.source = src.name();
  const int pause = pause_between_keys_ms(img);
  std::map<int, ScanKeyReader> readers;
  int chosen = -1;
  VerifyResult& r = out.result;
  // With no events yet, this gives the targets for the first screen and for the Esc rule below.
  r = verify_keys(img, out.events, static_cast<int64_t>(con.now_ms()));
  const bool esc_programmed = esc_alone_programmed(r);
  int64_t last_event = 0;
  for (;;) {
    draw_verify_screen(con, img, r, out.status);
    con.present();
    if (options.shown) options.shown(r, out.events, static_cast<int64_t>(con.now_ms()));
    // While a key is still arriving, wake when its pause has passed.
    int wait = kIdleWaitMs;
    const auto now0 = static_cast<int64_t>(con.now_ms());
    if (r.pending)
      wait = static_cast<int>(std::clamp<int64_t>(last_event + pause + 1 - now0, 1, wait));
    uint8_t buf[256];
    int device = 0;
    const int n = src.poll_from(buf, sizeof buf, wait, &device);
    const auto now = static_cast<int64_t>(con.now_ms());
    std::vector<KeyEvent> events;
    for (int i = 0; i < n; ++i) readers[device].feed(buf[i], now, events);
    if (!events.empty() && chosen != device) {
      const std::string name = src.device_name(device);
      const bool wanted = options.device.empty() || name.find(options.device) != std::string::npos;
      const bool pressed =
          std::any_of(events.begin(), events.end(), [](const KeyEvent& e) { return e.press; });
      // A press is required, so the release of a key already held when the loop began chooses no
      // keyboard.
      if (chosen < 0 && wanted && pressed) {
        chosen = device;
        out.status.device = name;
      } else {
        // Another keyboard (the PC's): its Esc ends, nothing else counts.
        const bool esc = std::any_of(events.begin(), events.end(), [](const KeyEvent& e) {
          return e.press && e.key == keycode::kEscKey;
        });
        if (esc) break;
        events.clear();
      }
    }
    if (!events.empty()) last_event = now;
    out.events.insert(out.events.end(), events.begin(), events.end());
    // Without new events the result can change only while a key is pending, since the time passed
    // may complete it.
    if (events.empty() && !r.pending) continue;
    r = verify_keys(img, out.events, now);
    // An Esc that matches nothing ends the loop. If a key is programmed to send Esc alone, a
    // single one may be that key, so two or more have to arrive as one key.
    if (!r.keys.empty() && r.keys.back().matches.empty() && only_esc(r.keys.back().codes) &&
        (!esc_programmed || r.keys.back().codes.size() > 1)) {
      r.keys.pop_back();  // the Esc that ends is no key of the keyboard's
      break;
    }
  }
  // Clears the " ..." from the counter on the last screen, as no more events will come.
  r.pending = false;
  draw_verify_screen(con, img, r, out.status);
  con.present();
  return out;
}

}  // namespace tool
