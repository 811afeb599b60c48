// Taking the keyboard and giving it back on a fake sysfs tree: a directory
// standing for /sys/bus/serio/devices whose drvctl files are plain files, so
// that every driver name written to them stays visible in order.
#include "platform/ps2_port.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/serial.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// serio0 (atkbd) and serio1 (psmouse); the serio_raw device of a port is
// there from the start (the kernel would make it at the binding), and its
// node in the fake /dev leads to a pseudo-terminal.
struct FakeSerio {
  FakeSerio() {
    std::string err;
    pty = open_pty_master(slave, err);
    EXPECT_NE(pty, nullptr) << err;
    // The drivers sit beside the devices: root + "/../drivers/atkbd" is
    // .../sys/bus/serio/drivers/atkbd.
    fs::create_directories(root + "/../drivers/atkbd");
    fs::create_directories(root + "/../drivers/psmouse");
    fs::create_directories(dev);
    add_port("serio0", "atkbd");
    add_port("serio1", "psmouse");
  }
  void add_port(const std::string& port, const std::string& driver) {
    const std::string p = root + "/" + port;
    // substr(5) cuts off "serio", so "serio1" gives misc/serio_raw1; a port name shorter than five
    // characters would throw.
    fs::create_directories(p + "/misc/serio_raw" + port.substr(5));
    // This link alone ties a port to its driver. A write to the plain drvctl file does not change
    // it, so it goes on naming the first driver.
    fs::create_symlink(root + "/../drivers/" + driver, p + "/driver");
    // Starts out empty. Names written later run together without a separator: serio_raw, then
    // atkbd, reads as "serio_rawatkbd".
    std::ofstream(p + "/drvctl").flush();
    fs::create_symlink(slave, dev + "/serio_raw" + port.substr(5));
  }
  std::string writes(const std::string& port = "serio0") const {
    // A missing file reads the same as an empty one.
    std::ifstream in(root + "/" + port + "/drvctl");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Waits (bounded) until the writes are `want`, then a little longer to
  // see that nothing follows.
  std::string settled_writes(const std::string& want, const std::string& port = "serio0") const {
    // At most 200 waits of 10 ms, about two seconds; polling is needed because the write may come
    // from another process.
    for (int i = 0; i < 200 && writes(port) != want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A second restore would show up here as "serio_rawatkbdatkbd".
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return writes(port);
  }
  Ps2PortConfig cfg(const std::string& kbd = "serio0") const {
    Ps2PortConfig c;
    c.sysfs_root = root;
    c.dev_dir = dev;
    c.kbd = kbd;
    // Keeps the case without a device short; the error text expected there contains this 200.
    c.device_wait_ms = 200;
    return c;
  }

  // Members are initialized in this order, before the constructor body runs: root and dev read
  // dir, so dir must stay above them.
  ScratchDir dir;
  std::string root = dir.path() + "/sys/bus/serio/devices";
  std::string dev = dir.path() + "/dev";
  std::string slave;
  std::unique_ptr<SerialLine> pty;
};

TEST(KeyboardConnector, TakingBindsSerioRawAndGivingBackTheDriverBefore) {
  struct Case {
    const char* port;
    const char* writes;
  };
  // Two ports with different drivers show that the name written back is the port's own, not a
  // fixed atkbd.
  for (const Case& c : {Case{"serio0", "serio_rawatkbd"}, Case{"serio1", "serio_rawpsmouse"}}) {
    FakeSerio t;
    std::string err;
    {
      std::unique_ptr<Ps2Link> link = take_keyboard(t.cfg(c.port), err);
      ASSERT_NE(link, nullptr) << err;
      EXPECT_EQ(t.writes(c.port), "serio_raw");
      EXPECT_EQ(link->path(), t.dev + "/serio_raw" + std::string(c.port).substr(5));
      // The device carries bytes both ways.
      EXPECT_EQ(link->write(0x88, 100), 0);
      uint8_t b = 0;
      EXPECT_EQ(t.pty->read(&b, 1, 1000), 1);
      EXPECT_EQ(b, 0x88);
      const uint8_t answer[] = {0xFA, 0x1E};
      EXPECT_EQ(t.pty->write(answer, 2, 100), 0);
      uint8_t got[2]{};
      int n = 0;
      // A read may return only part of the answer, so up to ten reads of 100 ms fill got from
      // where the last one stopped.
      for (int i = 0; i < 10 && n < 2; ++i) n += link->read(got + n, 2 - n, 100);
      EXPECT_EQ(n, 2);
      EXPECT_EQ(got[1], 0x1E);
    }
    // link went out of scope at the brace above; its destruction alone has to give the keyboard
    // back.
    EXPECT_EQ(t.settled_writes(c.writes, c.port), c.writes);
  }
}

TEST(KeyboardConnector, AnyNumberOfPortsCanBeTakenAtOnce) {
  // More than one block of the binding table, held together, then given
  // back in an order of their own: each port gets its own driver back.
  FakeSerio t;
  constexpr int kPorts = 20;
  for (int i = 2; i < kPorts; ++i) t.add_port("serio" + std::to_string(i), "atkbd");
  std::vector<std::unique_ptr<Ps2Link>> links;
  for (int i = 0; i < kPorts; ++i) {
    std::string err;
    links.push_back(take_keyboard(t.cfg("serio" + std::to_string(i)), err));
    ASSERT_NE(links.back(), nullptr) << i << ": " << err;
  }
  for (int i = 0; i < kPorts; i += 2) links[static_cast<size_t>(i)].reset();
  // A freed binding is used again.
  std::string err;
  links[0] = take_keyboard(t.cfg("serio0"), err);
  ASSERT_NE(links[0], nullptr) << err;
  links.clear();
  for (int i = 0; i < kPorts; ++i) {
    const std::string port = "serio" + std::to_string(i);
    const std::string driver = i == 1 ? "psmouse" : "atkbd";
    const std::string want =
        i == 0 ? "serio_raw" + driver + "serio_raw" + driver : "serio_raw" + driver;
    EXPECT_EQ(t.settled_writes(want, port), want) << port;
  }
}

TEST(KeyboardConnector, AKeyboardThatCannotBeTakenIsLeftWithItsDriver) {
  struct Case {
    const char* what;
    void (*spoil)(FakeSerio&);
    const char* kbd;
    const char* writes;
    std::string error;  // the start of the one line
  };
  // The cases whose port can be bound but yields no usable device expect serio_raw and then atkbd:
  // the failed attempt undoes its own binding.
  const Case cases[] = {
      {"no serio bus", [](FakeSerio& t) { fs::remove_all(t.root); }, "serio0", "",
       "no PS/2 keyboard controller ("},
      {"no such port", [](FakeSerio&) {}, "serio7", "", "no serio port serio7 in "},
      {"not a port name", [](FakeSerio&) {}, "../serio0", "",
       "SETUP161_KBD=../serio0 is neither a serio port"},
      {"no device made", [](FakeSerio& t) { fs::remove_all(t.root + "/serio0/misc"); }, "serio0",
       "serio_rawatkbd", "serio_raw made no device for serio0 within 200 ms"},
      {"no device node", [](FakeSerio& t) { fs::remove(t.dev + "/serio_raw0"); }, "serio0",
       "serio_rawatkbd", "cannot open "},
      {"node is no device",
       [](FakeSerio& t) {
         // The link has to go first: opening it for writing would follow it to the pseudo-terminal
         // instead of creating a plain file.
         fs::remove(t.dev + "/serio_raw0");
         std::ofstream(t.dev + "/serio_raw0").flush();
       },
       "serio0", "serio_rawatkbd", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSerio t;
    c.spoil(t);
    std::string err;
    EXPECT_EQ(take_keyboard(t.cfg(c.kbd), err), nullptr);
    // Position 0 means that the message starts with the expected text; more detail may follow it.
    EXPECT_EQ(err.find(c.error), 0u) << err;
    EXPECT_EQ(err.find('\n'), std::string::npos);
    // The first case removes the whole tree, which leaves no drvctl to look at.
    if (fs::exists(t.root)) {
      EXPECT_EQ(t.settled_writes(c.writes), c.writes);
    }
  }
}

TEST(KeyboardConnector, ADeviceNamedDirectlyIsOnlyOpened) {
  FakeSerio t;
  std::string err;
  {
    auto link = take_keyboard(t.cfg(t.slave), err);
    ASSERT_NE(link, nullptr) << err;
    EXPECT_EQ(link->path(), t.slave);
  }
  EXPECT_EQ(t.writes(), "");
  // The leading '/' makes this a device path, but it leads to a regular file and must be refused.
  const std::string plain = t.root + "/serio0/drvctl";
  EXPECT_EQ(take_keyboard(t.cfg(plain), err), nullptr);
  EXPECT_EQ(err, plain + " is not a character device");
}

TEST(KeyboardConnector, TheBindingIsRestoredHoweverTheProgramEnds) {
  struct Case {
    const char* what;
    void (*end)();
  };
  const Case cases[] = {
      {"SIGTERM", [] { raise(SIGTERM); }},
      {"SIGINT", [] { raise(SIGINT); }},
      {"SIGHUP", [] { raise(SIGHUP); }},
      {"crash", [] { raise(SIGSEGV); }},
      {"exit without giving back", [] { std::exit(0); }},
      // Neither handler nor atexit run: the guard rebinds.
      {"SIGKILL", [] { raise(SIGKILL); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made before the fork, so the parent still holds the tree when the child has died.
    FakeSerio t;
    const Ps2PortConfig cfg = t.cfg();
    const pid_t pid = fork();
    if (pid == 0) {
      std::string err;
      // Static because std::exit destroys statics but not locals; a death by signal destroys
      // neither.
      static std::unique_ptr<Ps2Link> link;
      link = take_keyboard(cfg, err);
      // _exit runs no destructors and no atexit functions. Code 3 reports that the keyboard was
      // not taken, 4 that the ending returned.
      if (!link) _exit(3);
      c.end();
      _exit(4);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    // Death by a signal and exit code 0 both pass; the child's 3 and 4 fail.
    EXPECT_FALSE(WIFEXITED(st) && WEXITSTATUS(st) > 0) << WEXITSTATUS(st);
    // The guard may write after the child has been reaped, hence the wait. Whichever ways of
    // restoring ran, atkbd must appear once.
    EXPECT_EQ(t.settled_writes("serio_rawatkbd"), "serio_rawatkbd");
  }
}

}  // namespace
