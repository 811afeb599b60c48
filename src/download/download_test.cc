// The download dialog against a keyboard simulated in-process on the
// headless clock: screens, key handling, open failures and the time bounds.
#include "download/download.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "download/serial_driver.h"
#include "image/records.h"
#include "kbsim/kbsim.h"
#include "support/test_support.h"

namespace {

// A line whose other end is the simulator's keyboard. Replies become
// readable at their time on the headless clock; a read that finds nothing
// lets the clock run for its wait.
class SimLine : public SerialLine {
 public:
  SimLine(Headless& fe, SerialKeyboard& kb, std::string path)
      : fe_(fe), kb_(kb), path_(std::move(path)) {}

  void discard_input() override { pending_.clear(); }

  int write(const uint8_t* data, size_t n, int) override {
    if (gone_) return -1;
    for (size_t i = 0; i < n; ++i) {
      KbAction a;
      if (!kb_.feed(data[i], a)) continue;
      if (a.hangup) {
        gone_ = true;
        error_ = path_ + ": the line was hung up";
        return -1;
      }
      if (a.reply.empty()) continue;
      const uint64_t due = fe_.now_ms() + static_cast<uint64_t>(a.delay_ms);
      const size_t cut = a.split_after ? a.split_after : a.reply.size();
      pending_.push_back({{a.reply.begin(), a.reply.begin() + static_cast<long>(cut)}, due});
      if (cut < a.reply.size()) {
        pending_.push_back({{a.reply.begin() + static_cast<long>(cut), a.reply.end()},
                            due + static_cast<uint64_t>(a.split_ms)});
      }
    }
    return 0;
  }

  int read(uint8_t* buf, size_t n, int timeout_ms) override {
    if (gone_) return -1;
    const uint64_t limit = fe_.now_ms() + static_cast<uint64_t>(timeout_ms);
    if (pending_.empty() || pending_.front().due > limit) {
      fe_.advance_ms(static_cast<uint64_t>(timeout_ms));
      return 0;
    }
    Chunk c = pending_.front();
    pending_.pop_front();
    if (c.due > fe_.now_ms()) fe_.advance_ms(c.due - fe_.now_ms());
    const size_t k = std::min(n, c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.begin() + static_cast<long>(k), buf);
    return static_cast<int>(k);
  }

  const std::string& error() const override { return error_; }
  const std::string& path() const override { return path_; }
  bool gone() const override { return gone_; }

