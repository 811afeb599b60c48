// Bytes the terminal receives for one Add of a single key in the key map
// editor, step by step, against a full repaint of the editor's screen. Runs
// the real program on a pseudo-terminal.
// Usage: editor_repaint_bench [path/to/setup161]
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_master = -1;
std::string g_last;  // the output of the last drain

// Reads until the output has been quiet for `quiet_ms`; returns the bytes read.
size_t drain(int quiet_ms = 300) {
  size_t total = 0;
  char buf[4096];
  g_last.clear();
  for (;;) {
    pollfd p{g_master, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) <= 0) return total;
    ssize_t n = read(g_master, buf, sizeof buf);
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
    g_last.append(buf, static_cast<size_t>(n));
  }
}

// Sends keys and reads what follows: until `until` has been seen (at most
// five seconds) and then until the output is quiet.
size_t send(const char* keys, const char* until = nullptr) {
  ssize_t n = write(g_master, keys, std::strlen(keys));
  (void)n;
  std::string seen;
  size_t total = 0;
  for (int i = 0; until && seen.find(until) == std::string::npos && i < 50; ++i) {
    total += drain(100);
    seen += g_last;
  }
  total += drain();
  g_last = seen + g_last;
  return total;
}

bool g_all_seen = true;
void expect(const char* text) {
  if (g_last.find(text) == std::string::npos) {
    std::printf("warning: \"%s\" not seen\n", text);
    g_all_seen = false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  char resolved[4096];
  if (!realpath(argc > 1 ? argv[1] : "./setup161", resolved)) {
    std::perror("setup161");
    return 1;
  }
  std::string prog = resolved;
  char dir[] = "/tmp/setup161-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  winsize ws{25, 80, 0, 0};
  pid_t pid = forkpty(&g_master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (chdir(dir) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  drain();
  send("\r", "SETUP MAIN MENU");  // default setup file: the main menu
  const size_t editor = send("3", "0-Exit");
  expect("1-Edit");

  // One Add of location 01 with the keys A and B.
  const size_t add_open = send("2", "Enter key location number:");
  const size_t location = send("01\r", "Enter another key number:");
  const size_t entry_screen = send("\r", "Mode: ");  // single key cap: the entry
  const size_t key_a = send("a", "New contents :a");
  const size_t key_b = send("b", "b");
  const size_t done = send("\r", "Accept it ?");
  const size_t accept = send("\r", "Enter key location number:");  // stored; next selection
  const size_t back = send("\x1b", "0-Exit");  // leaves the cycle: the command line
  expect("1-Edit");
  const size_t add_total =
      add_open + location + entry_screen + key_a + key_b + done + accept + back;

  // A full repaint of the same screen: what a resize costs.
  ioctl(g_master, TIOCSWINSZ, &ws);
  kill(pid, SIGWINCH);
  const size_t full = drain();

  // The editor's own full redraw with nothing changed: Edit, left at once.
  send("1", "Enter key location number to edit:");
  const size_t redraw = send("\x1b", "0-Exit");

  send("0", "SETUP MAIN MENU");
  send("0", "save changes?");
  send("0");  // no
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::string rm = std::string("rm -rf ") + dir;
  if (std::system(rm.c_str()) != 0) return 1;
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
