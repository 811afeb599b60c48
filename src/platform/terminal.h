// The terminal front end: shows the console model in a UTF-8 terminal of at
// least 80x25 through ncursesw (which writes only the cells that changed),
// reads keys, sounds the console tone on a Linux virtual console and rings
// the bell elsewhere. The terminal is given back as it was found on every
// way out (see emergency.h).
#pragma once
#include <cstdint>

#include "platform/console.h"
#include "platform/frontend.h"

class Terminal : public Frontend {
 public:
  Terminal();
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void present(const Console& con) override;
  int read_key(bool wait) override;
  void tone(int hz, int ms) override;
  void bell() override;
  uint64_t now_ms() override;
  void sleep_ms(int ms) override;

  // Gives the terminal back (end of the program); safe to call twice.
  void shutdown();
  // True when standard input is a Linux virtual console.
  bool is_vt() const { return vt_; }
  int input_fd() const { return 0; }
  // Lets another reader (a scan code source) own the input for a while; the
  // curses state is kept and taken back by resume_input().
  void pause_input();
  void resume_input();

 private:
  void draw_all(const Console& con);
  short pair_for(uint8_t attr);

  bool active_ = false;
  bool vt_ = false;
  bool colors16_ = false;
  bool too_small_ = false;
  bool need_full_ = true;
  Cell shown_[Console::kRows][Console::kCols];
  const Console* last_ = nullptr;
};

// The program's key for what curses read: a character, or with
// `function_key` a curses key code (KEY_...); -1 when there is none.
int decode_terminal_key(bool function_key, uint32_t ch);
