/*
 * Puts a terminal into raw input for a capture source and undoes it on stop, on destruction or
 * from the emergency handlers. All three ways run the same restore function on one global record,
 * so only one source may hold a terminal at a time. Sources call take_tty() first, then note
 * further changes for the restore to undo.
 */
#include "platform/scan_tty.h"

#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "platform/emergency.h"
#include "platform/terminal.h"

namespace {

// What the running source changed, kept where a signal handler can undo it.
struct Saved {
  int fd = -1;
  int out_fd = 1;
  struct termios tios {};
  volatile sig_atomic_t have_tios = 0;
  int kbmode = 0;
  volatile sig_atomic_t have_kbmode = 0;
  volatile sig_atomic_t kitty_pushed = 0;
};
Saved g_saved;

constexpr char kKittyPop[] = "\x1b[<u";

void restore_capture() {
  if (g_saved.kitty_pushed) {
    // Each flag is cleared before its undo step, so a signal arriving midway does not repeat it.
    g_saved.kitty_pushed = 0;
    ssize_t r = write(g_saved.out_fd, kKittyPop, sizeof kKittyPop - 1);
    (void)r;
  }
  if (g_saved.have_kbmode) {
    g_saved.have_kbmode = 0;
    ioctl(g_saved.fd, KDSKBMODE, g_saved.kbmode);
  }
  if (g_saved.have_tios) {
    g_saved.have_tios = 0;
    tcsetattr(g_saved.fd, TCSANOW, &g_saved.tios);
  }
}

}  // namespace

TtyPort terminal_port(Terminal& term) {
  // The callbacks hold a reference, so the Terminal must outlive the port.
  return TtyPort{term.input_fd(), STDOUT_FILENO, [&term] { term.pause_input(); },
                 [&term] { term.resume_input(); }};
}

TtySource::TtySource(TtyPort port) : port_(std::move(port)), fd_(port_.in_fd) {}

TtySource::~TtySource() {
  give_back_tty();
}

bool TtySource::take_tty() {
  if (taken_) return true;
  struct termios t;
  if (tcgetattr(fd_, &t) != 0) return false;
  if (port_.pause_input) port_.pause_input();
  g_saved.fd = fd_;
  g_saved.out_fd = port_.out_fd;
  g_saved.tios = t;
  // Set after the data, so a handler never restores half-copied settings.
  g_saved.have_tios = 1;
  add_emergency_restore(restore_capture);
  install_emergency_handlers();
  struct termios raw = t;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  // Without ISIG, Ctrl+C arrives as a byte instead of raising a signal.
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // With both at 0, read() never blocks; read_tty() waits in poll() instead.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Output stays as it is: curses keeps drawing through it.
  tcsetattr(fd_, TCSANOW, &raw);
  taken_ = true;
  return true;
}

void TtySource::give_back_tty() {
  if (!taken_) return;
  taken_ = false;
  restore_capture();
  remove_emergency_restore(restore_capture);
  // Drops unread capture input before the terminal's own reader resumes.
  tcflush(fd_, TCIFLUSH);
  if (port_.resume_input) port_.resume_input();
}

int TtySource::read_tty(uint8_t* buf, int cap, int timeout_ms) {
  struct pollfd p = {fd_, POLLIN, 0};
  int r = ::poll(&p, 1, timeout_ms);
  if (r <= 0 || !(p.revents & POLLIN)) {
    // A hung-up terminal would make every poll return at once.
    if (r > 0) usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return 0;
  }
  ssize_t n = read(fd_, buf, static_cast<size_t>(cap));
  return n > 0 ? static_cast<int>(n) : 0;
}

void TtySource::note_kbmode(int mode) {
  // The mode to return to, not the new one.
  g_saved.kbmode = mode;
  g_saved.have_kbmode = 1;
}

void TtySource::note_kitty_pushed(bool on) {
  g_saved.kitty_pushed = on ? 1 : 0;
}

void TtySource::write_tty(const char* s) {
  size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t w = write(port_.out_fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}
