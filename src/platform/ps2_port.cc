#include "platform/ps2_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/emergency.h"
#include "platform/exit_guard.h"
#include "platform/growing_table.h"

namespace {

int64_t mono_ms() {
  return static_cast<int64_t>(monotonic_ms());
}

std::string reason(int err) {
  return std::strerror(err);
}

// One write of a driver name to a drvctl file. Async-signal-safe: the
// emergency restore and the guard use it too. The kernel wants the bare
// name, without a newline; O_APPEND changes nothing for sysfs and keeps
// every write visible in a test's plain file.
int write_driver(const char* drvctl, const char* name, size_t len) {
  int fd = ::open(drvctl, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t w;
  do {
    w = ::write(fd, name, len);
  } while (w < 0 && errno == EINTR);
  int e = errno;
  ::close(fd);
  errno = e;
  return w == static_cast<ssize_t>(len) ? 0 : -1;
}

// Ports taken from the PC, for the emergency restore. Filled and emptied
// under the mutex outside signal context; the restore only reads.
struct Binding {
  volatile sig_atomic_t used;
  bool claimed;  // taken by an owner (under the mutex), armed or not
  int dev_fd;    // the open device, closed before the rebinding
  int guard_fd;  // the owner's end of the guard's socket
  char drvctl[PATH_MAX];
  char driver[64];
  size_t driver_len;
};
GrowingTable<Binding, 8> g_bindings;
std::mutex g_mu;

void restore_bindings() {
  g_bindings.for_each([](Binding& b) {
    if (!b.used) return;
    b.used = 0;
    if (b.dev_fd >= 0) ::close(b.dev_fd);
    write_driver(b.drvctl, b.driver, b.driver_len);
    exit_guard_done(b.guard_fd);
  });
}

// The guard's last act when the owner died with the port still taken.
void rebind_after_owner(const void* arg, int) {
  const Binding* b = static_cast<const Binding*>(arg);
  write_driver(b->drvctl, b->driver, b->driver_len);
}

// Reads and writes on the device with bounded waits.
class FdLink : public Ps2Link {
 public:
  FdLink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int write(uint8_t c, int timeout_ms) override {
    const int64_t end = mono_ms() + timeout_ms;
    for (;;) {
      ssize_t w = ::write(fd_, &c, 1);
      if (w == 1) return 0;
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno != EAGAIN) return fail(path_ + ": " + reason(errno));
      int64_t left = end - mono_ms();
      if (left <= 0) return fail("sending to " + path_ + " timed out");
      pollfd p{fd_, POLLOUT, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno != EINTR) return fail(path_ + ": " + reason(errno));
      if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLOUT)) {
        return fail(path_ + ": the keyboard connector went away");
      }
    }
  }

  int read(uint8_t* buf, size_t n, int timeout_ms) override {
    return read_wait(buf, n, timeout_ms, -1, 1);
  }

  int read_wait(uint8_t* buf, size_t n, int timeout_ms, int wake_fd, int want) override {
    // Nothing to wait for: one read takes what is there.
    if (timeout_ms <= 0) return take(buf, n);
    wake_at(want);
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int r = ::poll(p, wake_fd >= 0 ? 2 : 1, timeout_ms);
    if (r < 0) return errno == EINTR ? 0 : fail(path_ + ": " + reason(errno));
    if (p[0].revents & POLLIN) return take(buf, n);
    if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      return fail(path_ + ": the keyboard connector went away");
    }
    // Woken or timed out: fewer bytes than wanted may be there.
    return want_ > 1 ? take(buf, n) : 0;
  }

  const std::string& error() const override { return error_; }
  const std::string& path() const override { return path_; }

 protected:
  int fail(std::string why) {
    error_ = std::move(why);
    return -1;
  }

  // One read of what has arrived; 0 when nothing has.
  int take(uint8_t* buf, size_t n) {
    if (n == 0) return 0;
    const ssize_t got = ::read(fd_, buf, n);
    if (got > 0) return static_cast<int>(got);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (got < 0 && errno != EIO) return fail(path_ + ": " + reason(errno));
    return fail(path_ + ": the keyboard connector went away");
  }

  // On a terminal line the device turns readable once `want` bytes have
  // arrived (VMIN); reads never block here. Other devices wake at the
  // first byte.
  void wake_at(int want) {
    want = std::clamp(want, 1, 255);
    if (!counts_bytes_ || want == want_) return;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return;
    t.c_cc[VMIN] = static_cast<cc_t>(want);
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) == 0) want_ = want;
  }

  int fd_;
  std::string path_;
  std::string error_;
  bool counts_bytes_ = false;  // a terminal line
  int want_ = 1;
};

