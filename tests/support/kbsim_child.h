// kbsim as a child process of a test, on a pseudo-terminal whose path is
// the first line it prints.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/speaker.h"

// kbsim is built beside the test and benchmark programs.
inline std::string kbsim_path() {
  return program_directory() + "kbsim";
}

// kbsim as a child process; the first line it prints is its device.
class Kbsim {
 public:
  explicit Kbsim(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      std::string prog = kbsim_path();
      argv.push_back(prog.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(prog.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    std::string line = read_until_newline(5000);
    if (!line.empty()) device_ = line.substr(0, line.size() - 1);
  }
  ~Kbsim() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Kbsim(const Kbsim&) = delete;
  Kbsim& operator=(const Kbsim&) = delete;
  const std::string& device() const { return device_; }

  // The exit status, or -1 when it has not ended within `ms` (then killed).
  int wait(int ms) {
    for (int waited = 0; pid_ > 0; waited += 10) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      if (waited >= ms) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // What it printed after the device line (once it has ended).
  std::string output() {
    std::string s;
    char buf[512];
    ssize_t n;
    while ((n = read(out_, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }

 private:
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
