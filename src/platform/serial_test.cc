#include "platform/serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/emergency.h"
#include "support/child_run.h"
#include "support/held_pty.h"

namespace {

struct Pty {
  Pty() {
    master = open_pty_master(path, error);
    EXPECT_NE(master, nullptr) << error;
  }
  std::string path, error;
  std::unique_ptr<SerialLine> master;
};

termios settings_of(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios t{};
  EXPECT_GE(fd, 0);
  tcgetattr(fd, &t);
  ::close(fd);
  return t;
}

std::string read_all(SerialLine& line, size_t want) {
  std::string got;
  uint8_t buf[256];
  for (int tries = 0; tries < 50 && got.size() < want; ++tries) {
    int n = line.read(buf, sizeof buf, 20);
    if (n < 0) break;
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  return got;
}

TEST(SerialPort, OpenFailuresNameTheDeviceAndTheReason) {
  std::string err;
  EXPECT_EQ(open_serial_port("/nonexistent/ttyS9", err), nullptr);
  EXPECT_EQ(err, "cannot open /nonexistent/ttyS9: No such file or directory");
  EXPECT_EQ(open_serial_port("/dev/null", err), nullptr);
  EXPECT_NE(err.find("/dev/null"), std::string::npos) << err;
  EXPECT_NE(err.find("Inappropriate ioctl"), std::string::npos) << err;
}

TEST(SerialPort, PermissionDeniedNamesTheDialoutGroup) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens any device";
  char tmpl[] = "/tmp/setup161-tty-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  ::close(fd);
  chmod(tmpl, 0);
  std::string err;
  EXPECT_EQ(open_serial_port(tmpl, err), nullptr);
  EXPECT_NE(err.find(std::string("cannot open ") + tmpl + ": Permission denied"),
            std::string::npos);
  EXPECT_NE(err.find("dialout"), std::string::npos) << err;
  unlink(tmpl);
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
    SerialLine* port = open_serial_port(pty.path, err).release();
    return port && !(settings_of(pty.path).c_lflag & ECHO);
  }));
  // The guard puts them back at once; it is given a bounded while.
  termios t{};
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
  EXPECT_EQ(read_all(*pty.master, sizeof out),
            std::string(reinterpret_cast<const char*>(out), sizeof out));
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
  auto port = open_serial_port(pty.path, err);
  ASSERT_NE(port, nullptr) << err;
  port.reset();
  termios t = settings_of(pty.path);
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  // Closed, the line may be opened again.
  EXPECT_NE(open_serial_port(pty.path, err), nullptr) << err;
}

TEST(SerialPort, PortsOpenedByManyThreadsAllComeBackInAnEmergency) {
  // One keyboard per thread and port, as the unattended download runs
  // them; more ports than one block of the restore table holds.
  constexpr int kThreads = 8, kEach = 20;
  std::vector<Pty> ptys(kThreads * kEach);
  for (const Pty& pty : ptys) ASSERT_TRUE(give_cooked_settings(pty.path));
  std::vector<std::unique_ptr<SerialLine>> ports(ptys.size());
  std::vector<std::string> errors(ptys.size());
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
  EXPECT_EQ(port->read(nullptr, 0, 0), 0);
  EXPECT_FALSE(port->gone());
  pty.master.reset();
  uint8_t buf[16];
  EXPECT_EQ(port->read(buf, sizeof buf, 1000), -1);
  EXPECT_TRUE(port->gone());
  EXPECT_NE(port->error().find(pty.path), std::string::npos) << port->error();
  const uint8_t b = '6';
  EXPECT_EQ(port->write(&b, 1, 1000), -1);
}

TEST(SerialPort, ComDevicesFollowTheEnvironment) {
  unsetenv("SETUP161_COM1");
  setenv("SETUP161_COM2", "", 1);
  EXPECT_EQ(com_device(1), "/dev/ttyS0");
  EXPECT_EQ(com_device(2), "/dev/ttyS1");
  setenv("SETUP161_COM1", "/dev/ttyUSB0", 1);
  setenv("SETUP161_COM2", "/dev/ttyUSB1", 1);
  EXPECT_EQ(com_device(1), "/dev/ttyUSB0");
  EXPECT_EQ(com_device(2), "/dev/ttyUSB1");
  unsetenv("SETUP161_COM1");
  unsetenv("SETUP161_COM2");
}

}  // namespace