// A character device named directly: opened raw, closed to give back.
class DeviceLink : public FdLink {
 public:
  DeviceLink(int fd, std::string path) : FdLink(fd, std::move(path)) {
    if (tcgetattr(fd_, &orig_) == 0) {
      tty_ = true;
      counts_bytes_ = true;
      termios t = orig_;
      cfmakeraw(&t);
      t.c_cflag |= CLOCAL | CREAD;
      // An empty line reads EAGAIN (the descriptor is non-blocking), so
      // that a read of 0 bytes means it was hung up.
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~DeviceLink() override {
    if (tty_) tcsetattr(fd_, TCSANOW, &orig_);
    ::close(fd_);
  }

 private:
  termios orig_{};
  bool tty_ = false;
};

// A serio port bound to serio_raw; the destructor binds its driver again.
class SerioLink : public FdLink {
 public:
  SerioLink(int fd, std::string path, Binding* slot, pid_t guard)
      : FdLink(fd, std::move(path)), slot_(slot), guard_(guard) {}
  ~SerioLink() override {
    Binding& b = *slot_;
    int guard_fd;
    bool mine;
    {
      std::lock_guard<std::mutex> lock(g_mu);
      guard_fd = b.guard_fd;
      mine = b.used;
      b.used = 0;
    }
    // Without `mine` the emergency restore has given the port back already.
    if (mine) {
      ::close(fd_);
      write_driver(b.drvctl, b.driver, b.driver_len);
      exit_guard_done(guard_fd);
    }
    reap_exit_guard(guard_, mine);
    std::lock_guard<std::mutex> lock(g_mu);
    b.claimed = false;
  }

 private:
  Binding* slot_;
  pid_t guard_;
};

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The driver bound to the port now, to be bound again when it is given
// back; a port held by serio_raw already (or by nothing) goes to atkbd.
std::string current_driver(const std::string& port_dir) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink((port_dir + "/driver").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return "atkbd";
  std::string target(buf, static_cast<size_t>(n));
  std::string name = target.substr(target.rfind('/') + 1);
  if (name.empty() || name == "serio_raw" || name.size() >= sizeof(Binding{}.driver)) {
    return "atkbd";
  }
  return name;
}

// The serio_raw device node of the port, once the kernel has made it.
std::string raw_device_name(const std::string& port_dir) {
  DIR* d = ::opendir((port_dir + "/misc").c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, "serio_raw", 9) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

int open_device(const std::string& path, int& err) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    err = ENOTTY;
    return -1;
  }
  return fd;
}

std::unique_ptr<Ps2Link> take_device(const std::string& path, std::string& error) {
  int err = 0;
  int fd = open_device(path, err);
  if (fd < 0) {
    error = err == ENOTTY ? path + " is not a character device"
                          : "cannot open " + path + ": " + reason(err);
    return nullptr;
  }
  return std::make_unique<DeviceLink>(fd, path);
}

// A free binding, with a new block at the end when every one is taken.
// Null only when no memory is left.
Binding* claim_slot(const std::string& drvctl, const std::string& driver) {
  std::lock_guard<std::mutex> lock(g_mu);
  Binding* found = g_bindings.claim([](const Binding& b) { return !b.claimed && !b.used; });
  if (!found) return nullptr;
  Binding& b = *found;
  b.claimed = true;
  std::snprintf(b.drvctl, sizeof b.drvctl, "%s", drvctl.c_str());
  std::snprintf(b.driver, sizeof b.driver, "%s", driver.c_str());
  b.driver_len = driver.size();
  b.dev_fd = -1;
  b.guard_fd = -1;
  return found;
}

void arm_slot(Binding* slot, int guard_fd) {
  std::lock_guard<std::mutex> lock(g_mu);
  slot->guard_fd = guard_fd;
  slot->used = 1;
}

// Gives a port back that was never handed out as a link.
void release_slot(Binding* slot, pid_t guard, bool rebind) {
  Binding& b = *slot;
  int guard_fd;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    guard_fd = b.guard_fd;
    b.guard_fd = -1;
    b.used = 0;
  }
  if (rebind) write_driver(b.drvctl, b.driver, b.driver_len);
  exit_guard_done(guard_fd);
  reap_exit_guard(guard, true);
  std::lock_guard<std::mutex> lock(g_mu);
  b.claimed = false;
}

