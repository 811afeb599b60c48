// kbsim as a child process of a test, on a pseudo-terminal whose path is
// the first line it prints. Every wait on it is bounded: a kbsim that does
// not end in time is killed and reaped, so a failing test fails instead of
// hanging the suite.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/speaker.h"
#include "support/child_run.h"

// kbsim is built beside the test and benchmark programs.
inline std::string kbsim_path() {
  return program_directory() + "kbsim";
}

// kbsim as a child process; the first line it prints is its device.
class Kbsim {
 public:
  explicit Kbsim(std::vector<std::string> args) {
    int fds[2];
    // Close-on-exec: a kbsim started later must not hold this one's pipe.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      exec_program(kbsim_path(), args);
    }
    close(fds[1]);
    out_ = fds[0];
    if (pid_ < 0) return;
    std::string line = read_until_newline(5000);
    if (!line.empty()) device_ = line.substr(0, line.size() - 1);
  }
  ~Kbsim() {
    end();
    if (out_ >= 0) close(out_);
  }
  Kbsim(const Kbsim&) = delete;
  Kbsim& operator=(const Kbsim&) = delete;
  const std::string& device() const { return device_; }

  // The exit status, or -1 when it has not ended within `ms`; then it is
  // killed and reaped.
  int wait(int ms) {
    const uint64_t until = monotonic_ms() + static_cast<uint64_t>(ms);
    for (;;) {
      if (int st = reap(); st >= 0 || pid_ <= 0) return st;
      if (monotonic_ms() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    end();
    return -1;
  }

  // What it printed after the device line: up to its end, but for at most
  // `ms` and `limit` bytes, so that a kbsim still running cannot hold up the
  // failure message that asks for it.
  std::string output(int ms = 2000, size_t limit = 1 << 20) {
    std::string s;
    if (out_ < 0) return s;
    const uint64_t until = monotonic_ms() + static_cast<uint64_t>(ms);
    char buf[512];
    while (s.size() < limit) {
      const uint64_t now = monotonic_ms();
      if (now >= until) break;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(until - now)) <= 0) break;
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<size_t>(n));
    }
    return s;
  }

 private:
  // The exit status once it has ended, else -1.
  int reap() {
    if (pid_ <= 0) return -1;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  // Asks it to end, kills it when it does not within a grace, and reaps it.
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const uint64_t until = monotonic_ms() + 1000;
    while (pid_ > 0 && monotonic_ms() < until) {
      if (reap() >= 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string read_until_newline(int ms) {
    std::string s;
    while (s.empty() || s.back() != '\n') {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) break;
      char c;
      if (read(out_, &c, 1) != 1) break;
      s.push_back(c);
    }
    return s;
  }
  pid_t pid_ = -1;
  int out_ = -1;
  std::string device_;
};
