// The real scan code sources behind the terminal front end, best first: the
// Linux virtual console in raw keyboard mode, the kitty keyboard protocol,
// evdev (only when asked for: it reads keys system-wide), and the ordinary
// terminal byte stream. SETUP161_CAPTURE=vt|kitty|evdev|terminal forces one;
// a forced source that cannot start falls back to the usual choice.
#pragma once
#include <memory>

#include "platform/scan_source.h"
#include "platform/scan_tty.h"

class Terminal;

class TerminalScanFactory : public ScanSourceFactory {
 public:
  explicit TerminalScanFactory(Terminal& term) : term_(term) {}
  std::unique_ptr<ScanSource> open() override;

 private:
  Terminal& term_;
  int kitty_ = -1;  // whether the terminal speaks the kitty protocol: -1 not asked yet
};

// The sources one by one (not started), on a terminal's descriptors. The
// kitty source asks the terminal whether it speaks the protocol unless
// `*known` already says (1 yes, 0 no, -1 not asked), and keeps the answer.
std::unique_ptr<ScanSource> make_vt_source(const TtyPort& port);
std::unique_ptr<ScanSource> make_kitty_source(const TtyPort& port, int* known);
std::unique_ptr<ScanSource> make_evdev_source(const TtyPort& port);
std::unique_ptr<ScanSource> make_terminal_source(const TtyPort& port);
