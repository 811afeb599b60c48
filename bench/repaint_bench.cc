// Bytes the terminal receives for one field edit against a full repaint of
// the same screen. Runs the real program on a pseudo-terminal.
// Usage: repaint_bench [path/to/setup161]
#include <fcntl.h>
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

// Reads until the output has been quiet for `quiet_ms`; returns the bytes read.
size_t drain(int quiet_ms = 300) {
  size_t total = 0;
  char buf[4096];
  for (;;) {
    pollfd p{g_master, POLLIN, 0};
    if (poll(&p, 1, quiet_ms) <= 0) return total;
    ssize_t n = read(g_master, buf, sizeof buf);
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
  }
}

void send(const char* keys) {
  ssize_t n = write(g_master, keys, std::strlen(keys));
  (void)n;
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
  size_t title = drain();
  send("\r");  // default setup file: the main menu
  size_t menu = drain();
  send("6");  // delay time dialog
  size_t dialog = drain();
  send("1");  // one field edit: the shown value goes, a digit comes
  size_t edit = drain();
  // A full repaint of the same screen: what a resize costs.
  ioctl(g_master, TIOCSWINSZ, &ws);
  kill(pid, SIGWINCH);
  size_t full = drain();
  send("\x1b\x1b");
  drain();
  send("0");
  drain();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::string rm = std::string("rm -rf ") + dir;
  if (std::system(rm.c_str()) != 0) return 1;

  std::printf("title screen (first paint): %zu bytes\n", title);
  std::printf("main menu:                  %zu bytes\n", menu);
  std::printf("delay time dialog opened:   %zu bytes\n", dialog);
  std::printf("one field edit:             %zu bytes\n", edit);
  std::printf("full repaint, same screen:  %zu bytes\n", full);
  if (full > 0) std::printf("edit / full repaint:        %.4f\n", static_cast<double>(edit) / full);
  return 0;
}
