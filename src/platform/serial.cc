#include "platform/serial.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/emergency.h"
#include "platform/exit_guard.h"
#include "platform/growing_table.h"

namespace {

// Ports whose settings must be given back however the program ends, one
// slot each; several threads open and close ports at once (one per
// keyboard). Slots are claimed and freed under the mutex; the restore, which
// may run in a signal handler on any thread, takes no lock and only reads
// the slot states, restoring a port once its slot is filled.
enum SlotState : int { kFree, kFilling, kSaved };
struct SavedPort {
  std::atomic<int> state{kFree};
  int fd = -1;
  termios orig{};
  // The driver had low latency off at the open: the flag is ours to turn
  // off again.
  bool low_latency_ours = false;
};
static_assert(std::atomic<int>::is_always_lock_free);
GrowingTable<SavedPort, 64> g_saved;
std::mutex g_saved_mu;

// A USB serial adapter holds received bytes until its latency timer runs
// out (16 ms on an FTDI chip); each of the download's short replies would
// wait for it. Low latency makes the driver pass them on at once. Drivers
// without the flag (a pseudo-terminal) or that refuse it are used as they
// are.
void ask_low_latency(int fd) {
  serial_struct ss{};
  if (ioctl(fd, TIOCGSERIAL, &ss) != 0 || (ss.flags & ASYNC_LOW_LATENCY)) return;
  ss.flags |= ASYNC_LOW_LATENCY;
  ioctl(fd, TIOCSSERIAL, &ss);
}

// Turns the flag off again and leaves every other setting of the driver as
// it is now. Async-signal-safe.
void give_back_low_latency(int fd) {
  serial_struct ss{};
  if (ioctl(fd, TIOCGSERIAL, &ss) != 0 || !(ss.flags & ASYNC_LOW_LATENCY)) return;
  ss.flags &= ~ASYNC_LOW_LATENCY;
  ioctl(fd, TIOCSSERIAL, &ss);
}

// Whether the port's driver has the flag off now, so that it is ours to
// give back once asked for.
bool low_latency_off(int fd) {
  serial_struct ss{};
  return ioctl(fd, TIOCGSERIAL, &ss) == 0 && !(ss.flags & ASYNC_LOW_LATENCY);
}

void restore_port(const SavedPort& s, int fd) {
  tcsetattr(fd, TCSANOW, &s.orig);
  if (s.low_latency_ours) give_back_low_latency(fd);
}

// A transfer thread changes a line's settings while it waits (its wake-up
// count). The emergency restore must come after any such change in
// flight, or a thread that read the settings before the restore writes
// them back changed after it, and the port is left so.
std::atomic<bool> g_restoring{false};
std::atomic<int> g_settings_in_flight{0};
static_assert(std::atomic<bool>::is_always_lock_free);

// Waits (async-signal-safe, bounded: the handler may have interrupted the
// very thread that is changing them) for the changes in flight.
void wait_for_settings_in_flight() {
  for (int i = 0; i < 200 && g_settings_in_flight.load() > 0; ++i) {
    const timespec ms{0, 1000000};
    nanosleep(&ms, nullptr);
  }
}

// The process is ending: from here on no line's settings change again.
void restore_all_ports() {
  g_restoring.store(true);
  wait_for_settings_in_flight();
  g_saved.for_each([](const SavedPort& s) {
    if (s.state.load(std::memory_order_acquire) == kSaved) restore_port(s, s.fd);
  });
}

SavedPort* save_port(int fd, const termios& orig, bool low_latency_ours) {
  install_emergency_handlers();
  add_emergency_restore(restore_all_ports);
  std::lock_guard<std::mutex> lock(g_saved_mu);
  SavedPort* s = g_saved.claim(
      [](const SavedPort& p) { return p.state.load(std::memory_order_relaxed) == kFree; });
  if (!s) return nullptr;
  // A handler on this thread sees the slot filling before a field changes.
  s->state.store(kFilling, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  s->fd = fd;
  s->orig = orig;
  s->low_latency_ours = low_latency_ours;
  s->state.store(kSaved, std::memory_order_release);
  return s;
}

void forget_port(SavedPort* slot) {
  if (!slot) return;
  std::lock_guard<std::mutex> lock(g_saved_mu);
  slot->state.store(kFree, std::memory_order_release);
}

int64_t mono_ms() {
  return static_cast<int64_t>(monotonic_ms());
}

std::string reason(int err) {
  return std::strerror(err);
}

// The system's reason, with the limit that was reached when it is one.
std::string limit_reason(int err) {
  std::string s = reason(err);
  rlimit rl{};
  if (err == EMFILE && getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    s += " (the limit is " + std::to_string(rl.rlim_cur) + " open files, ulimit -n)";
  }
  if (err == EAGAIN && getrlimit(RLIMIT_NPROC, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    s += " (the limit is " + std::to_string(rl.rlim_cur) + " processes, ulimit -u)";
  }
  return s;
}

// What a file that is no terminal is, for the message; null for a device.
const char* kind_of_file(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return nullptr;
}

std::string user_name(uid_t uid) {
  passwd pw{}, *found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return pw.pw_name;
  return std::to_string(uid);
}

std::string group_name(gid_t gid) {
  group gr{}, *found = nullptr;
  std::vector<char> buf(16384);
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) return gr.gr_name;
  return std::to_string(gid);
}

// The device's owner, group and mode, and where the user stands: the
// groups of this login, and those the group database gives the user now
// (a usermod since the login shows only there).
DeviceAccess access_of(const struct stat& st) {
  DeviceAccess a;
  const uid_t me = geteuid();
  a.owner = user_name(st.st_uid);
  a.group = group_name(st.st_gid);
  a.mode = st.st_mode & 07777;
  a.is_owner = st.st_uid == me;
  a.user = user_name(me);
  a.in_group_now = getegid() == st.st_gid;
  const int n = getgroups(0, nullptr);
  std::vector<gid_t> now(static_cast<size_t>(std::max(n, 0)));
  if (n > 0 && getgroups(n, now.data()) == n) {
    a.in_group_now = a.in_group_now || std::find(now.begin(), now.end(), st.st_gid) != now.end();
  }
  passwd pw{}, *found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(me, &pw, buf.data(), buf.size(), &found) == 0 && found) {
    int count = 64;
    std::vector<gid_t> listed(static_cast<size_t>(count));
    if (getgrouplist(pw.pw_name, pw.pw_gid, listed.data(), &count) < 0 && count > 0) {
      listed.resize(static_cast<size_t>(count));
      getgrouplist(pw.pw_name, pw.pw_gid, listed.data(), &count);
    }
    listed.resize(static_cast<size_t>(std::max(count, 0)));
    a.in_group_listed = std::find(listed.begin(), listed.end(), st.st_gid) != listed.end();
  }
  return a;
}

// The line settings of the download: raw bytes, 9600 bit/s, 8N2, receiver
// on, modem lines and flow control off. Reads never block (the descriptor
// is non-blocking; we poll), and with VMIN 1 an empty line reads EAGAIN, so
// that a read of 0 bytes means the line was hung up.
void line_settings(termios& t) {
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CRTSCTS);
  t.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
}

