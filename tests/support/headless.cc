/*
 * Turns a key script into queued key codes, each with a hold time, plays them back against a
 * virtual or real clock, and renders console cells as text. One parser serves both entry points:
 * parse_keys drops the holds, while Headless::keys appends codes and holds to the queue that
 * read_key drains. read_key, now_ms and sleep_ms share the clock, so waiting out a hold moves the
 * virtual clock on at once. A script error aborts the test program, whereas a script that runs out
 * throws with a dump of the last presented console.
 */
#include "support/headless.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/charset.h"
#include "platform/clock.h"

namespace {

struct NamedKey {
  const char* name;
  int code;
};

// Names match whole and in exact case. "lt" is needed because a '<' with a '>' further on would be
// read as the start of a name.
constexpr NamedKey kNamed[] = {
    {"Enter", kEnter},
    {"Esc", kEsc},
    {"BkSp", kBackspace},
    {"Tab", kTab},
    {"lt", '<'},
    {"Space", ' '},
    {"F1", kExtendedKey | scan::F1},
    {"F2", kExtendedKey | scan::F2},
    {"F3", kExtendedKey | scan::F3},
    {"F4", kExtendedKey | scan::F4},
    {"F5", kExtendedKey | scan::F5},
    {"F6", kExtendedKey | scan::F6},
    {"F7", kExtendedKey | scan::F7},
    {"F8", kExtendedKey | scan::F8},
    {"F9", kExtendedKey | scan::F9},
    {"F10", kExtendedKey | scan::F10},
    {"F11", kExtendedKey | scan::F11},
    {"F12", kExtendedKey | scan::F12},
    {"Home", kExtendedKey | scan::Home},
    {"Up", kExtendedKey | scan::Up},
    {"PgUp", kExtendedKey | scan::PgUp},
    {"Left", kExtendedKey | scan::Left},
    {"Right", kExtendedKey | scan::Right},
    {"End", kExtendedKey | scan::End},
    {"Down", kExtendedKey | scan::Down},
    {"PgDn", kExtendedKey | scan::PgDn},
    {"Ins", kExtendedKey | scan::Ins},
    {"Del", kExtendedKey | scan::Del},
};

// Parses one script into (code, hold) pairs; a hold is encoded before its key.
std::vector<std::pair<int, uint64_t>> parse(std::string_view s) {
  std::vector<std::pair<int, uint64_t>> out;
  uint64_t hold = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '<') {
      size_t end = s.find('>', i + 1);
      // An empty "<>" or a '<' that is never closed falls through and counts as plain characters.
      if (end != std::string_view::npos && end > i + 1) {
        std::string name(s.substr(i + 1, end - i - 1));
        bool known = false;
        if (name.rfind("Wait", 0) == 0 && name.size() > 4) {
          // Waits add up: <Wait100><Wait50>x holds x back for 150 ms. A wait with no key after it
          // has nothing to attach to and is dropped.
          hold += std::strtoull(name.c_str() + 4, nullptr, 10);
          known = true;
        } else if (name.rfind("0x", 0) == 0 && name.size() > 2) {
          // Only the low byte is kept, so <0x41> and <0x141> both give 0x41.
          out.push_back(
              {static_cast<int>(std::strtol(name.c_str() + 2, nullptr, 16)) & 0xFF, hold});
          hold = 0;
          known = true;
        } else {
          for (const auto& k : kNamed) {
            if (name == k.name) {
              out.push_back({k.code, hold});
              hold = 0;
              known = true;
              break;
            }
          }
        }
        if (!known) {
          std::fprintf(stderr, "unknown key name <%s> in key script\n", name.c_str());
          std::abort();
        }
        i = end + 1;
        continue;
      }
    }
    // A plain character: UTF-8 in the script, its PC byte as the key.
    char32_t c = pc::decode_utf8(s, i);
    // ASCII is its own key code and skips the table. The loop has no increment, so decode_utf8
    // must have moved i past the character.
    int b = c < 0x80 ? static_cast<int>(c) : pc::from_unicode(c);
    // Zero is refused as well as negative results, so a NUL in the script aborts too.
    if (b <= 0) {
      std::fprintf(stderr, "key script character has no PC code\n");
      std::abort();
    }
    out.push_back({b, hold});
    hold = 0;
  }
  return out;
}

}  // namespace

