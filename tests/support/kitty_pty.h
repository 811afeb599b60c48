// A kitty terminal on a pseudo-terminal, for tests of the kitty source: the
// pair of ends, the terminal's side that answers the protocol queries as
// kitty does and then types a session, and a deadline on the source so that
// a replay that stops short fails instead of hanging.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/scan_source.h"
#include "support/headless.h"

// A pseudo-terminal: the terminal's end (master) and the program's (slave),
// both closed at the end of the test.
struct PtyPair {
  PtyPair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~PtyPair() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  bool ok() const { return master >= 0 && slave >= 0; }
  int master = -1, slave = -1;
};

// Bytes the terminal sends `at_ms` after the program switched the protocol on.
struct TimedBytes {
  int64_t at_ms = 0;
  std::string bytes;
};

// The terminal's side: answers the protocol queries as kitty does and types
// the session once the program has switched the protocol on, each part at
// its time.
class FakeKittyTerminal {
 public:
  FakeKittyTerminal(int master, std::string session)
      : FakeKittyTerminal(master, std::vector<TimedBytes>{{0, std::move(session)}}) {}
  FakeKittyTerminal(int master, std::vector<TimedBytes> session)
      : master_(master), session_(std::move(session)) {
    thread_ = std::thread([this] { run(); });
  }
  ~FakeKittyTerminal() {
    done_ = true;
    thread_.join();
  }
  FakeKittyTerminal(const FakeKittyTerminal&) = delete;
  FakeKittyTerminal& operator=(const FakeKittyTerminal&) = delete;
  // What the program wrote; read it once the terminal has ended.
  const std::string& seen() const { return seen_; }
  // Whether the whole session has been typed.
  bool typed() const { return typed_; }

 private:
  using Clock = std::chrono::steady_clock;

  void answer(std::string_view s) {
    ssize_t r = write(master_, s.data(), s.size());
    (void)r;
  }
  void run() {
    size_t scanned = 0;
    size_t next = 0;  // the next part of the session
    Clock::time_point pushed;
    bool typing = false;
    while (!done_) {
      int wait = 20;
      if (typing) {
        for (; next < session_.size(); ++next) {
          const auto due = pushed + std::chrono::milliseconds(session_[next].at_ms);
          if (Clock::now() < due) break;
          answer(session_[next].bytes);
        }
        typed_ = next == session_.size();
        if (!typed_) wait = 0;  // keep to the session's times
      }
      pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, wait) <= 0) continue;
      char buf[256];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      seen_.append(buf, static_cast<size_t>(n));
      for (;;) {
        size_t q = seen_.find("\x1b[", scanned);
        if (q == std::string::npos) break;
        std::string rest = seen_.substr(q);
        if (rest.rfind("\x1b[?u", 0) == 0) {
          answer("\x1b[?0u");
          scanned = q + 4;
        } else if (rest.rfind("\x1b[c", 0) == 0) {
          answer("\x1b[?62;22c");
          scanned = q + 3;
        } else if (rest.rfind("\x1b[>15u", 0) == 0) {
          typing = true;
          pushed = Clock::now();
          scanned = q + 6;
        } else if (rest.size() < 6) {
          break;  // the rest of the query has not come yet
        } else {
          scanned = q + 2;
        }
      }
    }
  }

  int master_;
  std::vector<TimedBytes> session_;
  std::string seen_;
  std::atomic<bool> done_{false};
  std::atomic<bool> typed_{false};
  std::thread thread_;
};

// Fails the wait instead of hanging when the replay stops short.
class Deadline : public ScanSource {
 public:
  explicit Deadline(std::unique_ptr<ScanSource> s, int seconds = 5)
      : s_(std::move(s)), end_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds)) {}
  const char* name() const override { return s_->name(); }
  bool start() override { return s_->start(); }
  void stop() override { s_->stop(); }
  int poll(uint8_t* out, int cap, int timeout_ms) override {
    check();
    return s_->poll(out, cap, timeout_ms);
  }
  bool sees_characters() const override { return s_->sees_characters(); }
  int poll_typed(TypedKey* out, int cap, int timeout_ms) override {
    check();
    return s_->poll_typed(out, cap, timeout_ms);
  }
  const char* toggle_key() const override { return s_->toggle_key(); }

 private:
  void check() const {
    if (std::chrono::steady_clock::now() > end_) {
      throw ScriptExhausted("the replay gave no more keys");
    }
  }
  std::unique_ptr<ScanSource> s_;
  std::chrono::steady_clock::time_point end_;
};