// A tty file descriptor with the poll-based, bounded reads and writes that
// both the port and the pseudo-terminal master use.
class TtyLine : public SerialLine {
 public:
  // A port stays gone once lost; a pseudo-terminal master reports -1 only
  // while no program has the other side open.
  TtyLine(int fd, std::string path, bool sticky)
      : fd_(fd), path_(std::move(path)), sticky_(sticky) {}
  ~TtyLine() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int write(const uint8_t* data, size_t n, int timeout_ms) override {
    if (gone_) return -1;
    const int64_t end = mono_ms() + timeout_ms;
    size_t done = 0;
    while (done < n) {
      ssize_t w = ::write(fd_, data + done, n - done);
      if (w > 0) {
        done += static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno != EAGAIN) return lost(path_ + ": " + reason(errno));
      int64_t left = end - mono_ms();
      if (left <= 0) {
        error_ = "sending to " + path_ + " timed out";
        return -1;
      }
      pollfd p{fd_, POLLOUT, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno != EINTR) return lost(path_ + ": " + reason(errno));
      if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT)) {
        return lost(path_ + ": the line was hung up");
      }
    }
    return 0;
  }

  int read(uint8_t* buf, size_t n, int timeout_ms) override {
    return read_wait(buf, n, timeout_ms, {});
  }

  int read_wait(uint8_t* buf, size_t n, int timeout_ms, const Wait& w) override {
    if (gone_) return -1;
    // Nothing to wait for: one read takes what is there.
    if (timeout_ms <= 0) return take(buf, n);
    wake_at(w.want);
    pollfd p[2] = {{fd_, POLLIN, 0}, {w.wake_fd, POLLIN, 0}};
    const int r = ::poll(p, w.wake_fd >= 0 ? 2 : 1, timeout_ms);
    if (r < 0) return errno == EINTR ? 0 : lost(path_ + ": " + reason(errno));
    if (p[0].revents & POLLIN) return take(buf, n);
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))
      return lost(path_ + ": the line was hung up");
    // Woken or timed out: fewer bytes than wanted may be there.
    return want_ > 1 ? take(buf, n) : 0;
  }

  void discard_input() override { tcflush(fd_, TCIFLUSH); }

  int output_pending_ms() override {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return 0;
    return (queued * kBitsPerByte * 1000 + kLineBaud - 1) / kLineBaud;
  }

  const std::string& error() const override { return error_; }
  const std::string& path() const override { return path_; }
  bool gone() const override { return gone_; }

 protected:
  int lost(std::string why) {
    gone_ = sticky_;
    error_ = std::move(why);
    return -1;
  }

  // One read of what has arrived; 0 when nothing has.
  int take(uint8_t* buf, size_t n) {
    if (n == 0) return 0;
    const ssize_t got = ::read(fd_, buf, n);
    if (got > 0) return static_cast<int>(got);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (got < 0 && errno != EIO) return lost(path_ + ": " + reason(errno));
    return lost(path_ + ": the line was hung up");
  }

  // The line turns readable once `want` bytes have arrived (VMIN; it is
  // ignored by reads, which never block here). Changed only when it
  // differs, so that a run of like waits costs no call. Not on a
  // pseudo-terminal master: its settings are the other side's.
  void wake_at(int want) {
    want = std::clamp(want, 1, 255);
    if (want == want_ || !sticky_) return;
    g_settings_in_flight.fetch_add(1);
    if (!g_restoring.load()) {
      termios t{};
      if (tcgetattr(fd_, &t) == 0) {
        t.c_cc[VMIN] = static_cast<cc_t>(want);
        t.c_cc[VTIME] = 0;
        if (tcsetattr(fd_, TCSANOW, &t) == 0) want_ = want;
      }
    }
    g_settings_in_flight.fetch_sub(1);
  }

  int fd_;
  std::string path_;
  std::string error_;
  bool sticky_;
  bool gone_ = false;
  int want_ = 1;  // the line's VMIN
};