std::vector<int> parse_keys(std::string_view script) {
  std::vector<int> codes;
  for (auto& [code, hold] : parse(script)) codes.push_back(code);
  return codes;
}

void Headless::keys(std::string_view script) {
  for (auto& [code, hold] : parse(script)) keys_.push_back({code, hold});
}

// Keeps only the pointer: a later dump shows the console as it is then, and the console must still
// be alive when read_key runs out of keys.
void Headless::present(const Console& con) {
  last_ = &con;
}

int Headless::read_key(bool wait) {
  if (keys_.empty()) {
    if (!wait) return -1;
    throw ScriptExhausted("key script ran out while the program waits for a key\n" +
                          (last_ ? screen_dump(*last_) : std::string("(no screen)")));
  }
  Key k = keys_.front();
  // With the previous key read at 100 and a hold of 50 the key is due at 150. At 120, a polling
  // call gets -1 and the key stays queued, while a waiting call sleeps 30 ms and takes it.
  uint64_t due = last_read_ms_ + k.hold_ms;
  if (now_ms() < due) {
    if (!wait) return -1;
    sleep_ms(static_cast<int>(due - now_ms()));
  }
  keys_.pop_front();
  // Taken after the sleep, so the next hold counts from the actual delivery.
  last_read_ms_ = now_ms();
  return k.code;
}

uint64_t Headless::now_ms() {
  if (!real_clock_) return now_;
  return monotonic_ms();
}

void Headless::sleep_ms(int ms) {
  // A negative value added to the unsigned clock would turn it back.
  if (ms <= 0) return;
  if (real_clock_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  } else {
    now_ += ms;
  }
}

std::string row_text(const Console& con, int y) {
  std::string out;
  // Columns and rows count from 1. The result is UTF-8, so its byte length can exceed the column
  // count.
  for (int x = 1; x <= Console::kCols; ++x) out += pc::to_utf8(con.cell(x, y).ch);
  return out;
}

std::string screen_text(const Console& con) {
  std::string out;
  for (int y = 1; y <= Console::kRows; ++y) {
    out += row_text(con, y);
    out += '\n';
  }
  return out;
}

std::string text_at(const Console& con, int x, int y, int len) {
  std::string out;
  // Clipped at the right edge, so the text may hold fewer than len characters.
  for (int i = 0; i < len && x + i <= Console::kCols; ++i)
    out += pc::to_utf8(con.cell(x + i, y).ch);
  return out;
}

uint8_t attr_at(const Console& con, int x, int y) {
  return con.cell(x, y).attr;
}

std::string row_attrs(const Console& con, int y) {
  std::string out;
  char buf[4];
  for (int x = 1; x <= Console::kCols; ++x) {
    // An attribute of 0x1F adds "1F", so the digits for column x start at offset 2 * (x - 1).
    std::snprintf(buf, sizeof buf, "%02X", con.cell(x, y).attr);
    out += buf;
  }
  return out;
}

std::string screen_dump(const Console& con) {
  std::string out;
  char buf[64];
  for (int y = 1; y <= Console::kRows; ++y) {
    // Row 5 starts with " 5|"; the bars on both sides make leading and trailing blanks visible.
    std::snprintf(buf, sizeof buf, "%2d|", y);
    out += buf;
    out += row_text(con, y);
    out += "|\n";
  }
  std::snprintf(buf, sizeof buf, "cursor at column %d, row %d\n", con.screen_x(), con.screen_y());
  out += buf;
  return out;
}
