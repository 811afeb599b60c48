#include "platform/scan_linux.h"

#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child_signals.h"
#include "platform/scan_kitty.h"
#include "platform/scan_tty.h"
#include "platform/scan_xterm.h"
#include "platform/terminal.h"

namespace {

// Hands out buffered set-1 bytes `cap` at a time.
int take(std::vector<uint8_t>& buf, uint8_t* out, int cap) {
  int n = std::min<int>(cap, static_cast<int>(buf.size()));
  std::copy(buf.begin(), buf.begin() + n, out);
  buf.erase(buf.begin(), buf.begin() + n);
  return n;
}

// A child that puts the console's keyboard mode back if this process dies
// without a chance to do it (SIGKILL): a console left in raw mode takes no
// more keys at all. Returns its pid, or -1.
pid_t start_watchdog(int fd, int mode) {
  pid_t parent = getpid();
  sigset_t wanted, old;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGUSR1);
  sigaddset(&wanted, SIGTERM);
  sigprocmask(SIG_BLOCK, &wanted, &old);
  pid_t pid = fork();
  if (pid == 0) {
    // Nothing of the parent's own restore chain may run in here.
    hold_owner_signals();
    prctl(PR_SET_PDEATHSIG, SIGUSR1);
    int sig = SIGUSR1;
    if (getppid() == parent) sigwait(&wanted, &sig);
    if (sig == SIGUSR1) ioctl(fd, KDSKBMODE, mode);
    _exit(0);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return pid;
}

// The Linux virtual console in raw mode: the kernel itself delivers set-1
// bytes for every keyboard.
class VtRawSource : public TtySource {
 public:
  using TtySource::TtySource;
  ~VtRawSource() override { stop(); }
  const char* name() const override { return "vt"; }

  bool start() override {
    int mode = 0;
    if (ioctl(fd_, KDGKBMODE, &mode) != 0) return false;
    char leds = 0;
    if (ioctl(fd_, KDGKBLED, &leds) == 0) {
      locks_.scroll = leds & LED_SCR;
      locks_.num = leds & LED_NUM;
      locks_.caps = leds & LED_CAP;
      locks_known_ = true;
    }
    if (!take_tty()) return false;
    tcflush(fd_, TCIFLUSH);
    note_kbmode(mode);
    if (ioctl(fd_, KDSKBMODE, K_RAW) != 0) {
      give_back_tty();
      return false;
    }
    watchdog_ = start_watchdog(fd_, mode);
    return true;
  }

  void stop() override {
    give_back_tty();
    if (watchdog_ > 0) {
      kill(watchdog_, SIGTERM);
      waitpid(watchdog_, nullptr, 0);
      watchdog_ = -1;
    }
  }

  int poll(uint8_t* out, int cap, int timeout_ms) override {
    return read_tty(out, cap, timeout_ms);
  }

  bool initial_locks(LockState* out) const override {
    *out = locks_;
    return locks_known_;
  }

 private:
  LockState locks_;
  bool locks_known_ = false;
  pid_t watchdog_ = -1;
};

constexpr char kKittyQuery[] = "\x1b[?u\x1b[c";
constexpr char kKittyPush[] = "\x1b[>15u";
constexpr char kKittyPop[] = "\x1b[<u";
constexpr char kAttributesQuery[] = "\x1b[c";
constexpr int kReplyMs = 400;

// A terminal that speaks the kitty keyboard protocol: press, repeat and
// release of every physical key, modifiers alone included.
class KittySource : public TtySource {
 public:
  KittySource(const TtyPort& port, int* known) : TtySource(port), known_(known) {}
  ~KittySource() override { stop(); }
  const char* name() const override { return "kitty"; }

  bool start() override {
    if (*known_ == 0 || !take_tty()) return false;
    if (*known_ < 0) *known_ = query() ? 1 : 0;
    if (*known_ == 0) {
      give_back_tty();
      return false;
    }
    note_kitty_pushed(true);
    write_tty(kKittyPush);
    return true;
  }

  void stop() override {
    if (!taken_) return;
    write_tty(kKittyPop);
    note_kitty_pushed(false);
    // Events the terminal sent before it took the pop (the release of the
    // last key) would reach curses as an Esc: read up to the reply to a
    // query sent after the pop.
    write_tty(kAttributesQuery);
    wait_reply([](const KittyDecoder& d) { return d.saw_attributes_reply(); });
    give_back_tty();
  }

