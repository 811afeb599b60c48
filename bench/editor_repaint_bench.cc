// Bytes the terminal receives for one Add of a single key in the key map
// editor, step by step, against a full repaint of the editor's screen. Runs
// the real program on a pseudo-terminal.
// Usage: editor_repaint_bench [path/to/setup161]
#include <cstdio>
#include <string>

#include "pty_driver.h"

namespace {

PtyDriver pty;

bool g_all_seen = true;
void expect(const char* text) {
  if (pty.last().find(text) == std::string::npos) {
    std::printf("warning: \"%s\" not seen\n", text);
    g_all_seen = false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!pty.start(argc > 1 ? argv[1] : "./setup161")) return 1;
  pty.drain();
  pty.send("\r", "SETUP MAIN MENU");  // default setup file: the main menu
  const size_t editor = pty.send("3", "0-Exit");
  expect("1-Edit");

  // One Add of location 01 with the keys A and B.
  const size_t add_open = pty.send("2", "Enter key location number:");
  const size_t location = pty.send("01\r", "Enter another key number:");
  const size_t entry_screen = pty.send("\r", "Mode: ");  // single key cap: the entry
  const size_t key_a = pty.send("a", "New contents :a");
  const size_t key_b = pty.send("b", "b");
  const size_t done = pty.send("\r", "Accept it ?");
  const size_t accept = pty.send("\r", "Enter key location number:");  // stored; next selection
  const size_t back = pty.send("\x1b", "0-Exit");  // leaves the cycle: the command line
  expect("1-Edit");
  const size_t add_total =
      add_open + location + entry_screen + key_a + key_b + done + accept + back;

  const size_t full = pty.full_repaint();  // what a resize costs

  // The editor's own full redraw with nothing changed: Edit, left at once.
  pty.send("1", "Enter key location number to edit:");
  const size_t redraw = pty.send("\x1b", "0-Exit");

  pty.send("0", "SETUP MAIN MENU");
  pty.send("0", "save changes?");
  pty.send("0");  // no
  if (!pty.finish()) return 1;
  if (!g_all_seen) std::printf("warning: the figures below may be cut short\n");

  std::printf("editor opened from the main menu:   %zu bytes\n", editor);
  std::printf("Add: key cap selection screen:      %zu bytes\n", add_open);
  std::printf("Add: location 01 typed and entered: %zu bytes\n", location);
  std::printf("Add: key code entry screen:         %zu bytes\n", entry_screen);
  std::printf("Add: key A pressed:                 %zu bytes\n", key_a);
  std::printf("Add: key B pressed:                 %zu bytes\n", key_b);
  std::printf("Add: done, confirmation:            %zu bytes\n", done);
  std::printf("Add: accepted, next selection:      %zu bytes\n", accept);
  std::printf("Add: Esc, back at the command line: %zu bytes\n", back);
  std::printf("one Add of a single key in all:     %zu bytes\n", add_total);
  std::printf("Edit left at once (full redraw):    %zu bytes\n", redraw);
  std::printf("full repaint, editor screen:        %zu bytes\n", full);
  if (full > 0) {
    std::printf("back at command line / full repaint: %.4f\n", static_cast<double>(back) / full);
    std::printf("whole Add / full repaint:            %.4f\n",
                static_cast<double>(add_total) / full);
  }
  return 0;
}