std::unique_ptr<Ps2Link> take_serio(const Ps2PortConfig& cfg, const std::string& port,
                                    std::string& error) {
  if (!is_dir(cfg.sysfs_root)) {
    error = "no PS/2 keyboard controller (" + cfg.sysfs_root + " does not exist)";
    return nullptr;
  }
  const std::string port_dir = cfg.sysfs_root + "/" + port;
  if (!is_dir(port_dir)) {
    error = "no serio port " + port + " in " + cfg.sysfs_root + " (see SETUP161_KBD)";
    return nullptr;
  }
  const std::string drvctl = port_dir + "/drvctl";
  if (::access(drvctl.c_str(), W_OK) != 0) {
    const int e = errno;
    error = e == EACCES || e == EPERM || e == EROFS
                ? "no permission to write " + drvctl + " (the keyboard connector needs root)"
                : "cannot use " + drvctl + ": " + reason(e);
    return nullptr;
  }
  if (drvctl.size() >= sizeof(Binding{}.drvctl)) {
    error = "path too long: " + drvctl;
    return nullptr;
  }
  const std::string driver = current_driver(port_dir);
  Binding* const slot = claim_slot(drvctl, driver);
  if (!slot) {
    error = "cannot take " + port + ": " + reason(ENOMEM);
    return nullptr;
  }
  // The guard and the emergency restore are in place before the binding,
  // so there is no moment in which the port could be left taken.
  ExitGuard g;
  if (!start_exit_guard(rebind_after_owner, slot, -1, g)) {
    error = "cannot start the keyboard guard: " + reason(errno);
    release_slot(slot, -1, false);
    return nullptr;
  }
  install_emergency_handlers();
  add_emergency_restore(restore_bindings);
  arm_slot(slot, g.fd);
  const pid_t guard = g.pid;

  if (write_driver(drvctl.c_str(), "serio_raw", 9) != 0) {
    const int e = errno;
    if (e == EACCES || e == EPERM) {
      error = "no permission to write " + drvctl + " (the keyboard connector needs root)";
    } else if (e == EINVAL || e == ENODEV || e == ENOENT) {
      error = "the serio_raw driver is not available (load it with: modprobe serio_raw)";
    } else {
      error = "cannot bind serio_raw to " + port + ": " + reason(e);
    }
    release_slot(slot, guard, false);
    return nullptr;
  }

  // The kernel makes the device at once; udev may take a moment to create
  // its node and give it its owner.
  const int64_t end = mono_ms() + cfg.device_wait_ms;
  std::string dev;
  int err = 0;
  for (;;) {
    const std::string name = raw_device_name(port_dir);
    if (!name.empty()) {
      dev = cfg.dev_dir + "/" + name;
      int fd = open_device(dev, err);
      if (fd >= 0) {
        {
          std::lock_guard<std::mutex> lock(g_mu);
          slot->dev_fd = fd;
        }
        return std::make_unique<SerioLink>(fd, dev, slot, guard);
      }
      if (err != ENOENT && err != EACCES) break;
    }
    if (mono_ms() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (dev.empty()) {
    error = "serio_raw made no device for " + port + " within " +
            std::to_string(cfg.device_wait_ms) + " ms";
  } else if (err == ENOTTY) {
    error = dev + " is not a character device";
  } else {
    error = "cannot open " + dev + ": " + reason(err);
    if (err == EACCES) error += " (the keyboard connector needs root)";
  }
  release_slot(slot, guard, true);
  return nullptr;
}

bool serio_name(const std::string& s) {
  if (s.size() < 6 || s.size() > 10 || s.compare(0, 5, "serio") != 0) return false;
  for (size_t i = 5; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

}  // namespace

bool ps2_target(const Ps2PortConfig& cfg, Ps2Target& out, std::string& error) {
  std::string v = cfg.kbd;
  if (v.empty()) {
    const char* env = std::getenv("SETUP161_KBD");
    if (env && *env) v = env;
  }
  if (v.empty()) v = "serio0";
  if (v[0] == '/') {
    out = {true, v};
    return true;
  }
  // Only a plain port name goes into the sysfs path.
  if (!serio_name(v)) {
    error = "SETUP161_KBD=" + v.substr(0, 40) +
            " is neither a serio port (serio0, serio1, ...) nor a device path";
    return false;
  }
  out = {false, v};
  return true;
}

std::unique_ptr<Ps2Link> take_keyboard(const Ps2PortConfig& cfg, std::string& error) {
  Ps2Target t;
  if (!ps2_target(cfg, t, error)) return nullptr;
  return t.device ? take_device(t.name, error) : take_serio(cfg, t.name, error);
}
