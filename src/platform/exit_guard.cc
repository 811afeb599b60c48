#include "platform/exit_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "platform/child_signals.h"

namespace {

// Where the guard keeps its two descriptors, right above the standard three.
constexpr int kLinkFd = 3;
constexpr int kKeptFd = 4;
// Above both while they are moved into place.
constexpr int kAsideFd = 5;
// How long the owner waits for the guard to say that it stands.
constexpr int kStartMs = 5000;

// What the guard says once it stands, and in front of the errno of a start
// that failed.
constexpr char kReady = 'k';
constexpr char kFailed = 'e';
constexpr char kDone = 'r';

void say(int fd, const void* bytes, size_t n) {
  ssize_t w;
  do {
    w = ::send(fd, bytes, n, MSG_NOSIGNAL);
  } while (w < 0 && errno == EINTR);
}

[[noreturn]] void give_up(int link_fd) {
  char msg[1 + sizeof(int)];
  // A place asked for above the descriptor limit is the limit reached.
  const int e = errno == EINVAL ? EMFILE : errno;
  msg[0] = kFailed;
  std::memcpy(msg + 1, &e, sizeof e);
  say(link_fd, msg, sizeof msg);
  _exit(1);
}

// Closes every descriptor from 3 up except `a` and `b` (either may be -1).
void close_all_but(int a, int b) {
  int keep[2] = {std::min(a, b), std::max(a, b)};
  unsigned from = 3;
  for (int k : keep) {
    if (k < static_cast<int>(from)) continue;
    if (static_cast<unsigned>(k) > from) close_range(from, static_cast<unsigned>(k) - 1, 0);
    from = static_cast<unsigned>(k) + 1;
  }
  close_range(from, ~0U, 0);
}

[[noreturn]] void guard_main(int link_fd, int keep_fd, ExitGuardAction action, const void* arg) {
  // Out of the terminal's process group: Ctrl+C and a hang-up reach the
  // owner, whose death is what the guard waits for.
  setpgid(0, 0);
  hold_owner_signals();
  // Hold nothing else of the owner's open: a pipe or line kept open here
  // would hide the owner's end from the other side. Closing first also
  // leaves room below any descriptor limit for the moves that follow.
  close_all_but(link_fd, keep_fd);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2 && null != link_fd && null != keep_fd) ::close(null);
  }
  // Aside first, so that neither lands on the other's place.
  const int link = fcntl(link_fd, F_DUPFD, kAsideFd);
  if (link < 0) give_up(link_fd);
  const int kept = keep_fd >= 0 ? fcntl(keep_fd, F_DUPFD, kAsideFd) : -1;
  if (keep_fd >= 0 && kept < 0) give_up(link);
  if (dup2(link, kLinkFd) < 0) give_up(link);
  if (kept >= 0 && dup2(kept, kKeptFd) < 0) give_up(kLinkFd);
  close_range(kept >= 0 ? kKeptFd + 1 : kLinkFd + 1, ~0U, 0);
  say(kLinkFd, &kReady, 1);
  for (;;) {
    char c;
    const ssize_t n = ::read(kLinkFd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1 && c == kDone) _exit(0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) {
      action(arg, kept >= 0 ? kKeptFd : -1);
      _exit(0);
    }
    if (n < 0) _exit(1);
  }
}

// The guard's first word: 0 when it stands, else the errno of its failure.
int await_start(int fd) {
  char msg[1 + sizeof(int)];
  size_t got = 0;
  while (got < sizeof msg) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, kStartMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r == 0 ? ETIMEDOUT : errno;
    const ssize_t n = ::read(fd, msg + got, sizeof msg - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return got > 0 ? EPROTO : ECHILD;  // it ended without a word
    got += static_cast<size_t>(n);
    if (msg[0] == kReady) return 0;
  }
  if (msg[0] != kFailed) return EPROTO;
  int e;
  std::memcpy(&e, msg + 1, sizeof e);
  return e != 0 ? e : EPROTO;
}

}  // namespace

bool start_exit_guard(ExitGuardAction action, const void* arg, int keep_fd, ExitGuard& out) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    const int e = errno;
    ::close(sv[0]);
    ::close(sv[1]);
    errno = e;
    return false;
  }
  if (pid == 0) guard_main(sv[1], keep_fd, action, arg);
  ::close(sv[1]);
  if (const int e = await_start(sv[0]); e != 0) {
    ::close(sv[0]);
    kill(pid, SIGKILL);
    reap_exit_guard(pid, true);
    errno = e;
    return false;
  }
  out.pid = pid;
  out.fd = sv[0];
  return true;
}

void exit_guard_done(int fd) {
  if (fd < 0) return;
  // A guard that is gone already cannot hear it; that is all.
  say(fd, &kDone, 1);
  ::close(fd);
}

void reap_exit_guard(pid_t pid, bool wait) {
  if (pid <= 0) return;
  while (waitpid(pid, nullptr, wait ? 0 : WNOHANG) < 0 && errno == EINTR) {
  }
}