// What the guard puts back when the program dies without doing it itself
// (SIGKILL): the settings saved in the port's slot, and the exclusive use
// that the program took.
void restore_after_owner(const void* arg, int fd) {
  const SavedPort* s = static_cast<const SavedPort*>(arg);
  // The settings first, while nobody else can have the line; the lock goes
  // with the guard's descriptor.
  restore_port(*s, fd);
  ioctl(fd, TIOCNXCL);
}

// The port is only handed out once it has its lock, its exclusive use, its
// slot and its guard; each is given back by the one who took it.
class SerialPort : public TtyLine {
 public:
  SerialPort(int fd, std::string path, SavedPort* slot, ExitGuard guard)
      : TtyLine(fd, std::move(path), true), slot_(slot), guard_(guard) {}
  ~SerialPort() override {
    ioctl(fd_, TIOCNXCL);
    restore_port(*slot_, fd_);
    forget_port(slot_);
    exit_guard_done(guard_.fd);
    reap_exit_guard(guard_.pid, true);
  }

 private:
  SavedPort* slot_;
  ExitGuard guard_;
};

// True when another opener holds the line in exclusive use (an open that
// got past it has the rights that TIOCEXCL does not stop).
bool held_exclusively(int fd) {
#ifdef TIOCGEXCL
  int excl = 0;
  return ioctl(fd, TIOCGEXCL, &excl) == 0 && excl != 0;
#else
  (void)fd;
  return false;
#endif
}

}  // namespace

