// A kitty-protocol session replayed through a pseudo-terminal, against the
// same keys as raw scan codes: both must give the same key numbers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "image/records.h"
#include "keycodes/capture.h"
#include "keycodes/entry.h"
#include "platform/scan_linux.h"
#include "support/captured_key_text.h"
#include "support/kitty_pty.h"
#include "support/scan_scripted.h"
#include "support/test_support.h"

namespace {

class KittyOnPty : public ScanSourceFactory {
 public:
  explicit KittyOnPty(int slave) : port_{slave, slave, nullptr, nullptr} {}
  std::unique_ptr<ScanSource> open() override {
    auto s = std::make_unique<Deadline>(make_kitty_source(port_, &known_));
    started_ = s->start();
    return s;
  }
  bool started_ = false;
  int known_ = -1;

 private:
  TtyPort port_;
};

class TerminalOnPty : public ScanSourceFactory {
 public:
  explicit TerminalOnPty(int slave) : port_{slave, slave, nullptr, nullptr} {}
  std::unique_ptr<ScanSource> open() override {
    auto s = std::make_unique<Deadline>(make_terminal_source(port_));
    s->start();
    return s;
  }

 private:
  TtyPort port_;
};

std::vector<std::string> key_numbers(TestRun& run, size_t n) {
  std::vector<std::string> out;
  CaptureState& capture = run.session->capture;
  start_capture(run.con, capture);
  try {
    while (out.size() < n) {
      out.push_back(captured_key_text(read_captured_key(run.con, capture, run.img(), 3)));
    }
  } catch (const ScriptExhausted&) {
  }
  stop_capture(capture);
  return out;
}

TEST(CaptureReplay, KittySessionGivesTheKeyNumbersOfRawScanCodes) {
  const std::string session =
      "\x1b[57441u\x1b[97:65;2u\x1b[97:65;2:3u\x1b[57441;2:3u"            // Shift+a
      "\x1b[57448u\x1b[57448;5:3u"                                        // right Ctrl alone
      "\x1b[57414u\x1b[57414;1:3u"                                        // keypad Enter
      "\x1b[57361u\x1b[57361;1:3u"                                        // Print Screen
      "\x1b[57362u\x1b[57362;1:3u"                                        // Pause
      "\x1b[57358u\x1b[57358;65:3u"                                       // Caps Lock
      "\x1b[57360u\x1b[57360;129:3u"                                      // Num Lock: code mode
      "\x1b[57405;129u\x1b[57405;129:3u\x1b[57404;129u\x1b[57404;129:3u"  // keypad 6, 5
      "\x1b[13;129u\x1b[13;129:3u"                                        // Enter
      "\x1b[57360;129u\x1b[57360;1:3u"                                    // Num Lock: direct mode
      "\x1b[27u\x1b[27;1:3u";                                             // Esc
  const std::vector<std::string> expected = {"key 44", "key 31", "key 111",   "key 109", "key 77",
                                             "key 79", "key 64", "number 65", "cancel"};

  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const int master = pty.master, slave = pty.slave;

  std::vector<std::string> replayed;
  std::string seen;
  KittyOnPty factory(slave);
  {
    FakeKittyTerminal term(master, session);
    TestRun run;
    run.session->capture.factory = &factory;
    replayed = key_numbers(run, expected.size());
    seen = term.seen();
  }
  EXPECT_TRUE(factory.started_);
  EXPECT_EQ(factory.known_, 1);
  EXPECT_EQ(replayed, expected);
  // The protocol was switched on, and off again before the end.
  size_t push = seen.find("\x1b[>15u");
  size_t pop = seen.find("\x1b[<u");
  EXPECT_NE(push, std::string::npos);
  EXPECT_NE(pop, std::string::npos);
  EXPECT_LT(push, pop);

  ScanScript script;
  script.add({0x2A, 0x1E, 0x9E, 0xAA, 0xE0, 0x1D, 0xE0, 0x9D, 0xE0, 0x1C, 0xE0, 0x9C});
  script.add({0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA, 0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
  script.add({0x3A, 0xBA, 0x45, 0xC5, 0x4D, 0xCD, 0x4C, 0xCC, 0x1C, 0x9C, 0x45, 0xC5, 0x01, 0x81});
  ScriptedScanFactory raw(script);
  TestRun run;
  run.session->capture.factory = &raw;
  EXPECT_EQ(key_numbers(run, expected.size()), expected);
}

TEST(CaptureReplay, OrdinaryTerminalSessionStoresWhatWasTyped) {
  // A German operator in an ordinary terminal types z, Z, ö, ß and -
  // (UTF-8), Ctrl+C, Alt+x, Shift+Home and Enter; the list sends exactly
  // that on a German PC.
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  TestRun run("<Enter>");  // the confirmation reads the console
  make_blank_image(run.img());
  store_setting(run.img(), rec::kCountry, rec::kTypeCountry, 2);
  TerminalOnPty factory(pty.slave);
  CaptureState& capture = run.session->capture;
  capture.factory = &factory;
  // The source takes the terminal into raw mode first, so that the bytes
  // arrive as they are.
  start_capture(run.con, capture);
  EXPECT_EQ(std::string(capture.source->name()), "terminal");
  const std::string typed = "zZ\xc3\xb6\xc3\x9f-\x03\x1bx\x1b[1;2H\r";
  ASSERT_EQ(write(pty.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ASSERT_EQ(enter_key_codes(run.entry(), 20), Choice::kDone);
  const EntryState& e = run.session->entry;
  EXPECT_EQ(std::vector<uint8_t>(e.edit_code_list, e.edit_code_list + e.edit_code_count),
            (std::vector<uint8_t>{22, 44, 22, 44, 40, 12, 55, 30, 48, 30, 58, 47, 58, 44, 82, 44}));
  EXPECT_FALSE(capture.source);
  EXPECT_EQ(run.text(1, 23, 52), "New contents :zZÖß-{<CTRL>c}{<ALT>x}{<SHFT><Pos1>}  ");
}

TEST(CaptureReplay, TerminalWithoutTheProtocolIsNotTakenForKitty) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const int master = pty.master, slave = pty.slave;
  int known = -1;
  TtyPort port{slave, slave, nullptr, nullptr};
  // Only the attributes query gets an answer, as from an ordinary terminal.
  std::thread answer([master] {
    pollfd p = {master, POLLIN, 0};
    if (::poll(&p, 1, 2000) > 0) {
      char buf[64];
      ssize_t n = read(master, buf, sizeof buf);
      (void)n;
      ssize_t w = write(master, "\x1b[?62;22c", 9);
      (void)w;
    }
  });
  auto s = make_kitty_source(port, &known);
  EXPECT_FALSE(s->start());
  answer.join();
  EXPECT_EQ(known, 0);
  // Once known, the terminal is not asked again.
  EXPECT_FALSE(make_kitty_source(port, &known)->start());
}

}  // namespace
