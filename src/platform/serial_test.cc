/*
 * Tests the serial port by opening the slave side of a pseudo-terminal as if it were the port,
 * with the test holding the master side as the device at the other end. Line settings belong to
 * the terminal rather than to one descriptor, so they are checked from outside through a second
 * open of the same path. The restore tests first give the line cooked settings, open the port,
 * which makes it raw, and then close it, kill its owner or run the emergency restores before
 * looking again. In each test the pseudo-terminal is declared before the port, so that the port is
 * closed while its line still exists.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/emergency.h"
#include "support/child_run.h"
#include "support/held_pty.h"

namespace {

// The open master keeps the slave device and its settings alive while nobody has the slave open,
// so settings given to the path survive until the port opens it. Resetting `master` hangs the line
// up.
struct Pty {
  Pty() {
    master = open_pty_master(path, error);
    // A constructor cannot use ASSERT, so a failure is only recorded here and the test runs on
    // with a null master.
    EXPECT_NE(master, nullptr) << error;
  }
  std::string path, error;
  std::unique_ptr<SerialLine> master;
};

termios settings_of(const std::string& path) {
  // O_NOCTTY keeps the line from becoming the test's controlling terminal, and O_NONBLOCK keeps
  // the open from waiting for a carrier.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios t{};
  EXPECT_GE(fd, 0);
  tcgetattr(fd, &t);
  ::close(fd);
  return t;
}

// Collects bytes until `want` have come, the line fails or 50 reads of up to 20 ms are used up, so
// a silent line costs about a second. The result may be shorter or longer than `want`; callers
// compare the whole string, which shows lost and surplus bytes alike.
std::string read_all(SerialLine& line, size_t want) {
  std::string got;
  uint8_t buf[256];
  for (int tries = 0; tries < 50 && got.size() < want; ++tries) {
    int n = line.read(buf, sizeof buf, 20);
    // Must come before the append: -1 cast to size_t would be an enormous length.
    if (n < 0) break;
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  return got;
}

TEST(SerialPort, OpenFailuresNameTheDeviceAndTheReason) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/setup161-open-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/CAPS.MAP";
  std::ofstream(file) << "not a port";
  const struct {
    std::string path;
    std::string error;
    bool lasting;
  } cases[] = {
      {"/nonexistent/ttyS9", "cannot open /nonexistent/ttyS9: No such file or directory", false},
      {"/dev/null", "/dev/null is not a serial device", true},
      {file, file + " is not a serial device (a regular file)", true},
      {dir, std::string("cannot open ") + dir + ": Is a directory", true},
  };
  for (const auto& c : cases) {
    std::string err;
    // Starts as the opposite of what is expected, so an open that never sets the flag fails the
    // check.
    bool lasting = !c.lasting;
    EXPECT_EQ(open_serial_port(c.path, err, &lasting), nullptr) << c.path;
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(lasting, c.lasting) << c.path;
  }
  unlink(file.c_str());
  rmdir(dir);
}

TEST(SerialPort, PermissionAdviceSaysWhatIsTrue) {
  DeviceAccess a;
  a.owner = "root";
  a.group = "dialout";
  a.mode = 0660;
  a.user = "anna";
  const std::string is = "the device is root:dialout 0660";
  struct Case {
    const char* what;
    unsigned mode;
    const char* group;
    bool owner, now, listed;
    std::string advice;
  };
  // Group advice is given only if the group may both read and write: 0640 is answered like 0600,
  // and 0600 gets that answer even for a member. In the last case the group bits of 0060 would
  // allow the access, but the system judges an owner by the owner bits alone, here 0.
  const Case cases[] = {
      {"outside the group", 0660, "dialout", false, false, false,
       is + " and you are not in group dialout: sudo usermod -aG dialout anna, then log out and "
            "in again"},
      {"added since the login", 0660, "dialout", false, false, true,
       is + "; you are in group dialout now, but this login started before that: log out and in "
            "again"},
      {"in the group already", 0660, "dialout", false, true, true,
       is + " and you are in group dialout: something else refuses it (an access list or a "
            "security module)"},
      {"no group may", 0600, "root", false, true, true,
       "the device is root:root 0600: only root may open it, and joining a group does not help "
       "(a udev rule must give it a group such as dialout)"},
      {"group may only read", 0640, "dialout", false, false, false,
       "the device is root:dialout 0640: only root may open it, and joining a group does not "
       "help (a udev rule must give it a group such as dialout)"},
      {"the owner", 0060, "dialout", true, false, false,
       "the device is root:dialout 0060: its owner root may not read and write it"},
  };
  for (const Case& c : cases) {
    // `a` is reused, so every field that varies is set in each round; owner and user stay as
    // filled in above.
    a.mode = c.mode;
    a.group = c.group;
    a.is_owner = c.owner;
    a.in_group_now = c.now;
    a.in_group_listed = c.listed;
    EXPECT_EQ(permission_advice(a), c.advice) << c.what;
  }
}

TEST(SerialPort, PermissionDeniedTellsTheDeviceAndIsLasting) {
  char dir[] = "/tmp/setup161-tty-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string dev = std::string(dir) + "/ttyUSB0";
  const std::string said = std::string(dir) + "/said";
  std::ofstream(dev) << "";
  // Root's own file of mode 0600 as an ordinary user; as an ordinary user
  // an own file that even its owner may not use.
  const bool root = geteuid() == 0;
  chmod(dev.c_str(), root ? 0600 : 0);
  const ChildResult r = as_ordinary_user(dir, [&] {
    std::string err;
    bool lasting = false;
    // The return value tells the failures apart: 1 means the open succeeded, 2 that it was refused
    // but not reported as lasting. The message itself travels through the file `said`.
    if (open_serial_port(dev, err, &lasting) != nullptr) return 1;
    std::ofstream(said) << err;
    return lasting ? 0 : 2;
  });
  EXPECT_EQ(r.status, 0);
  const std::string err = child_run_detail::slurp(said);
  // rfind with position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(err.rfind("cannot open " + dev + ": Permission denied (the device is ", 0), 0u) << err;
  EXPECT_NE(err.find(root ? "0600: only root may open it" : "may not read and write it"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("join group"), std::string::npos) << err;
  // Both files go first, since rmdir removes only an empty directory.
  unlink(said.c_str());
  unlink(dev.c_str());
  rmdir(dir);
}

TEST(SerialPort, LineSettingsAndExclusiveUse) {
  Pty pty;
  std::string err;
  auto port = open_serial_port(pty.path, err);
  ASSERT_NE(port, nullptr) << err;
  termios t = settings_of(pty.path);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(cfgetispeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_cflag & (PARENB | CRTSCTS));
  // Any of these would alter received data: IXON takes 0x11 and 0x13 as flow control, ICRNL turns
  // '\r' into '\n', and ISTRIP clears the eighth bit.
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
  EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);

  // A second user of the line is refused, whoever it is.
  auto second = open_serial_port(pty.path, err);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(err.find(pty.path), std::string::npos) << err;
}

// Cooked settings at 2400 bit/s, for a port to come back to after its use.
bool give_cooked_settings(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  termios t{};
  tcgetattr(fd, &t);
  t.c_lflag |= ECHO | ICANON;
  // Speed and ECHO both differ from what the port sets, so a restored line cannot be mistaken for
  // one left as the port had it.
  cfsetospeed(&t, B2400);
  bool ok = tcsetattr(fd, TCSANOW, &t) == 0;
  ::close(fd);
  return ok;
}

TEST(SerialPort, ALineHeldByAnotherProgramIsRefusedAndLeftAsItWas) {
  HeldPty held;
  ASSERT_TRUE(held.held) << held.path;
  std::string err;
  EXPECT_EQ(open_serial_port(held.path, err), nullptr);
  EXPECT_EQ(err, held.path + " is in use by another program");
  // Checked after the refusal: a failed open that undid more than it had taken would strip the
  // holder of its flag or lock.
  EXPECT_TRUE(held.exclusive());
  EXPECT_TRUE(held.locked());

  // Our own exclusive use goes with our port, and only then.
  Pty pty;
  auto port = open_serial_port(pty.path, err);
  ASSERT_NE(port, nullptr) << err;
  EXPECT_EQ(open_serial_port(pty.path, err), nullptr);
  int fd = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  int excl = 0;
  if (fd >= 0) ioctl(fd, TIOCGEXCL, &excl);
  EXPECT_EQ(excl, 1) << "the refused second open took the first one's exclusive use";
  port.reset();
  // The flag sits on the terminal and `fd` still holds that open, so it does not vanish with the
  // port's descriptor; the port has to clear it. A failed call would leave the 1 from before and
  // fail the check.
  ioctl(fd, TIOCGEXCL, &excl);
  EXPECT_EQ(excl, 0);
  if (fd >= 0) ::close(fd);
}

TEST(SerialPort, SettingsComeBackWhenTheOwnerIsKilled) {
  Pty pty;
  ASSERT_TRUE(give_cooked_settings(pty.path));
  // The child keeps the port (never closed) until it is killed.
  ASSERT_TRUE(killed_while_holding([&] {
    std::string err;
    // release() keeps the destructor from closing the port when the lambda returns, which would
    // restore the settings in the ordinary way.
    SerialLine* port = open_serial_port(pty.path, err).release();
    // ECHO must be seen off while the child lives, or finding it on later would prove nothing.
    return port && !(settings_of(pty.path).c_lflag & ECHO);
  }));
  // The guard puts them back at once; it is given a bounded while.
  termios t{};
  // Up to 200 looks 10 ms apart, about two seconds; if time runs out, `t` holds the last reading
  // and the checks below fail on it.
  for (int i = 0; i < 200; ++i) {
    t = settings_of(pty.path);
    if (t.c_lflag & ECHO) break;
    usleep(10000);
  }
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  // Then the guard gives up the exclusive use and the lock, and ends.
  std::string err;
  std::unique_ptr<SerialLine> again;
  // The settings return before the line is free, so an early open may still be refused and is
  // repeated; `err` keeps the last refusal.
  for (int i = 0; i < 200 && !again; ++i) {
    again = open_serial_port(pty.path, err);
    if (!again) usleep(10000);
  }
  EXPECT_NE(again, nullptr) << "still held: " << err;
}

TEST(SerialPort, BytesCrossUntranslated) {
  Pty pty;
  std::string err;
  auto port = open_serial_port(pty.path, err);
  ASSERT_NE(port, nullptr) << err;
  const uint8_t out[] = {0x00, 0x00, '6', '0', 0x03, '\r', '\n', 0x11, 0x13, 0xFF};
  ASSERT_EQ(port->write(out, sizeof out, 1000), 0);
  // The expected string is built with a length, because the leading zero bytes would end a C
  // string at once.
  EXPECT_EQ(read_all(*pty.master, sizeof out),
            std::string(reinterpret_cast<const char*>(out), sizeof out));
  // This direction passes through the port's input processing, where a cooked line would take 0x03
  // as an interrupt, 0x7F as an erase and '\r' as '\n'.
  const uint8_t back[] = {'R', '0', '0', '0', '0', '0', 0x03, '\r', 0x7F};
  ASSERT_EQ(pty.master->write(back, sizeof back, 1000), 0);
  EXPECT_EQ(read_all(*port, sizeof back),
            std::string(reinterpret_cast<const char*>(back), sizeof back));
}

TEST(SerialPort, OriginalSettingsComeBack) {
  Pty pty;
  // Give the line cooked settings of its own to come back to.
  ASSERT_TRUE(give_cooked_settings(pty.path));
  std::string err;
  {
    auto port = open_serial_port(pty.path, err);
    ASSERT_NE(port, nullptr) << err;
    EXPECT_FALSE(settings_of(pty.path).c_lflag & ECHO);
    // The emergency path (signals, crashes) restores while the port is open.
    run_emergency_restores();
    termios t = settings_of(pty.path);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_EQ(cfgetospeed(&t), B2400);
  }
  // This open saves whatever the first port left behind, so the checks after its close also show
  // that closing after an emergency restore did not spoil the settings.
  auto port = open_serial_port(pty.path, err);
  ASSERT_NE(port, nullptr) << err;
  port.reset();
  termios t = settings_of(pty.path);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  // Closed, the line may be opened again.
  EXPECT_NE(open_serial_port(pty.path, err), nullptr) << err;
}

TEST(SerialPort, AWaitingTransferDoesNotUndoTheEmergencyRestore) {
  // A transfer thread changes the line's wake-up count at every wait; the
  // restore of a dying program must be the last change all the same.
  Pty pty;
  ASSERT_TRUE(give_cooked_settings(pty.path));
  const termios before = settings_of(pty.path);
  std::string err;
  auto port = open_serial_port(pty.path, err);
  ASSERT_NE(port, nullptr) << err;
  std::atomic<bool> restored{false};
  std::atomic<int> waits_after{0};
  std::thread transfer([&] {
    uint8_t buf[8];
    for (int i = 0; waits_after.load() < 200; ++i) {
      // The wanted count runs 2, 3, 4, 5, 6 and then 2 again, so it differs from the one before at
      // each wait. Nothing is sent, so the count is never reached.
      port->read_wait(buf, sizeof buf, 1, {-1, 2 + i % 5});
      if (restored.load()) waits_after.fetch_add(1);
    }
  });
  // Gives the thread time to be in the midst of its 1 ms waits when the restore strikes.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  run_emergency_restores();
  // Set only after the restore has returned; the thread then finishes 200 more waits, each a
  // chance to overwrite the restored values.
  restored.store(true);
  transfer.join();
  const termios after = settings_of(pty.path);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  EXPECT_TRUE(after.c_lflag & ECHO);
}

TEST(SerialPort, PortsOpenedByManyThreadsAllComeBackInAnEmergency) {
  // One keyboard per thread and port, as the unattended download runs
  // them; more ports than one block of the restore table holds.
  constexpr int kThreads = 8, kEach = 20;
  std::vector<Pty> ptys(kThreads * kEach);
  for (const Pty& pty : ptys) ASSERT_TRUE(give_cooked_settings(pty.path));
  std::vector<std::unique_ptr<SerialLine>> ports(ptys.size());
  std::vector<std::string> errors(ptys.size());
  // Splits the indexes into one block per thread, thread 2 taking 40 to 59, so no two threads
  // touch the same element of `ports` or `errors` and no lock is needed. It joins all threads
  // before returning, so the checks that follow see finished work.
  auto each_thread = [&](auto fn) {
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
      threads.emplace_back([&, k] {
        for (int i = k * kEach; i < (k + 1) * kEach; ++i) fn(static_cast<size_t>(i));
      });
    }
    for (auto& t : threads) t.join();
  };
  each_thread([&](size_t i) { ports[i] = open_serial_port(ptys[i].path, errors[i]); });
  for (size_t i = 0; i < ports.size(); ++i) {
    ASSERT_NE(ports[i], nullptr) << errors[i];
    ASSERT_FALSE(settings_of(ptys[i].path).c_lflag & ECHO);
  }
  run_emergency_restores();
  for (const Pty& pty : ptys) {
    const termios t = settings_of(pty.path);
    EXPECT_TRUE(t.c_lflag & ECHO) << pty.path;
    EXPECT_EQ(cfgetospeed(&t), B2400) << pty.path;
  }
  // Closed and opened again, in another order: every slot freed is found
  // again, and each port still comes back.
  each_thread([&](size_t i) { ports[i].reset(); });
  each_thread([&](size_t i) {
    // Counts from the other end: index 0 becomes 159, so thread 0 now opens the ports thread 7
    // opened before.
    const size_t j = ports.size() - 1 - i;
    ports[j] = open_serial_port(ptys[j].path, errors[j]);
  });
  for (size_t i = 0; i < ports.size(); ++i) ASSERT_NE(ports[i], nullptr) << errors[i];
  run_emergency_restores();
  for (const Pty& pty : ptys) EXPECT_TRUE(settings_of(pty.path).c_lflag & ECHO) << pty.path;
  each_thread([&](size_t i) { ports[i].reset(); });
}

TEST(SerialPort, ALineThatGoesAwayIsReportedNotWaitedOn) {
  Pty pty;
  std::string err;
  auto port = open_serial_port(pty.path, err);
  ASSERT_NE(port, nullptr) << err;
  // An idle line gives 0, which must stay distinct from the -1 of a lost one.
  EXPECT_EQ(port->read(nullptr, 0, 0), 0);
  EXPECT_FALSE(port->gone());
  pty.master.reset();
  uint8_t buf[16];
  EXPECT_EQ(port->read(buf, sizeof buf, 1000), -1);
  EXPECT_TRUE(port->gone());
  EXPECT_NE(port->error().find(pty.path), std::string::npos) << port->error();
  const uint8_t b = '6';
  // Writing must fail as well once the line is gone, not just reading.
  EXPECT_EQ(port->write(&b, 1, 1000), -1);
}

TEST(SerialPort, ComDevicesFollowTheEnvironment) {
  unsetenv("SETUP161_COM1");
  // An empty value counts as unset, so COM2 still falls back to its default below.
  setenv("SETUP161_COM2", "", 1);
  EXPECT_EQ(com_device(1), "/dev/ttyS0");
  EXPECT_EQ(com_device(2), "/dev/ttyS1");
  // Changed after the first calls, so the checks below also show that com_device reads the
  // environment anew each time.
  setenv("SETUP161_COM1", "/dev/ttyUSB0", 1);
  setenv("SETUP161_COM2", "/dev/ttyUSB1", 1);
  EXPECT_EQ(com_device(1), "/dev/ttyUSB0");
  EXPECT_EQ(com_device(2), "/dev/ttyUSB1");
  unsetenv("SETUP161_COM1");
  unsetenv("SETUP161_COM2");
}

}  // namespace
