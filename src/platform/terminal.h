// The terminal front end: shows the console model in a UTF-8 terminal of at
// least 80x25 through ncursesw (which writes only the cells that changed),
// reads keys, sounds the console tone on a Linux virtual console and rings
// the bell elsewhere. The terminal is given back as it was found on every
// way out (see emergency.h).
//
// Nothing acts unseen: while the terminal is smaller than 80x25 it shows a
// request to enlarge it and swallows every key (with the bell), also those
// meant for a running capture. Ctrl+C and Ctrl+\ are keys, not signals
// (Ctrl+Z still suspends). A stop signal noted by watch_stop_signals() and
// a terminal that went away end the run by throwing StopRequest from
// present() and read_key(), which never block for longer than kPollMs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/frontend.h"

class Terminal : public Frontend {
 public:
  // How long a wait for a key lasts before the stop signal, the terminal's
  // presence and its size are looked at again.
  static constexpr int kPollMs = 100;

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
  int input_fd() const override { return 0; }
  // Lets another reader (a scan code source) own the input for a while; the
  // curses state is kept and taken back by resume_input().
  void pause_input();
  void resume_input();

 private:
  void draw_all(const Console& con);
  short pair_for(uint8_t attr);
  // Takes the terminal's size as it is now; true when it is 80x25 or more.
  bool fits();
  void show_too_small();
  // While a scan code source owns the input: waits here, input swallowed,
  // until the terminal is large enough again.
  void hold_while_too_small();
  // Throws StopRequest when a stop signal came or the terminal went away.
  void check_stop();

  bool active_ = false;
  bool vt_ = false;
  bool colors16_ = false;
  bool too_small_ = false;
  bool need_full_ = true;
  bool paused_ = false;
  int request_rows_ = 0, request_cols_ = 0;  // the size the request names
  int quick_errors_ = 0;                     // reads that failed at once, in a row
  Cell shown_[Console::kRows][Console::kCols];
  const Console* last_ = nullptr;
};

// The program's key for what curses read: a character, or with
// `function_key` a curses key code (KEY_..., or one of the keypad codes
// registered from keypad_sequences); -1 when there is none.
int decode_terminal_key(bool function_key, uint32_t ch);

// The numeric keypad in application mode, as terminals send it whatever
// their terminfo entry lists (tmux and screen have no keypad Enter, xterm's
// keypad digits are "corner" keys): SS3 M, SS3 p..y and the operators, the
// forms with a modifier (SS3 5 M, SS3 1;5 M), the CSI u numbers of the
// keypad, and keypad 5 without Num Lock (CSI E, SS3 E, CSI G). The Linux
// console gives SS3 l, Q, R and S meanings of its own (+ / * -), which
// other terminals use for the comma and F2..F4.
struct KeypadSequence {
  std::string bytes;
  int key;  // the program's key; -1 for a key that types nothing
};
std::vector<KeypadSequence> keypad_sequences(bool linux_console);
// The program's key for one whole sequence (-1: the key types nothing), or
// 0 when the bytes are no keypad sequence.
int keypad_sequence_key(std::string_view bytes, bool linux_console);