 private:
  struct Chunk {
    std::vector<uint8_t> bytes;
    uint64_t due;
  };
  Headless& fe_;
  SerialKeyboard& kb_;
  std::string path_;
  std::string error_;
  bool gone_ = false;
  std::deque<Chunk> pending_;
};

// A run whose COM ports lead to one simulated keyboard, which outlives the
// ports; the first `refuse` open attempts fail with a system-like reason.
struct SimRun : TestRun {
  explicit SimRun(std::string_view keys, KbsimOptions o = {})
      : TestRun(keys), opt(std::move(o)), kb(opt) {
    make_blank_image(img());
    std::snprintf(ctx->shell.filename1, sizeof ctx->shell.filename1, "SHOP.MAP");
    setenv("SETUP161_COM1", "sim-com1", 1);
    setenv("SETUP161_COM2", "sim-com2", 1);
    ctx->dl.open_line = [this](const std::string& path,
                               std::string& err) -> std::unique_ptr<SerialLine> {
      opened.push_back(path);
      if (refuse > 0) {
        --refuse;
        err = "cannot open " + path + ": Device or resource busy";
        return nullptr;
      }
      return std::make_unique<SimLine>(fe, kb, path);
    };
  }
  KbsimOptions opt;
  SerialKeyboard kb;
  std::vector<std::string> opened;
  int refuse = 0;
  const KeyboardModel& model() const { return kb.model(); }
};

// Runs the download until it ends the program or waits for a key the script
// does not have; the screen stays for the test to look at.
enum class End { kReturned, kExited, kWaiting };
End run_download(SimRun& run, uint8_t portnum, int* status = nullptr) {
  try {
    download(*run.ctx, portnum);
    return End::kReturned;
  } catch (const ExitProgram& e) {
    if (status) *status = e.status;
    return End::kExited;
  } catch (const ScriptExhausted&) {
    return End::kWaiting;
  }
}

bool shows_error_prompt(const SimRun& run) {
  return run.text(3, 23, 20) == "communication error," &&
         run.text(3, 24, 32) == "type '1' to retry, '0' to cancel";
}

TEST(DownloadDialog, PortChoiceIgnoresOtherKeysAndEscOpensNothing) {
  SimRun run("3x9<F1><Esc>");
  EXPECT_EQ(download(*run.ctx, 0), 27);
  EXPECT_TRUE(run.opened.empty());
  EXPECT_TRUE(run.ctx->exit_hooks.empty());
  EXPECT_EQ(run.fe.beep_count(), 0);
  EXPECT_EQ(run.ctx->shell.port_232, 0);
  // The picture in its window, with the file name and the cursor at the choice.
  EXPECT_EQ(run.text(10, 5, 1), "┌");
  EXPECT_EQ(run.text(68, 19, 1), "┘");
  EXPECT_EQ(run.text(23, 7, 32), "Download setup file to keyboard.");
  EXPECT_EQ(run.text(18, 15, 44), "1,2,3,4 -- any  5 -- on  6 -- off  7,8 -- on");
  EXPECT_EQ(run.text(15, 18, 50), "(0=COM1, 1=COM2, 2=Keyboard Interface, Esc=Cancel)");
  EXPECT_EQ(run.text(29, 9, 15), "File : SHOP.MAP");
  EXPECT_EQ(run.con.screen_x(), 39);
  EXPECT_EQ(run.con.screen_y(), 17);
}

TEST(DownloadDialog, ChoiceKeysEchoAndOpenTheirPort) {
  struct Case {
    const char* keys;
    const char* device;
  };
  for (const Case& c : {Case{"0", "sim-com1"}, Case{"1", "sim-com2"}}) {
    // A refused open stops at the prompt with the choice still on screen.
    SimRun run(c.keys);
    run.refuse = 1;
    EXPECT_EQ(run_download(run, 0), End::kWaiting) << c.keys;
    EXPECT_EQ(run.text(39, 17, 1), std::string(1, c.keys[0]));
    EXPECT_EQ(run.opened, std::vector<std::string>{c.device});
    EXPECT_EQ(row_text(run.con, 25)
                  .find(std::string("cannot open ") + c.device + ": Device or resource busy"),
              0u);
    EXPECT_TRUE(shows_error_prompt(run)) << run.screen();
    EXPECT_EQ(run.fe.beep_count(), 1);
  }
}

TEST(DownloadDialog, ACompleteDownloadEndsTheProgramAndReleasesThePort) {
  SimRun run("0");
  store_setting(run.img(), rec::kCountry, rec::kTypeCountry, 4);  // not saved
  int status = -1;
  EXPECT_EQ(run_download(run, 0, &status), End::kExited);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run.ctx->shell.port_232, 1);
  ASSERT_EQ(run.model().records_received(), kRecords);
  EXPECT_TRUE(run.model().ended());
  for (int r = 0; r < kRecords; ++r) {
    const uint8_t* s = run.img().working[r];
    ASSERT_EQ(run.model().records()[r], std::vector<uint8_t>(s, s + s[0] + 1)) << r;
  }
  EXPECT_EQ(run.ctx->dl.com[0], nullptr);
}

TEST(DownloadDialog, APortThatCannotBeOpenedOffersRetryAndCancel) {
  struct Case {
    const char* keys;
    End end;
    size_t opens;
  };
  for (const Case& c : {Case{"x1", End::kExited, 2}, Case{"0", End::kReturned, 1}}) {
    SimRun run(c.keys);
    run.refuse = 1;
    EXPECT_EQ(run_download(run, 2), c.end) << c.keys << run.screen();
    EXPECT_EQ(run.opened.size(), c.opens);
    EXPECT_TRUE(run.fe.script_done());
  }
}

TEST(DownloadDialog, ThePromptAfterAnErrorReplyRestartsFromRecordZero) {
  KbsimOptions opt;
  opt.error_at = {{Position::kRecord, 9}};
  SimRun shown("", opt);
  EXPECT_EQ(run_download(shown, 1), End::kWaiting);
  EXPECT_TRUE(shows_error_prompt(shown)) << shown.screen();
  EXPECT_EQ(shown.model().records_received(), 10);  // stored, yet refused
  EXPECT_EQ(shown.fe.beep_count(), 0);

  SimRun retry("<Wait100>1", opt);
  int status = -1;
  EXPECT_EQ(run_download(retry, 1, &status), End::kExited);
  EXPECT_EQ(status, 0);
  // A record count beyond 658 would mean the retry resumed instead.
  EXPECT_EQ(retry.model().records_received(), kRecords);
}

