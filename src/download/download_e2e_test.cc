// The download against the kbsim program over a pseudo-terminal, on the
// real clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "download/download.h"
#include "image/records.h"
#include "image/setup_file.h"
#include "support/held_pty.h"
#include "support/kbsim_child.h"
#include "support/test_support.h"

namespace {

// A headless front end on the real clock that watches the progress count
// and the status lines. Scripted keys reach only reads that wait (the
// prompts); a key test sees the `trigger` key once the progress shows
// `trigger_at`, standing for a key pressed during that record's wait (only
// the reply waits test for keys).
class Watched : public Headless {
 public:
  explicit Watched(std::string_view keys) : Headless(keys) { use_real_clock(true); }
  void present(const Console& con) override {
    Headless::present(con);
    std::string row = text_at(con, 3, 24, 5);
    int n = std::atoi(row.c_str());
    if (n > 0 && (progress.empty() || progress.back() != n)) progress.push_back(n);
    std::string status = text_at(con, 3, 23, 20);
    if (status == "download successful!") saw_success = true;
    if (status == "communication error,") {
      if (!in_prompt) ++prompts;
      in_prompt = true;
    } else {
      in_prompt = false;
    }
    bottom = row_text(con, 25);
  }
  int read_key(bool wait) override {
    if (wait && at_prompt) {
      // Once, before the first key the program waits for.
      auto f = std::move(at_prompt);
      at_prompt = nullptr;
      f();
    }
    if (wait) return Headless::read_key(true);
    if (trigger && !progress.empty() && progress.back() == trigger_at) {
      int k = trigger;
      trigger = 0;
      return k;
    }
    return -1;
  }
  std::vector<int> progress;
  bool saw_success = false;
  int prompts = 0;
  bool in_prompt = false;
  std::string bottom;
  int trigger = 0;
  int trigger_at = 0;
  std::function<void()> at_prompt;
};

struct LineRun {
  explicit LineRun(std::string_view keys) : fe(keys), con(fe) {
    int record = 0;
    size_t used = 0;
    EXPECT_EQ(parse_setup_records(read_file(factory_file_path()), img->working, record, used),
              SetupParse::kOk);
  }
  // -1: download returned; else the exit status it ended the program with.
  int download_on(DownloadPort port) {
    try {
      download(con, hooks, *img, dl, "DEFAULT.MAP", port);
      return -1;
    } catch (const ExitProgram& e) {
      return e.status;
    }
  }
  Watched fe;
  Console con;
  std::unique_ptr<SetupImage> img = std::make_unique<SetupImage>();
  ExitHooks hooks;
  DownloadState dl;
};

// The progress counts from 1 up to `last` in steps of one.
bool counts_up(const std::vector<int>& p, size_t from, size_t to, int last) {
  if (to <= from || p[to - 1] != last) return false;
  for (size_t i = from; i < to; ++i) {
    if (p[i] != static_cast<int>(i - from) + 1) return false;
  }
  return true;
}

class DownloadOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kbsim_path().c_str(), X_OK), 0) << "build kbsim first";
    setenv("SETUP161_COM1", "/nonexistent/com1", 1);
    setenv("SETUP161_COM2", "/nonexistent/com2", 1);
  }
  ScratchDir dir;
};

TEST_F(DownloadOverPty, TheKeyboardReceivesTheWorkingImageByteForByte) {
  LineRun run("");
  // Unsaved edits go too: the working image is what is sent.
  store_setting(*run.img, rec::kCountry, rec::kTypeCountry, 2);
  const uint8_t member[] = {0x42};
  const uint8_t codes[] = {30, 31, 32};
  store_key_record(*run.img, rec::key_record(1, 0x42), 1, member, 3, codes);
  ASSERT_EQ(run.img->modified, 1);
  const std::vector<uint8_t> want = image_bytes(*run.img);
  write_file("want.map", want);

  Kbsim kb({"--out", "got.map", "--expect", "want.map"});
  ASSERT_FALSE(kb.device().empty());
  setenv("SETUP161_COM1", kb.device().c_str(), 1);
  EXPECT_EQ(run.download_on(DownloadPort::kCom1), 0);
  EXPECT_TRUE(run.fe.saw_success);
  EXPECT_TRUE(counts_up(run.fe.progress, 0, run.fe.progress.size(), kRecords));
  EXPECT_EQ(kb.wait(5000), 0) << kb.output();
  EXPECT_EQ(read_file("got.map"), want);
}

