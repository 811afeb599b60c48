#include "platform/exit_guard.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace {

// Where the guard keeps its two descriptors, above anything it inherits
// from the standard three.
constexpr int kPipeFd = 3;
constexpr int kKeptFd = 4;
constexpr int kHighFd = 100;

[[noreturn]] void guard_main(int pipe_fd, int keep_fd, ExitGuardAction action, const void* arg) {
  // Out of the terminal's process group: Ctrl+C and a hang-up reach the
  // owner, whose death is what the guard waits for.
  setpgid(0, 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
    signal(sig, SIG_IGN);
  }
  // Out of the way of the standard three and of each other first.
  const int p = fcntl(pipe_fd, F_DUPFD, kHighFd);
  const int k = keep_fd >= 0 ? fcntl(keep_fd, F_DUPFD, kHighFd) : -1;
  if (p < 0 || (keep_fd >= 0 && k < 0)) _exit(1);
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  // Hold nothing else of the owner's open: a pipe or line kept open here
  // would hide the owner's end from the other side.
  if (dup2(p, kPipeFd) < 0) _exit(1);
  int kept = -1;
  if (k >= 0) {
    if (dup2(k, kKeptFd) < 0) _exit(1);
    kept = kKeptFd;
  }
  close_range(kept >= 0 ? kKeptFd + 1 : kPipeFd + 1, ~0U, 0);
  for (;;) {
    char c;
    const ssize_t n = ::read(kPipeFd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 1 && c == 'r') _exit(0);
    if (n == 0) {
      action(arg, kept);
      _exit(0);
    }
    if (n < 0) _exit(1);
  }
}

}  // namespace

bool start_exit_guard(ExitGuardAction action, const void* arg, int keep_fd, ExitGuard& out) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    const int e = errno;
    ::close(p[0]);
    ::close(p[1]);
    errno = e;
    return false;
  }
  if (pid == 0) guard_main(p[0], keep_fd, action, arg);
  ::close(p[0]);
  out.pid = pid;
  out.fd = p[1];
  return true;
}

void exit_guard_done(int fd) {
  if (fd < 0) return;
  ssize_t w;
  do {
    w = ::write(fd, "r", 1);
  } while (w < 0 && errno == EINTR);
  ::close(fd);
}

void reap_exit_guard(pid_t pid, bool wait) {
  if (pid <= 0) return;
  while (waitpid(pid, nullptr, wait ? 0 : WNOHANG) < 0 && errno == EINTR) {
  }
}
