// What every real scan code source shares: it takes the terminal's input
// from curses, puts the tty into raw input mode (so that bytes such as ^C
// or ^S arrive as keys), and gives everything back on stop, at exit and on
// the fatal signals. Only one source runs at a time.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/scan_source.h"

class Terminal;

// The terminal a source reads: its input and output descriptors, and how to
// take the input from curses and give it back.
struct TtyPort {
  int in_fd = 0;
  int out_fd = 1;
  std::function<void()> pause_input;
  std::function<void()> resume_input;
};
TtyPort terminal_port(Terminal& term);

class TtySource : public ScanSource {
 public:
  explicit TtySource(TtyPort port);
  ~TtySource() override;

 protected:
  // Raw input mode on the terminal's input; false when it is no tty.
  bool take_tty();
  // Gives back the keyboard mode, the protocol flags and the termios, drops
  // unread input and lets curses read again.
  void give_back_tty();
  // Up to `cap` input bytes, waiting at most `timeout_ms`. 0: none.
  int read_tty(uint8_t* buf, int cap, int timeout_ms);
  // Remembers a keyboard mode / a pushed kitty flag set to undo.
  void note_kbmode(int mode);
  void note_kitty_pushed(bool on);
  void write_tty(const char* s);

  TtyPort port_;
  int fd_;
  bool taken_ = false;
};