TEST_F(DownloadOverPty, AFailedRecordLeadsToThePromptAndOneRestartsFromRecordZero) {
  struct Case {
    const char* what;
    std::vector<std::string> fault;
    int trigger;  // a key pressed while record 100 is awaited
    const char* keys;
  };
  const Case cases[] = {
      {"error reply", {"--error-at", "100"}, 0, "x1"},
      {"no reply", {"--no-reply", "100"}, 0, "1"},
      {"damaged check character", {"--garble-at", "100"}, 0, "1"},
      {"key during the wait", {}, '1', ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("want.map", read_file(factory_file_path()));
    std::vector<std::string> args = {"--out", "got.map", "--expect", "want.map"};
    args.insert(args.end(), c.fault.begin(), c.fault.end());
    Kbsim kb(args);
    setenv("SETUP161_COM1", kb.device().c_str(), 1);
    LineRun run(c.keys);
    run.fe.trigger = c.trigger;
    run.fe.trigger_at = 101;
    EXPECT_EQ(run.download_on(DownloadPort::kCom1), 0);
    // A key that ends a wait answers the prompt at once, before it is shown.
    EXPECT_EQ(run.fe.prompts, c.trigger ? 0 : 1);
    EXPECT_TRUE(run.fe.script_done());
    // Progress 1..101, then again from 1 to the end.
    const auto& p = run.fe.progress;
    ASSERT_GT(p.size(), 101u);
    EXPECT_TRUE(counts_up(p, 0, 101, 101));
    EXPECT_TRUE(counts_up(p, 101, p.size(), kRecords));
    EXPECT_EQ(kb.wait(5000), 0) << kb.output();
  }
}

TEST_F(DownloadOverPty, ZeroAtThePromptCancels) {
  struct Case {
    const char* what;
    std::vector<std::string> fault;
    int trigger;
    const char* keys;
    const char* bottom;  // the device's own failure, when there is one
  };
  const Case cases[] = {
      {"error reply", {"--error-at", "100"}, 0, "0", ""},
      {"key '0' during the wait", {}, '0', "", ""},
      {"line hung up",
       {"--hangup-at", "100"},
       0,
       "0",
       ": the device went away at record 101 (the line was hung up)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--out", "got.map"};
    args.insert(args.end(), c.fault.begin(), c.fault.end());
    Kbsim kb(args);
    setenv("SETUP161_COM1", kb.device().c_str(), 1);
    {
      LineRun run(c.keys);
      run.fe.trigger = c.trigger;
      run.fe.trigger_at = 101;
      EXPECT_EQ(run.download_on(DownloadPort::kCom1), -1);
      EXPECT_EQ(run.fe.prompts, c.trigger ? 0 : 1);
      EXPECT_TRUE(run.fe.script_done());
      EXPECT_EQ(run.fe.progress.back(), 101);
      if (*c.bottom) {
        EXPECT_EQ(run.fe.bottom.find(kb.device() + c.bottom), 0u) << run.fe.bottom;
      }
    }
    // The keyboard saw no end frame; it leaves once the port is let go.
    EXPECT_EQ(kb.wait(5000), 1);
  }
}

// COM1 named by a link, as /dev/serial/by-id names an adapter: the keyboard
// hangs up at record 101 and its device goes; while the prompt is up the
// link comes back to a fresh keyboard, which '1' loads.
TEST_F(DownloadOverPty, ALineThatWentAwayIsNamedAndOneLoadsTheKeyboardThatCameBack) {
  write_file("want.map", read_file(factory_file_path()));
  const std::string link = "com1";  // in the scratch directory, short enough for the row
  Kbsim first({"--out", "first.map", "--hangup-at", "100"});
  ASSERT_EQ(symlink(first.device().c_str(), link.c_str()), 0);
  setenv("SETUP161_COM1", link.c_str(), 1);
  std::unique_ptr<Kbsim> second;
  LineRun run("1");
  std::string row;
  run.fe.at_prompt = [&] {
    row = run.fe.bottom;
    ASSERT_EQ(first.wait(5000), 1) << first.output();
    ASSERT_EQ(unlink(link.c_str()), 0);
    second = std::make_unique<Kbsim>(
        std::vector<std::string>{"--out", "second.map", "--expect", "want.map"});
    ASSERT_EQ(symlink(second->device().c_str(), link.c_str()), 0);
  };
  EXPECT_EQ(run.download_on(DownloadPort::kCom1), 0);
  EXPECT_EQ(row.rfind(link + ": the device went away at record 101 (the line was hung up)", 0), 0u)
      << row;
  EXPECT_EQ(run.fe.prompts, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->wait(5000), 0) << second->output();
  EXPECT_EQ(read_file("second.map"), read_file("want.map"));
}

TEST_F(DownloadOverPty, AFailedEndFrameStillEndsInSuccess) {
  write_file("want.map", read_file(factory_file_path()));
  Kbsim kb({"--out", "got.map", "--expect", "want.map", "--error-at", "end"});
  setenv("SETUP161_COM1", kb.device().c_str(), 1);
  LineRun run("");
  EXPECT_EQ(run.download_on(DownloadPort::kCom1), 0);
  EXPECT_TRUE(run.fe.saw_success);
  EXPECT_EQ(run.fe.prompts, 0);
  EXPECT_EQ(kb.wait(5000), 0) << kb.output();
}

TEST_F(DownloadOverPty, AKeyboardSlowerThanTheWaitHasEveryRefusalSeen) {
  // The enter-setup reply comes half a second after the wait: it is still
  // its own, and record 657's refusal is record 657's. The line is paced,
  // so that a late reply and the next one do not arrive as one.
  Kbsim kb({"--out", "got.map", "--baud", "38400", "--delay-at", "setup", "--delay-ms", "1500",
            "--error-at", "657"});
  setenv("SETUP161_COM1", kb.device().c_str(), 1);
  {
    LineRun run("0");
    EXPECT_EQ(run.download_on(DownloadPort::kCom1), -1);
    EXPECT_FALSE(run.fe.saw_success);
    EXPECT_EQ(run.fe.prompts, 1);
    EXPECT_EQ(run.fe.progress.back(), kRecords);
    EXPECT_TRUE(run.fe.script_done());
  }
  // The port let go: the keyboard saw no end frame.
  EXPECT_EQ(kb.wait(5000), 1) << kb.output();
}

TEST_F(DownloadOverPty, APortHeldByAnotherProgramKeepsItsExclusiveUseAndLock) {
  HeldPty held;
  ASSERT_TRUE(held.held);
  setenv("SETUP161_COM1", held.path.c_str(), 1);
  LineRun run("0");
  EXPECT_EQ(run.download_on(DownloadPort::kCom1), -1);
  EXPECT_EQ(run.fe.bottom.find(held.path + " is in use by another program"), 0u) << run.fe.bottom;
  EXPECT_TRUE(held.exclusive());
  EXPECT_TRUE(held.locked());
}

TEST_F(DownloadOverPty, PortTwoFromTheCommandLineOpensComTwoWithoutAKey) {
  write_file("want.map", read_file(factory_file_path()));
  Kbsim kb({"--out", "got.map", "--expect", "want.map"});
  setenv("SETUP161_COM2", kb.device().c_str(), 1);
  LineRun run("");  // a key read would run out of script
  EXPECT_EQ(run.download_on(DownloadPort::kCom2), 0);
  EXPECT_EQ(kb.wait(5000), 0) << kb.output();
}

}  // namespace
