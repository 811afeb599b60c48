// Apart from terminal.cc: the terminfo header defines names (bell, lines,
// columns, ...) that clash with the front end's own.
#include "platform/terminal_check.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

std::string terminal_unusable() {
  if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
  if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == 0) return "TERM is not set";
  // Asked here, before curses starts: it would end the program itself.
  int err = 0;
  if (setupterm(term, STDOUT_FILENO, &err) != OK) {
    return std::string("the terminal type ") + term + " is not known";
  }
  char* cup = tigetstr(const_cast<char*>("cup"));
  const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!addressable) return std::string("the terminal type ") + term + " cannot place the cursor";
  return {};
}
