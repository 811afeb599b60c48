// Serial lines for the download: a port opened for exclusive use at
// 9600 bit/s, 8 data bits, no parity, 2 stop bits, raw, without flow control
// and with the modem lines ignored; and the master side of a
// pseudo-terminal, which the keyboard simulator offers in place of a port.
// Every wait is bounded; a line that goes away is reported, never waited on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Writes all `n` bytes within `timeout_ms`. 0 done; -1 failed (error()).
  virtual int write(const uint8_t* data, size_t n, int timeout_ms) = 0;
  // Waits up to `timeout_ms` for bytes and reads what has arrived, at most
  // `n`. Returns the count (0: nothing arrived), or -1 when the line is gone
  // (hung up, unplugged, read error; error() says which).
  virtual int read(uint8_t* buf, size_t n, int timeout_ms) = 0;
  // What may end a wait early, and how many bytes are worth waking for.
  struct Wait {
    int wake_fd = -1;  // turns readable: the wait ends (a stop)
    int want = 1;      // fewer bytes end the wait only at its end
  };
  // As read, but sleeps until `w.want` bytes have arrived, `w.wake_fd`
  // turns readable or the time is up, and then reads what has arrived
  // (fewer than wanted, or none). A line that cannot watch a second
  // descriptor reads as read does.
  virtual int read_wait(uint8_t* buf, size_t n, int timeout_ms, const Wait& w) {
    (void)w;
    return read(buf, n, timeout_ms);
  }
  // Throws away bytes received and not yet read.
  virtual void discard_input() {}
  // How long the bytes written but still queued take to leave, in ms.
  virtual int output_pending_ms() { return 0; }
  // True once the line has gone away for good (a port hung up or
  // unplugged); it must be opened again.
  virtual bool gone() const { return false; }
  virtual const std::string& error() const = 0;
  virtual const std::string& path() const = 0;
};

// The line time of one byte with a start bit, 8 data bits and 2 stop bits.
inline constexpr int kBitsPerByte = 11;
inline constexpr int kLineBaud = 9600;

// Opens `path` as the download port. On failure returns null and sets
// `error` to one line naming the device and the system's reason; `lasting`,
// when given, says whether trying again cannot help (no permission, not a
// serial device, a line that refuses the settings) rather than may (the
// device missing or in use, a limit reached).
std::unique_ptr<SerialLine> open_serial_port(const std::string& path, std::string& error,
                                             bool* lasting = nullptr);

// Who may open a device and who asks, for the advice after a refused open.
struct DeviceAccess {
  std::string owner, group;      // names, or the numbers where there are none
  unsigned mode = 0;             // permission bits
  bool is_owner = false;         // the user asking owns the device
  bool in_group_now = false;     // this login has the device's group
  bool in_group_listed = false;  // the group database puts the user in it
  std::string user;
};
// Why the open was refused and what helps, in words for the operator:
// "the device is root:dialout 0660 and you are not in group dialout:
// sudo usermod -aG dialout USER, then log in again".
std::string permission_advice(const DeviceAccess& a);
// The same for the device at `path` as it is now; empty when it cannot be
// looked at.
std::string permission_advice_for(const std::string& path);

// Opens a new pseudo-terminal master in the same line settings; `slave_path`
// is the device that a program opens as its port. The master reads -1 once
// that program has closed its side again.
std::unique_ptr<SerialLine> open_pty_master(std::string& slave_path, std::string& error);

// The device of COM1 (n = 1) or COM2 (n = 2): $SETUP161_COM1 / $SETUP161_COM2
// when set and not empty, else /dev/ttyS0 / /dev/ttyS1.
std::string com_device(int n);
