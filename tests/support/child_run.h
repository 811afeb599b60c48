// Child processes of a test, every wait bounded: a child that does not end
// in time is killed and reaped, so a failing test fails instead of hanging.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct ChildResult {
  int status = -1;      // exit status; -1 killed by a signal or by the time bound
  int signal = 0;       // the signal that ended it
  long max_rss_kb = 0;  // its peak resident set
  std::string err;      // its standard error
};

namespace child_run_detail {

inline ChildResult wait_bounded(pid_t pid, int ms) {
  ChildResult r;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int st = 0;
    rusage ru{};
    const pid_t got = wait4(pid, &st, WNOHANG, &ru);
    if (got == pid) {
      r.max_rss_kb = ru.ru_maxrss;
      if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
      if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
      return r;
    }
    if (got < 0 || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  r.signal = SIGKILL;
  return r;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace child_run_detail

// In a forked child: becomes `program` with `args` after its name; 127
// when it cannot be run.
[[noreturn]] inline void exec_program(const std::string& program,
                                      const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Runs the program `argv[0]` with standard input from `in` and standard
// output to `out` (paths; opened for writing without truncation, so a
// device stays what it is), standard error captured, for at most `ms`.
inline ChildResult run_program(const std::vector<std::string>& argv, const std::string& in,
                               const std::string& out, int ms = 20000) {
  char tmpl[] = "/tmp/setup161-child-err-XXXXXX";
  const int err_fd = mkstemp(tmpl);
  const pid_t pid = fork();
  if (pid == 0) {
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT, 0644);
    if (i < 0 || o < 0) _exit(126);
    dup2(i, 0);
    dup2(o, 1);
    dup2(err_fd, 2);
    exec_program(argv[0], {argv.begin() + 1, argv.end()});
  }
  ChildResult r = child_run_detail::wait_bounded(pid, ms);
  close(err_fd);
  r.err = child_run_detail::slurp(tmpl);
  unlink(tmpl);
  return r;
}

// The user id a root test drops to for what root may always do.
inline constexpr uid_t kOrdinaryUser = 65534;

// Runs `fn` in a forked child as an ordinary user (root drops to
// kOrdinaryUser after handing it `dir`); fn's result is the exit status.
inline ChildResult as_ordinary_user(const std::string& dir, const std::function<int()>& fn,
                                    int ms = 20000) {
  if (geteuid() == 0 && chown(dir.c_str(), kOrdinaryUser, kOrdinaryUser) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kOrdinaryUser) != 0 || setuid(kOrdinaryUser) != 0)) {
      _exit(125);
    }
    _exit(fn());
  }
  return child_run_detail::wait_bounded(pid, ms);
}

// Runs `take` in a forked child that then holds on until it is killed with
// SIGKILL, as a program killed outright while it holds a device. True when
// `take` said it succeeded (within `ms`); the child is killed and reaped
// either way.
inline bool killed_while_holding(const std::function<bool()>& take, int ms = 5000) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    const char c = take() ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  ::close(ready[1]);
  char c = 0;
  pollfd p{ready[0], POLLIN, 0};
  const bool said = poll(&p, 1, ms) == 1 && ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return said && c == 'y';
}
