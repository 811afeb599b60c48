// The terminal that the progress is drawn on, from its terminfo entry.
// Alone in its file: term.h defines macros with everyday names.
#include <sys/ioctl.h>
#include <unistd.h>

#include "tool/fleet_report.h"

// After every declaration that could meet one of term.h's macros.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace tool {

namespace {

std::string capability(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  return s;
}

}  // namespace

int terminal_columns(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 0;
}

ProgressTerminal progress_terminal(int fd) {
  ProgressTerminal t;
  if (!isatty(fd)) return t;
  t.width = terminal_columns(fd);
  int err = 0;
  if (setupterm(nullptr, fd, &err) != OK) return t;
  const std::string up = capability("cuu1");
  const std::string clear = capability("el");
  const int cols = tigetnum("cols");
  del_curterm(cur_term);
  if (t.width <= 0) t.width = cols > 0 ? cols : 80;
  // Redrawing in place needs both; a dumb terminal has neither.
  if (up.empty() || clear.empty()) return t;
  t.live = true;
  t.up = up;
  t.clear_eol = clear;
  t.fd = fd;
  return t;
}

}  // namespace tool