std::unique_ptr<SerialLine> open_serial_port(const std::string& path, std::string& error,
                                             bool* lasting) {
  bool lasting_here = false;
  if (!lasting) lasting = &lasting_here;
  *lasting = false;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (e == EBUSY) {
      error = path + " is in use by another program";
      return nullptr;
    }
    error = "cannot open " + path + ": " + limit_reason(e);
    struct stat st {};
    if (e == EACCES && ::stat(path.c_str(), &st) == 0) {
      error += " (" + permission_advice(access_of(st)) + ")";
    }
    *lasting =
        e == EACCES || e == EPERM || e == EISDIR || e == ENOTDIR || e == ELOOP || e == ENAMETOOLONG;
    return nullptr;
  }
  termios orig{};
  if (tcgetattr(fd, &orig) != 0) {
    const int e = errno;
    struct stat st {};
    if (e == ENOTTY && fstat(fd, &st) == 0) {
      error = path + " is not a serial device";
      if (const char* what = kind_of_file(st.st_mode)) error += std::string(" (") + what + ")";
    } else {
      error = "cannot use " + path + ": " + reason(e);
    }
    *lasting = e == ENOTTY;
    ::close(fd);
    return nullptr;
  }
  // Nobody else may interleave bytes: the lock keeps out programs that take
  // it too, TIOCEXCL keeps other opens out (root excepted). Both are asked
  // before either is taken, and a refusal only closes our own descriptor:
  // the holder's lock and exclusive use stay exactly as they were.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    error = e == EWOULDBLOCK ? path + " is in use by another program"
                             : "cannot lock " + path + ": " + reason(e);
    ::close(fd);
    return nullptr;
  }
  if (held_exclusively(fd)) {
    error = path + " is in use by another program";
    ::close(fd);
    return nullptr;
  }
  if (ioctl(fd, TIOCEXCL) != 0) {
    error = "cannot use " + path + ": " + reason(errno);
    ::close(fd);
    return nullptr;
  }
  // From here on the exclusive use is ours to give back. The original
  // settings are saved for the emergency restore and for the guard before
  // they change.
  auto give_up = [&](const std::string& why, SavedPort* slot) {
    error = why;
    if (slot) restore_port(*slot, fd);
    forget_port(slot);
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    return nullptr;
  };
  // The slot knows before the flag changes that it is ours to give back:
  // the guard reads the slot as it is when the guard starts.
  SavedPort* const slot = save_port(fd, orig, low_latency_off(fd));
  if (!slot) return give_up("cannot use " + path + ": " + reason(ENOMEM), nullptr);
  ExitGuard guard;
  if (!start_exit_guard(restore_after_owner, slot, fd, guard)) {
    return give_up("cannot start the guard of " + path + ": " + limit_reason(errno), slot);
  }
  termios t = orig;
  line_settings(t);
  termios got{};
  if (tcsetattr(fd, TCSANOW, &t) != 0 || tcgetattr(fd, &got) != 0 || cfgetospeed(&got) != B9600 ||
      (got.c_cflag & CSIZE) != CS8 || !(got.c_cflag & CSTOPB)) {
    exit_guard_done(guard.fd);
    reap_exit_guard(guard.pid, true);
    *lasting = true;
    return give_up(path + " does not take 9600 bit/s, 8 data bits, 2 stop bits", slot);
  }
  ask_low_latency(fd);
  tcflush(fd, TCIOFLUSH);
  return std::make_unique<SerialPort>(fd, path, slot, guard);
}

std::unique_ptr<SerialLine> open_pty_master(std::string& slave_path, std::string& error) {
  int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
    error = std::string("cannot create a pseudo-terminal: ") + reason(errno);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  char name[128];
  if (ptsname_r(fd, name, sizeof name) != 0) {
    error = std::string("cannot create a pseudo-terminal: ") + reason(errno);
    ::close(fd);
    return nullptr;
  }
  // Put the line settings on the slave now, so that nothing is echoed or
  // translated before the program that opens it sets them itself.
  int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (s < 0) {
    error = std::string("cannot open ") + name + ": " + reason(errno);
    ::close(fd);
    return nullptr;
  }
  termios t{};
  tcgetattr(s, &t);
  line_settings(t);
  tcsetattr(s, TCSANOW, &t);
  ::close(s);
  slave_path = name;
  return std::make_unique<TtyLine>(fd, slave_path, false);
}

std::string permission_advice_for(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  return permission_advice(access_of(st));
}

std::string permission_advice(const DeviceAccess& a) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", a.mode);
  const std::string is = "the device is " + a.owner + ":" + a.group + " " + mode;
  const bool group_may = (a.mode & 060) == 060;
  if (a.is_owner) return is + ": its owner " + a.owner + " may not read and write it";
  if (!group_may) {
    return is + ": only " + a.owner + " may open it, and joining a group does not help " +
           "(a udev rule must give it a group such as dialout)";
  }
  if (a.in_group_now) {
    return is + " and you are in group " + a.group +
           ": something else refuses it (an access list or a security module)";
  }
  if (a.in_group_listed) {
    return is + "; you are in group " + a.group +
           " now, but this login started before that: log out and in again";
  }
  return is + " and you are not in group " + a.group + ": sudo usermod -aG " + a.group + " " +
         a.user + ", then log out and in again";
}

std::string com_device(int n) {
  const char* v = std::getenv(n == 2 ? "SETUP161_COM2" : "SETUP161_COM1");
  if (v && *v) return v;
  return n == 2 ? "/dev/ttyS1" : "/dev/ttyS0";
}
