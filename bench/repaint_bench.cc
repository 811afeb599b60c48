// Bytes the terminal receives for one field edit against a full repaint of
// the same screen. Runs the real program on a pseudo-terminal.
// Usage: repaint_bench [path/to/setup161]
#include <cstdio>

#include "pty_driver.h"

int main(int argc, char** argv) {
  PtyDriver pty;
  if (!pty.start(argc > 1 ? argv[1] : "./setup161")) return 1;
  size_t title = pty.drain();
  size_t menu = pty.send("\r");      // default setup file: the main menu
  size_t dialog = pty.send("6");     // delay time dialog
  size_t edit = pty.send("1");       // one field edit: the shown value goes, a digit comes
  size_t full = pty.full_repaint();  // what a resize costs
  pty.send("\x1b\x1b");
  pty.send("0");
  if (!pty.finish()) return 1;

  std::printf("title screen (first paint): %zu bytes\n", title);
  std::printf("main menu:                  %zu bytes\n", menu);
  std::printf("delay time dialog opened:   %zu bytes\n", dialog);
  std::printf("one field edit:             %zu bytes\n", edit);
  std::printf("full repaint, same screen:  %zu bytes\n", full);
  if (full > 0) std::printf("edit / full repaint:        %.4f\n", static_cast<double>(edit) / full);
  return 0;
}
