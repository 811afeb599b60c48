// Headless front end for tests: keys from a script, a clock that does not
// sleep, beeps recorded, and dumps of the screen model.
#pragma once
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"

// Thrown when the program waits for a key the script does not have; carries
// the screen so that the failing test shows where the program stood.
struct ScriptExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Headless : public Frontend {
 public:
  struct Beep {
    int hz;
    int ms;
    uint64_t at_ms;
  };

  // Key notation: plain characters stand for themselves; names in angle
  // brackets: <Enter> <Esc> <BkSp> <Tab> <lt> (a '<'), <F1>..<F12>, <Home>
  // <End> <Up> <Down> <Left> <Right> <PgUp> <PgDn> <Ins> <Del>, <0xNN> for a
  // character code, and <WaitN> which holds the following keys back until N
  // ms of the clock have passed after the previous key was read.
  explicit Headless(std::string_view script = {}) { keys(script); }
  void keys(std::string_view script);
  bool script_done() const { return keys_.empty(); }

  const std::vector<Beep>& beeps() const { return beeps_; }
  int beep_count() const { return static_cast<int>(beeps_.size()); }
  int bells() const { return bells_; }

  // The headless clock only moves when the program sleeps; a test may move it.
  void advance_ms(uint64_t ms) { now_ += ms; }
  // Use the real monotonic clock instead (for tests against real devices).
  void use_real_clock(bool on) { real_clock_ = on; }

  void present(const Console& con) override;
  int read_key(bool wait) override;
  void tone(int hz, int ms) override { beeps_.push_back({hz, ms, now_ms()}); }
  void bell() override { ++bells_; }
  uint64_t now_ms() override;
  void sleep_ms(int ms) override;

 private:
  struct Key {
    int code;
    uint64_t hold_ms;  // from the time the previous key was read
  };
  std::deque<Key> keys_;
  uint64_t last_read_ms_ = 0;
  std::vector<Beep> beeps_;
  int bells_ = 0;
  uint64_t now_ = 0;
  bool real_clock_ = false;
  const Console* last_ = nullptr;
};

// Parses the key notation into key events (see Headless).
std::vector<int> parse_keys(std::string_view script);

// Screen dumps: rows as UTF-8 text, cell attributes.
std::string row_text(const Console& con, int y);
std::string screen_text(const Console& con);
// `len` characters from screen column x of row y, as UTF-8.
std::string text_at(const Console& con, int x, int y, int len);
uint8_t attr_at(const Console& con, int x, int y);
// The attributes of a row as two hex digits per cell.
std::string row_attrs(const Console& con, int y);
// Text and attributes of the whole screen, for failure messages.
std::string screen_dump(const Console& con);

// A console on a headless front end, ready for a test.
struct HeadlessConsole {
  explicit HeadlessConsole(std::string_view script = {}) : fe(script), con(fe) {}
  Headless fe;
  Console con;
};