  int poll(uint8_t* out, int cap, int timeout_ms) override {
    if (buf_.empty()) {
      uint8_t in[256];
      int n = read_tty(in, sizeof in, timeout_ms);
      dec_.feed(in, static_cast<size_t>(n), buf_);
    }
    return take(buf_, out, cap);
  }

 private:
  // Whether the terminal answers the flags query before the attributes one.
  bool query() {
    dec_.clear_replies();
    write_tty(kKittyQuery);
    wait_reply([](const KittyDecoder& d) { return d.saw_attributes_reply(); });
    return dec_.saw_flags_reply();
  }

  template <typename Done>
  void wait_reply(Done done) {
    dec_.clear_replies();
    std::vector<uint8_t> ignored;
    for (int waited = 0; waited < kReplyMs && !done(dec_); waited += 20) {
      uint8_t in[256];
      int n = read_tty(in, sizeof in, 20);
      dec_.feed(in, static_cast<size_t>(n), ignored);
    }
  }

  int* known_;
  KittyDecoder dec_;
  std::vector<uint8_t> buf_;
};

// The ordinary terminal byte stream, the last resort: what was typed, not
// which keys were pressed.
class TerminalByteSource : public TtySource {
 public:
  using TtySource::TtySource;
  ~TerminalByteSource() override { stop(); }
  const char* name() const override { return "terminal"; }
  bool start() override {
    take_tty();  // a pipe still gives bytes
    return true;
  }
  void stop() override { give_back_tty(); }
  const char* toggle_key() const override { return kCodeModeToggleName; }
  int poll(uint8_t* /*out*/, int /*cap*/, int /*timeout_ms*/) override { return 0; }
  bool sees_characters() const override { return true; }

  int poll_typed(TypedKey* out, int cap, int timeout_ms) override {
    if (buf_.empty()) {
      uint8_t in[256];
      int n = read_tty(in, sizeof in, timeout_ms);
      dec_.feed(in, static_cast<size_t>(n), buf_);
      // An ESC with nothing after it within a moment is the Esc key.
      while (dec_.pending()) {
        n = read_tty(in, sizeof in, kEscapeMs);
        if (n == 0) {
          dec_.flush(buf_);
          break;
        }
        dec_.feed(in, static_cast<size_t>(n), buf_);
      }
    }
    int n = std::min<int>(cap, static_cast<int>(buf_.size()));
    std::copy(buf_.begin(), buf_.begin() + n, out);
    buf_.erase(buf_.begin(), buf_.begin() + n);
    return n;
  }

 private:
  static constexpr int kEscapeMs = 30;
  XtermDecoder dec_;
  std::vector<TypedKey> buf_;
};

}  // namespace

std::unique_ptr<ScanSource> make_vt_source(const TtyPort& port) {
  return std::make_unique<VtRawSource>(port);
}
std::unique_ptr<ScanSource> make_kitty_source(const TtyPort& port, int* known) {
  return std::make_unique<KittySource>(port, known);
}
std::unique_ptr<ScanSource> make_terminal_source(const TtyPort& port) {
  return std::make_unique<TerminalByteSource>(port);
}

std::unique_ptr<ScanSource> TerminalScanFactory::open() {
  const char* env = std::getenv("SETUP161_CAPTURE");
  std::string want = env ? env : "";
  TtyPort port = terminal_port(term_);
  std::unique_ptr<ScanSource> s;
  if (want == "vt") {
    s = make_vt_source(port);
  } else if (want == "kitty") {
    if (kitty_ == 0) kitty_ = -1;  // asked for: ask the terminal again
    s = make_kitty_source(port, &kitty_);
  } else if (want == "evdev") {
    s = make_evdev_source(port);
  } else if (want == "terminal") {
    s = make_terminal_source(port);
  }
  if (s && s->start()) return s;
  if (term_.is_vt()) {
    s = make_vt_source(port);
    if (s->start()) return s;
  }
  s = make_kitty_source(port, &kitty_);
  if (s->start()) return s;
  s = make_terminal_source(port);
  s->start();
  return s;
}
