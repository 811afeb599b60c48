// What a console front end supplies: a display for the screen model, keys,
// a clock and a speaker. The terminal and the headless test front end
// implement it.
#pragma once
#include <cstdint>

class Console;

// Key events: 1..255 a character code; kExtendedKey | scan for a function or
// cursor key (the console hands those out as 0 followed by the scan code).
inline constexpr int kExtendedKey = 0x100;

// Thrown by a front end when the run has to end now: a signal asked the
// program to stop (`signal`, see watch_stop_signals), or the terminal went
// away (end of input or hang-up: `terminal_gone`, `signal` SIGHUP). The
// shell keeps the unsaved work and ends the run.
struct StopRequest {
  int signal = 0;
  bool terminal_gone = false;
};

class Frontend {
 public:
  virtual ~Frontend() = default;
  // Shows the screen model; called before the program waits or polls.
  virtual void present(const Console& con) = 0;
  // Next key event, or -1 when `wait` is false and none is waiting.
  virtual int read_key(bool wait) = 0;
  // Starts a tone; returns at once (the caller waits through the clock).
  virtual void tone(int hz, int ms) = 0;
  // The terminal bell ("\a" written to the console).
  virtual void bell() = 0;
  virtual uint64_t now_ms() = 0;
  virtual void sleep_ms(int ms) = 0;
  // A descriptor that turns readable when a key may be waiting, for a wait
  // that sleeps until a key (kbhit then says whether one came); -1 when
  // keys come from nowhere a wait can watch, so that it asks in slices.
  virtual int input_fd() const { return -1; }
};