TEST(DownloadDialog, ReplyWaitIsBoundedFromTheEndOfSending) {
  KbsimOptions opt;
  opt.no_reply = {{Position::kRecord, 0}};
  SimRun run("", opt);
  ASSERT_EQ(set_com1(*run.ctx), 0);
  DownloadState& dl = run.ctx->dl;
  EXPECT_EQ(enter_setup(*run.ctx, 1), 0);
  const uint64_t start = run.fe.now_ms();
  EXPECT_EQ(send_combuf(*run.ctx, "6000"), 1);
  const uint64_t waited = run.fe.now_ms() - start;
  EXPECT_GE(waited, static_cast<uint64_t>(dl.reply_timeout_ms));
  EXPECT_LT(waited, static_cast<uint64_t>(dl.reply_timeout_ms + dl.poll_slice_ms + 1));

  // A late reply within the bound, and one split across reads, are accepted.
  opt.delay_at = {{Position::kRecord, 1}};
  opt.delay_ms = dl.reply_timeout_ms - 50;
  opt.split_at = {{Position::kRecord, 2}};
  SimRun late("", opt);
  ASSERT_EQ(set_com1(*late.ctx), 0);
  EXPECT_EQ(enter_setup(*late.ctx, 1), 0);
  EXPECT_EQ(send_combuf(*late.ctx, "6000"), 1);
  EXPECT_EQ(send_combuf(*late.ctx, "6000"), 0) << late.ctx->dl.rx_buf;
  EXPECT_EQ(send_combuf(*late.ctx, "6000"), 0) << late.ctx->dl.rx_buf;
}

TEST(DownloadDialog, AKeyEndsTheWaitAtOnceAndStaysUnread) {
  KbsimOptions opt;
  opt.delay_at = {{Position::kRecord, 0}};
  opt.delay_ms = 800;
  SimRun run("<Wait200>q", opt);
  ASSERT_EQ(set_com1(*run.ctx), 0);
  EXPECT_EQ(enter_setup(*run.ctx, 1), 0);
  EXPECT_EQ(send_combuf(*run.ctx, "6000"), -1);
  EXPECT_LT(run.fe.now_ms(), 200u + static_cast<uint64_t>(run.ctx->dl.poll_slice_ms) + 1);
  EXPECT_EQ(run.con.getch(), 'q');
}

TEST(DownloadDialog, AKeyDuringAWaitAnswersThePrompt) {
  // '0' pressed while record 3 is awaited cancels without another key; the
  // port stays open for a later download.
  KbsimOptions opt;
  opt.delay_at = {{Position::kRecord, 3}};
  opt.delay_ms = 800;
  SimRun run("<Wait300>0", opt);
  EXPECT_EQ(run_download(run, 1), End::kReturned);
  EXPECT_TRUE(run.fe.script_done());
  EXPECT_EQ(run.model().records_received(), 4);
  EXPECT_NE(run.ctx->dl.com[0], nullptr);
  EXPECT_EQ(run.ctx->exit_hooks.size(), 1u);
  // A later download takes the open port again instead of opening a second.
  run.fe.keys("<Esc>");
  EXPECT_EQ(run_download(run, 0), End::kReturned);
  run.fe.keys("");
  int status = -1;
  EXPECT_EQ(run_download(run, 1, &status), End::kExited);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run.opened.size(), 1u);
}

TEST(DownloadDialog, NoReplyToEnterSetupIsNoError) {
  KbsimOptions opt;
  opt.no_reply = {{Position::kSetup, 0}};
  SimRun run("", opt);
  int status = -1;
  EXPECT_EQ(run_download(run, 1, &status), End::kExited);
  EXPECT_EQ(status, 0);
}

TEST(DownloadDialog, ALostLineIsReportedAndReopenedOnRetry) {
  KbsimOptions opt;
  opt.hangup_at = {{Position::kRecord, 20}};
  SimRun shown("", opt);
  EXPECT_EQ(run_download(shown, 1), End::kWaiting);
  EXPECT_TRUE(shows_error_prompt(shown)) << shown.screen();
  EXPECT_EQ(row_text(shown.con, 25).find("sim-com1: the line was hung up"), 0u);

  SimRun retry("<Wait500>1", opt);
  int status = -1;
  EXPECT_EQ(run_download(retry, 1, &status), End::kExited);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(retry.opened.size(), 2u);
}

}  // namespace
