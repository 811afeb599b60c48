// The PC keyboard connector, its PS/2 port: the keyboard taken from the PC
// and given back.
//
// The kernel owns the keyboard controller; the serio_raw driver hands a
// program the raw bytes of one serio port. Taking the keyboard binds
// serio_raw to the port through its drvctl file and opens the
// /dev/serio_rawN device that appears; giving it back closes the device and
// binds the driver the port had before (atkbd for a keyboard), so the
// operator's keys reach the PC again. A character device named instead of a
// serio port (a pseudo-terminal of the simulator, for one) is only opened
// and closed.
//
// The binding is put back however the program ends: by the owner's give
// back, by the emergency restore on fatal signals and at exit, and by a
// small guard process that rebinds when the program dies without either
// (SIGKILL, a crash that the handlers do not survive).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct Ps2PortConfig {
  // Where the serio ports are listed, and where their device nodes appear.
  std::string sysfs_root = "/sys/bus/serio/devices";
  std::string dev_dir = "/dev";
  // A serio port name ("serio0"), or a character device path (starts with
  // '/'), used directly. Empty: $SETUP161_KBD, and serio0 without it.
  std::string kbd;
  // How long the device node may take to appear after the binding.
  int device_wait_ms = 3000;
};

// The keyboard while it is taken. Destroying it gives the keyboard back.
class Ps2Link {
 public:
  virtual ~Ps2Link() = default;
  // Writes one byte within `timeout_ms`. 0 done; -1 failed (error()).
  virtual int write(uint8_t c, int timeout_ms) = 0;
  // Waits up to `timeout_ms` for bytes and reads what has arrived, at most
  // `n`. The count (0: nothing arrived), or -1 when the device failed.
  virtual int read(uint8_t* buf, size_t n, int timeout_ms) = 0;
  // As read, but sleeps until `want` bytes have arrived, `wake_fd` (or -1)
  // turns readable or the time is up, and then reads what has arrived
  // (fewer than wanted, or none). A link that cannot watch a second
  // descriptor, or count bytes before it wakes, reads as read does.
  virtual int read_wait(uint8_t* buf, size_t n, int timeout_ms, int wake_fd, int want) {
    (void)wake_fd;
    (void)want;
    return read(buf, n, timeout_ms);
  }
  virtual const std::string& error() const = 0;
  // The device in use, for messages.
  virtual const std::string& path() const = 0;
};

// What $SETUP161_KBD (or cfg.kbd) names: a serio port or a device path.
// False, with `error`, when it is neither.
struct Ps2Target {
  bool device = false;  // a character device path, used directly
  std::string name;     // serio port name, or the device path
};
bool ps2_target(const Ps2PortConfig& cfg, Ps2Target& out, std::string& error);

// Takes the keyboard. Null, with one line naming the cause in `error`, when
// it cannot be taken; then nothing is left bound.
std::unique_ptr<Ps2Link> take_keyboard(const Ps2PortConfig& cfg, std::string& error);
