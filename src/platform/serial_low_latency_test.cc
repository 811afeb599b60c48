// The low-latency flag of a serial driver, asked for while the download
// holds the port and given back on every way out. Pseudo-terminals have no
// serial driver, so this binary's ioctl stands in for one on the line a
// test names and passes every other call on.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/emergency.h"
#include "platform/serial.h"
#include "support/child_run.h"

namespace {

// Shared with forked children, so that what the guard process does is seen.
struct FakeDriver {
  dev_t line = 0;  // the device the stand-in answers for; 0: none
  bool refuse_set = false;
  int flags = 0;
  int sets = 0;           // accepted TIOCSSERIAL calls
  int other_changes = 0;  // TIOCSSERIAL calls that changed more than the flag
  serial_struct other{};  // the rest of the driver's settings
};

FakeDriver* fake() {
  static FakeDriver* d = [] {
    void* p = mmap(nullptr, sizeof(FakeDriver), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                   -1, 0);
    return p == MAP_FAILED ? nullptr : new (p) FakeDriver;
  }();
  return d;
}

bool is_fake_line(int fd) {
  struct stat st {};
  return fake() && fake()->line != 0 && fstat(fd, &st) == 0 && st.st_rdev == fake()->line;
}

using IoctlFn = int (*)(int, unsigned long, ...);

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if ((request == TIOCGSERIAL || request == TIOCSSERIAL) && is_fake_line(fd)) {
    FakeDriver& d = *fake();
    auto* ss = static_cast<serial_struct*>(arg);
    if (request == TIOCGSERIAL) {
      *ss = d.other;
      ss->flags = d.flags;
      return 0;
    }
    if (d.refuse_set) {
      errno = EPERM;
      return -1;
    }
    serial_struct rest = *ss;
    rest.flags = d.other.flags;
    if (memcmp(&rest, &d.other, sizeof rest) != 0) ++d.other_changes;
    d.flags = ss->flags;
    ++d.sets;
    return 0;
  }
  static const auto next = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
  return next(fd, request, arg);
}

namespace {

constexpr int kUserFlag = ASYNC_SPD_HI;  // a setting of the operator's that must stay

struct Line {
  Line() {
    master = open_pty_master(path, error);
    EXPECT_NE(master, nullptr) << error;
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    *fake() = FakeDriver{};
    fake()->line = st.st_rdev;
    fake()->other.baud_base = 115200;
    fake()->other.xmit_fifo_size = 16;
  }
  ~Line() { fake()->line = 0; }
  std::string path, error;
  std::unique_ptr<SerialLine> master;
};

TEST(SerialLowLatency, AskedWhileOpenAndGivenBackOnClose) {
  ASSERT_NE(fake(), nullptr);
  struct Case {
    const char* what;
    int flags_before;
    bool refuse;
    int flags_open, flags_after, sets;
  };
  const Case cases[] = {
      {"off before", kUserFlag, false, kUserFlag | ASYNC_LOW_LATENCY, kUserFlag, 2},
      {"already on stays on", ASYNC_LOW_LATENCY, false, ASYNC_LOW_LATENCY, ASYNC_LOW_LATENCY, 0},
      {"driver refuses: used as it is", 0, true, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Line line;
    fake()->flags = c.flags_before;
    fake()->refuse_set = c.refuse;
    std::string err;
    {
      auto port = open_serial_port(line.path, err);
      ASSERT_NE(port, nullptr) << err;
      EXPECT_EQ(fake()->flags, c.flags_open);
    }
    EXPECT_EQ(fake()->flags, c.flags_after);
    EXPECT_EQ(fake()->sets, c.sets);
    EXPECT_EQ(fake()->other_changes, 0);
  }
}

TEST(SerialLowLatency, GivenBackInAnEmergencyAndByTheGuard) {
  ASSERT_NE(fake(), nullptr);
  {
    Line line;
    std::string err;
    auto port = open_serial_port(line.path, err);
    ASSERT_NE(port, nullptr) << err;
    ASSERT_EQ(fake()->flags, ASYNC_LOW_LATENCY);
    run_emergency_restores();
    EXPECT_EQ(fake()->flags, 0);
  }
  // Killed while it holds the port: the guard turns the flag off.
  Line line;
  // The child keeps the port (never closed) until it is killed.
  ASSERT_TRUE(killed_while_holding([&] {
    std::string err;
    SerialLine* port = open_serial_port(line.path, err).release();
    return port && fake()->flags == ASYNC_LOW_LATENCY;
  }));
  for (int i = 0; i < 200 && fake()->flags != 0; ++i) usleep(10000);
  EXPECT_EQ(fake()->flags, 0);
}

}  // namespace
