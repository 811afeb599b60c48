// evdev through libevdev: the keyboards' own key events, with releases and
// the LED state. Without a grab it also sees keys meant for other windows,
// so it runs only when asked for.
#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/scan_linux.h"
#include "platform/scan_set1.h"
#include "platform/scan_tty.h"

namespace {

class EvdevSource : public TtySource {
 public:
  using TtySource::TtySource;
  ~EvdevSource() override { stop(); }
  const char* name() const override { return "evdev"; }

  bool start() override {
    DIR* d = opendir("/dev/input");
    if (d == nullptr) return false;
    // On a virtual console the console acts on the same keys: Scroll Lock
    // would hold its output (and so the program), Alt+Fn switch away. The
    // keyboards are grabbed there; the kernel lets go when they are closed,
    // whatever way the program ends.
    int kbmode = 0;
    const bool on_vt = ioctl(fd_, KDGKBMODE, &kbmode) == 0;
    while (dirent* e = readdir(d)) {
      if (std::strncmp(e->d_name, "event", 5) != 0) continue;
      std::string path = std::string("/dev/input/") + e->d_name;
      int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      libevdev* dev = nullptr;
      if (libevdev_new_from_fd(fd, &dev) == 0 && libevdev_has_event_code(dev, EV_KEY, KEY_A) &&
          libevdev_has_event_code(dev, EV_KEY, KEY_ENTER)) {
        if (!locks_known_ && libevdev_has_event_type(dev, EV_LED)) {
          locks_.num = libevdev_get_event_value(dev, EV_LED, LED_NUML);
          locks_.caps = libevdev_get_event_value(dev, EV_LED, LED_CAPSL);
          locks_.scroll = libevdev_get_event_value(dev, EV_LED, LED_SCROLLL);
          locks_known_ = true;
        }
        if (on_vt) libevdev_grab(dev, LIBEVDEV_GRAB);
        const char* name = libevdev_get_name(dev);
        devs_.push_back({fd, dev, std::string(name ? name : "") + " (" + path + ")", {}, {}});
      } else {
        if (dev) libevdev_free(dev);
        close(fd);
      }
    }
    closedir(d);
    if (devs_.empty()) return false;
    // The keys still reach the terminal too: raw input, so that none of
    // them acts as a signal, and dropped when they arrive.
    take_tty();
    return true;
  }

  void stop() override {
    for (Dev& d : devs_) {
      libevdev_free(d.dev);
      close(d.fd);
    }
    devs_.clear();
    give_back_tty();
  }

  int poll(uint8_t* out, int cap, int timeout_ms) override {
    int device = 0;
    return poll_from(out, cap, timeout_ms, &device);
  }

  // The bytes of one keyboard at a time, the one that has waited longest
  // first among those with bytes.
  int poll_from(uint8_t* out, int cap, int timeout_ms, int* device) override {
    if (!buffered()) wait(timeout_ms);
    for (size_t i = 0; i < devs_.size(); ++i) {
      std::vector<uint8_t>& buf = devs_[(next_ + i) % devs_.size()].buf;
      if (buf.empty()) continue;
      *device = static_cast<int>((next_ + i) % devs_.size());
      next_ = (*device + 1) % devs_.size();
      int n = std::min<int>(cap, static_cast<int>(buf.size()));
      std::copy(buf.begin(), buf.begin() + n, out);
      buf.erase(buf.begin(), buf.begin() + n);
      return n;
    }
    return 0;
  }

  std::string device_name(int device) const override {
    return device >= 0 && device < static_cast<int>(devs_.size()) ? devs_[device].name : "";
  }

  bool initial_locks(LockState* out) const override {
    *out = locks_;
    return locks_known_;
  }

 private:
  struct Dev {
    int fd;
    libevdev* dev;
    std::string name;  // the kernel's name and the device file
    Set1Encoder enc;
    std::vector<uint8_t> buf;
  };

  static void event(Dev& d, const input_event& ev) {
    if (ev.type == EV_KEY && ev.value >= 0 && ev.value <= 2) d.enc.key(ev.code, ev.value, d.buf);
  }

  bool buffered() const {
    for (const Dev& d : devs_) {
      if (!d.buf.empty()) return true;
    }
    return false;
  }

  void wait(int timeout_ms) {
    std::vector<pollfd> fds;
    for (const Dev& d : devs_) fds.push_back({d.fd, POLLIN, 0});
    if (taken_) fds.push_back({fd_, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
    for (size_t i = 0; i < devs_.size(); ++i) {
      if (fds[i].revents & POLLIN) drain(devs_[i]);
    }
    if (taken_ && (fds.back().revents & POLLIN)) {
      uint8_t junk[256];
      read_tty(junk, sizeof junk, 0);
    }
  }

  void drain(Dev& d) {
    input_event ev;
    int rc;
    while ((rc = libevdev_next_event(d.dev, LIBEVDEV_READ_FLAG_NORMAL, &ev)) >= 0) {
      if (rc == LIBEVDEV_READ_STATUS_SYNC) {
        // Events were lost: catch up without replaying them.
        while (libevdev_next_event(d.dev, LIBEVDEV_READ_FLAG_SYNC, &ev) ==
               LIBEVDEV_READ_STATUS_SYNC) {
        }
        continue;
      }
      event(d, ev);
    }
  }

  std::vector<Dev> devs_;
  size_t next_ = 0;
  LockState locks_;
  bool locks_known_ = false;
};

}  // namespace

std::unique_ptr<ScanSource> make_evdev_source(const TtyPort& port) {
  return std::make_unique<EvdevSource>(port);
}
