// Runs the program on an 80x25 pseudo-terminal in a fresh directory and
// counts the bytes the terminal receives, for the repaint benchmarks. It
// answers the terminal queries as an xterm would.
#pragma once
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

class PtyDriver {
 public:
  // Starts the program at `path` (relative to the current directory) with
  // an xterm terminal type and UTF-8; false with a message when it cannot.
  bool start(const char* path) {
    char resolved[4096];
    if (!realpath(path, resolved)) {
      std::perror("setup161");
      return false;
    }
    const std::string prog = resolved;
    if (!mkdtemp(dir_)) {
      std::perror("mkdtemp");
      return false;
    }
    pid_ = forkpty(&master_, nullptr, nullptr, &ws_);
    if (pid_ < 0) {
      std::perror("forkpty");
      return false;
    }
    if (pid_ == 0) {
      if (chdir(dir_) != 0) _exit(127);
      setenv("TERM", "xterm-256color", 1);
      setenv("LANG", "C.UTF-8", 1);
      execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }

  // Reads until the output has been quiet for `quiet_ms`; returns the bytes
  // read, which last() then holds.
  size_t drain(int quiet_ms = 300) {
    size_t total = 0;
    char buf[4096];
    last_.clear();
    scanned_ = 0;
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, quiet_ms) <= 0) return total;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return total;
      total += static_cast<size_t>(n);
      last_.append(buf, static_cast<size_t>(n));
      answer_queries();
    }
  }

  // Sends keys and reads what follows: until `until` has been seen (at most
  // five seconds) and then until the output is quiet.
  size_t send(const char* keys, const char* until = nullptr) {
    ssize_t n = write(master_, keys, std::strlen(keys));
    (void)n;
    std::string seen;
    size_t total = 0;
    for (int i = 0; until && seen.find(until) == std::string::npos && i < 50; ++i) {
      total += drain(100);
      seen += last_;
    }
    total += drain();
    last_ = seen + last_;
    return total;
  }

  // Answers the primary attributes query ("ESC [ c") as an xterm does, so
  // that the program's wait for a reply does not count in the figures. The
  // kitty flags query before it stays unanswered: the terminal source.
  void answer_queries() {
    for (size_t at = last_.find("\x1b[c", scanned_); at != std::string::npos;
         at = last_.find("\x1b[c", scanned_)) {
      scanned_ = at + 3;
      static const char kReply[] = "\x1b[?62;22c";
      ssize_t w = write(master_, kReply, sizeof kReply - 1);
      (void)w;
    }
    if (last_.size() > 2) scanned_ = std::max(scanned_, last_.size() - 2);
  }

  // What the last drain or send read.
  const std::string& last() const { return last_; }

  // A full repaint of the same screen, as a resize causes; returns its bytes.
  size_t full_repaint() {
    ioctl(master_, TIOCSWINSZ, &ws_);
    kill(pid_, SIGWINCH);
    return drain();
  }

  // Ends the program and removes its directory; false when that fails.
  bool finish() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      close(master_);
      pid_ = -1;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    return !ec;
  }

 private:
  winsize ws_{25, 80, 0, 0};
  int master_ = -1;
  pid_t pid_ = -1;
  char dir_[32] = "/tmp/setup161-bench-XXXXXX";
  std::string last_;
  size_t scanned_ = 0;  // where in last_ the next query may start
};
