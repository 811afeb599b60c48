// The serial transfer and the download dialog against a keyboard simulated
// in-process on the headless clock: the transfer's rules and time bounds,
// then the dialog's screens, key handling and open failures.
#include "download/download.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "download/serial_transfer.h"
#include "image/records.h"
#include "kbsim/kbsim.h"
#include "support/test_support.h"

namespace {

// A line whose other end is the simulator's keyboard. Replies become
// readable at their time on the headless clock; a read that finds nothing
// lets the clock run for its wait.
class SimLine : public SerialLine {
 public:
  // With `echo_after_end_ms` above 0, a reply that starts with 'E' is queued a second time that
  // many ms after the first.
  SimLine(Headless& fe, SerialKeyboard& kb, std::string path, int echo_after_end_ms = 0)
      : fe_(fe), kb_(kb), path_(std::move(path)), echo_after_end_ms_(echo_after_end_ms) {}

  // Drops replies that are not due yet as well as those that are, since both wait in pending_.
  void discard_input() override { pending_.clear(); }

  // Feeds the keyboard byte by byte; a reply is queued as soon as a byte makes it answer. The
  // timeout is unused, because sending takes no simulated time. Returns 0 when all bytes were
  // taken and -1 once the line is gone.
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
      // A split_after of 0 leaves the reply in one piece. Otherwise the first split_after bytes
      // are due after delay_ms and the rest split_ms later, so the reader has to join two reads.
      const size_t cut = a.split_after ? a.split_after : a.reply.size();
      pending_.push_back({{a.reply.begin(), a.reply.begin() + static_cast<long>(cut)}, due});
      if (cut < a.reply.size()) {
        pending_.push_back({{a.reply.begin() + static_cast<long>(cut), a.reply.end()},
                            due + static_cast<uint64_t>(a.split_ms)});
      }
      // A keyboard that answers the end frame twice.
      if (echo_after_end_ms_ > 0 && a.reply[0] == 'E') {
        pending_.push_back({a.reply, due + static_cast<uint64_t>(echo_after_end_ms_)});
      }
    }
    return 0;
  }

  // Moves the clock only as far as needed: with a wait of 50 ms at 100 ms, a chunk due at 130 sets
  // the clock to 130 and is returned, while one due at 160 leaves the clock at 150 and gives 0.
  // Only the front chunk is looked at, so replies come in the order they were queued.
  int read(uint8_t* buf, size_t n, int timeout_ms) override {
    if (gone_) return -1;
    const uint64_t limit = fe_.now_ms() + static_cast<uint64_t>(timeout_ms);
    if (pending_.empty() || pending_.front().due > limit) {
      fe_.advance_ms(static_cast<uint64_t>(timeout_ms));
      return 0;
    }
    Chunk c = pending_.front();
    // The chunk leaves the queue whole, so `n` has to cover it.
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
  // A piece of a reply that one read returns, with the clock time in ms from which it can be read.
  struct Chunk {
    std::vector<uint8_t> bytes;
    uint64_t due;
  };
  Headless& fe_;
  SerialKeyboard& kb_;
  std::string path_;
  std::string error_;
  bool gone_ = false;
  int echo_after_end_ms_;
  std::deque<Chunk> pending_;
};

// The serial transfer on one simulated keyboard, with what the hooks saw.
struct TransferRun {
  // `kb` is built from the member `opt`, which is declared before it and therefore filled already.
  // The clock lambda holds `this`, so a run has to stay where it was built.
  explicit TransferRun(KbsimOptions o = {}) : opt(std::move(o)), kb(opt) {
    make_blank_image(*img);
    // The transfer measures its bounds on the simulated clock, so long waits cost no real time.
    session.now_ms = [this] { return fe.now_ms(); };
  }
  // Wraps the caller's hooks: opens are counted and unaccepted steps are kept in `told` before the
  // call is passed on to the hook the test gave, if it gave one.
  TransferResult run(TransferHooks hooks = {}) {
    // Copied out first, since the next statement replaces hooks.step_started and the wrapper still
    // has to call the old one.
    auto step_started = hooks.step_started;
    hooks.step_started = [this, step_started](const TransferStep& s) {
      if (s.phase == Phase::kOpen) ++opens;
      if (step_started) step_started(s);
    };
    auto not_accepted = hooks.not_accepted;
    hooks.not_accepted = [this, not_accepted](const StepAnswer& a) {
      told.push_back(a);
      if (not_accepted) not_accepted(a);
    };
    // Hands out a plain pointer; `line` keeps ownership, so the line lives on after the transfer
    // and can be used by a retry.
    const SerialOpen open = [this](std::string& error) -> SerialLine* {
      if (refuse > 0) {
        --refuse;
        error = "cannot open sim-com1: Device or resource busy";
        return nullptr;
      }
      // A line that still stands is used again. One that hung up is replaced by a new line to the
      // same keyboard, which keeps what it has received.
      if (!line || line->gone()) {
        line = std::make_unique<SimLine>(fe, kb, "sim-com1", echo_after_end_ms);
      }
      return line.get();
    };
    return serial_transfer(open, session, img->working, kRecords, hooks);
  }
  bool holds_image() const { return kb.model().received_image(img->working); }
  Headless fe;
  KbsimOptions opt;
  SerialKeyboard kb;
  std::unique_ptr<SetupImage> img = std::make_unique<SetupImage>();
  std::unique_ptr<SerialLine> line;
  SerialSession session;
  int refuse = 0;  // opens still to refuse
  int opens = 0;
  int echo_after_end_ms = 0;     // > 0: the end frame is answered twice
  std::vector<StepAnswer> told;  // the steps that were not accepted
};

TEST(SerialTransfer, WhatEndsATransferAndWhatDoesNot) {
  using Fault = std::vector<Position> KbsimOptions::*;
  const Fault error = &KbsimOptions::error_at, silent = &KbsimOptions::no_reply;
  struct Case {
    const char* what;
    Fault fault;
    Position at;
    bool done;
    const char* reply;             // the error reply without its ETX
    int received;                  // records the keyboard holds
    const char* unconfirmed = "";  // when done: what the outcome line names
  };
  const Case cases[] = {
      {"no reply to enter setup: the records go all the same", silent, {}, true, "", kRecords},
      {"error reply to enter setup", error, {}, false, "S00009", 0},
      {"error reply at a record", error, {Position::kRecord, 9}, false, "R00909", 10},
      {"no reply at a record", silent, {Position::kRecord, 42}, false, "", 43},
      // The serial download knows no leniency on the last records.
      {"error reply at the last but one", error, {Position::kRecord, 656}, false, "R65609", 657},
      {"error reply at the last", error, {Position::kRecord, 657}, false, "R65709", kRecords},
      {"a refused end frame changes nothing",
       error,
       {Position::kEnd},
       true,
       "E65809",
       kRecords,
       "refused the end frame"},
      {"nor does a silent one (its late reply was waited for)",
       silent,
       {Position::kEnd},
       true,
       "",
       kRecords,
       "did not answer the end frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KbsimOptions opt;
    opt.*c.fault = {c.at};
    TransferRun run(opt);
    const TransferResult r = run.run();
    EXPECT_EQ(r.done, c.done);
    const Phase phase = c.at.kind == Position::kSetup    ? Phase::kEnterSetup
                        : c.at.kind == Position::kRecord ? Phase::kRecord
                                                         : Phase::kEndFrame;
    const int record = c.at.kind == Position::kEnd ? kRecords : c.at.record;
    const Answer answer = *c.reply ? Answer::kErrorReply : Answer::kNoReply;
    const std::string reply = *c.reply ? c.reply + std::string(1, kETX) : "";
    // Told as it happens, and in the result when it ended the transfer or
    // was the end frame's answer.
    ASSERT_EQ(run.told.size(), 1u);
    std::vector<const StepAnswer*> seen = {&run.told[0]};
    if (!c.done) seen.push_back(&r.failure);
    if (phase == Phase::kEndFrame) seen.push_back(&r.end_frame);
    for (const StepAnswer* a : seen) {
      EXPECT_EQ(a->step.phase, phase);
      EXPECT_EQ(a->step.record, record);
      EXPECT_EQ(a->answer, answer);
      EXPECT_EQ(a->message, reply);
    }
    EXPECT_EQ(run.kb.model().records_received(), c.received);
    EXPECT_EQ(run.kb.model().ended(), c.done);
    if (c.done) {
      EXPECT_EQ(unconfirmed_steps(r), c.unconfirmed);
    }
  }
  TransferRun healthy;
  const TransferResult r = healthy.run();
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.end_frame.answer, Answer::kAccepted);
  EXPECT_EQ(unconfirmed_steps(r), "");
  EXPECT_TRUE(healthy.told.empty());
  EXPECT_TRUE(healthy.holds_image());
}

TEST(SerialTransfer, ASlowKeyboardsRepliesAreJudgedForTheirOwnFrames) {
  struct Case {
    const char* what;
    int setup_delay_ms;  // the enter-setup reply's lateness
    Answer answer;       // what ends the transfer
    TransferStep at;
    const char* message;
  };
  const Case cases[] = {
      // Waited for past the bound, so that record 657's refusal is its own.
      {"late", 1500, Answer::kErrorReply, {Phase::kRecord, 657}, "R65709\x03"},
      {"later than the late bound: the stray reply is seen at once",
       5000,
       Answer::kStrayReply,
       {Phase::kRecord, 1},
       "R00000\x03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KbsimOptions opt;
    opt.delay_at = {{Position::kSetup}};
    opt.delay_ms = c.setup_delay_ms;
    opt.error_at = {{Position::kRecord, 657}};
    TransferRun run(opt);
    const TransferResult r = run.run();
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.failure.answer, c.answer);
    EXPECT_EQ(r.failure.step.phase, c.at.phase);
    EXPECT_EQ(r.failure.step.record, c.at.record);
    EXPECT_EQ(r.failure.message, c.message);
    EXPECT_EQ(r.records, c.at.record);
  }
  // A reply after the end frame's: every frame was judged by another's
  // reply, which only the quiet after the last one shows. The quiet lasts
  // as long as another answer to the end frame could take, by the
  // keyboard's slowest answer of the transfer.
  struct Echo {
    const char* what;
    int slow_ms;  // > 0: record 5 is answered this late
    int echo_ms;  // the second answer to the end frame, after the first
    bool caught;
  };
  const Echo echoes[] = {
      {"a prompt keyboard, an echo within the end frame's line time", 0, 15, true},
      {"a prompt keyboard, an echo later than another answer could come", 0, 80, false},
      {"a keyboard that once took 50 ms: the quiet lasts for it", 50, 70, true},
      {"later than the bound, however slow the keyboard", 900, 200, false},
  };
  for (const Echo& e : echoes) {
    SCOPED_TRACE(e.what);
    KbsimOptions opt;
    if (e.slow_ms > 0) {
      opt.delay_at = {{Position::kRecord, 5}};
      opt.delay_ms = e.slow_ms;
    }
    TransferRun echoed(opt);
    echoed.echo_after_end_ms = e.echo_ms;
    const TransferResult r = echoed.run();
    EXPECT_EQ(r.done, !e.caught);
    EXPECT_EQ(r.records, kRecords);
    if (e.caught) {
      EXPECT_EQ(r.failure.answer, Answer::kStrayReply);
      EXPECT_EQ(r.failure.step.phase, Phase::kEndFrame);
      EXPECT_EQ(r.failure.reason,
                "sim-com1: a reply came that answers no frame (the keyboard is out of step)");
    }
  }
}

TEST(SerialTransfer, LineFailuresCarryTheDevicesReason) {
  TransferRun refused;
  // No retry hook is given, so the one refused open ends the transfer.
  refused.refuse = 1;
  TransferResult r = refused.run();
  EXPECT_FALSE(r.done);
  EXPECT_EQ(r.failure.step.phase, Phase::kOpen);
  EXPECT_EQ(r.failure.answer, Answer::kPortError);
  EXPECT_EQ(r.failure.reason, "cannot open sim-com1: Device or resource busy");
  EXPECT_FALSE(r.failure.gone) << "a port that does not open has not gone away";
  EXPECT_EQ(refused.told.size(), 1u);

  // A line that goes away fails the transfer wherever it happens, at the
  // end frame too.
  for (Position at : {Position{Position::kRecord, 20}, Position{Position::kEnd}}) {
    KbsimOptions opt;
    // SimLine reports the hangup from write(), at the byte that completes the frame, so the
    // failure belongs to that frame's own step.
    opt.hangup_at = {at};
    TransferRun hung(opt);
    r = hung.run();
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.failure.step.phase, at.kind == Position::kEnd ? Phase::kEndFrame : Phase::kRecord);
    EXPECT_EQ(r.failure.step.record, at.kind == Position::kEnd ? kRecords : 20);
    EXPECT_EQ(r.failure.answer, Answer::kPortError);
    EXPECT_EQ(r.failure.reason, "sim-com1: the line was hung up");
    EXPECT_TRUE(r.failure.gone);
    EXPECT_EQ(r.failure.device, "sim-com1");
  }
}

TEST(SerialTransfer, ARetryRepeatsAFailedEnterSetupStepAndRestartsAfterARecord) {
  struct Case {
    const char* what;
    KbsimOptions opt;
    int refuse;
    std::vector<std::string> events;
  };
  // The same position is passed again on the retry and must then be accepted, so these cases count
  // on a simulator fault that strikes once.
  KbsimOptions setup_error, record_error;
  setup_error.error_at = {{Position::kSetup}};
  record_error.error_at = {{Position::kRecord, 5}};
  const Case cases[] = {
      {"a port that cannot be opened", {}, 1, {"attempt", "open", "retry", "open", "setup"}},
      {"an error reply to enter setup",
       setup_error,
       0,
       {"attempt", "open", "setup", "retry", "open", "setup"}},
      // A retry never resumes: the records go again from record 0.
      {"an error reply at a record",
       record_error,
       0,
       {"attempt", "open", "setup", "retry", "attempt", "open", "setup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The keyboard is the same one before and after the retry, so holds_image() also shows that
    // the second pass replaced what the first had stored.
    TransferRun run(c.opt);
    run.refuse = c.refuse;
    std::vector<std::string> events;
    std::vector<int> records;
    TransferHooks hooks;
    hooks.attempt_started = [&] { events.push_back("attempt"); };
    hooks.step_started = [&](const TransferStep& s) {
      if (s.phase == Phase::kOpen) events.push_back("open");
      if (s.phase == Phase::kEnterSetup) events.push_back("setup");
      if (s.phase == Phase::kRecord) records.push_back(s.record);
    };
    // Agrees to every retry; the expected events hold a single "retry", so a second failure would
    // show up in the list.
    hooks.retry = [&](const StepAnswer&) {
      events.push_back("retry");
      return true;
    };
    EXPECT_TRUE(run.run(hooks).done);
    EXPECT_EQ(events, c.events);
    EXPECT_TRUE(run.holds_image());
    // An error at record 5 comes after six record steps, 0 to 5, and the restart adds all 658,
    // which makes 664. The step at index 664 - 658 = 6 must then be record 0 again. In the other
    // cases no record was sent before the retry, so that index is 0.
    const size_t sent = c.opt.error_at.empty() || c.opt.error_at[0].kind == Position::kSetup
                            ? kRecords
                            : kRecords + 6;
    ASSERT_EQ(records.size(), sent);
    EXPECT_EQ(records[sent - kRecords], 0);
  }
}

TEST(SerialTransfer, AStopEndsTheWaitItComesIn) {
  struct Case {
    const char* what;
    Position delayed;  // the keyboard answers this one late
    uint64_t stop_at_ms;
    bool done;
    TransferStep at;
  };
  // The stop at 300 ms falls within the 800 ms delay, so it finds the transfer waiting for just
  // that reply. This holds as long as the replies before it take less than 300 ms together, for
  // the end frame those of all 658 records.
  const Case cases[] = {
      {"at a record", {Position::kRecord, 3}, 300, false, {Phase::kRecord, 3}},
      // The end frame's answer changes nothing, not even a stop.
      {"at the end frame", {Position::kEnd}, 300, true, {Phase::kEndFrame, kRecords}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KbsimOptions opt;
    opt.delay_at = {c.delayed};
    opt.delay_ms = 800;
    TransferRun run(opt);
    // Turns true by the clock and stays true, so it does not matter at which poll it is first
    // seen.
    run.session.stop = [&] { return run.fe.now_ms() >= c.stop_at_ms; };
    const TransferResult r = run.run();
    EXPECT_EQ(r.done, c.done);
    // A stop at the end frame leaves the transfer done, so its answer is found in `end_frame` and
    // not in `failure`.
    const StepAnswer& a = c.done ? r.end_frame : r.failure;
    EXPECT_EQ(a.answer, Answer::kStopped);
    EXPECT_EQ(a.step.phase, c.at.phase);
    EXPECT_EQ(a.step.record, c.at.record);
    // The stop is looked at between reads, so it can be noticed up to one poll slice after it
    // came.
    EXPECT_LE(run.fe.now_ms(),
              c.stop_at_ms + static_cast<uint64_t>(run.session.bounds.poll_slice_ms));
  }
}

TEST(SerialTransfer, ReplyWaitIsBoundedFromTheEndOfSending) {
  KbsimOptions opt;
  opt.no_reply = {{Position::kRecord, 0}};
  TransferRun run(opt);
  uint64_t start = 0;
  TransferHooks hooks;
  // Overwritten at each step, so when not_accepted is called it holds the start of the step that
  // failed.
  hooks.step_started = [&](const TransferStep&) { start = run.fe.now_ms(); };
  uint64_t waited = 0;
  hooks.not_accepted = [&](const StepAnswer&) { waited = run.fe.now_ms() - start; };
  EXPECT_FALSE(run.run(hooks).done);
  const ExchangeBounds& b = run.session.bounds;
  EXPECT_GE(waited, static_cast<uint64_t>(b.reply_timeout_ms));
  // The last read may begin just before the bound and run for a whole slice; the 1 makes the
  // strict comparison include that case.
  EXPECT_LT(waited, static_cast<uint64_t>(b.reply_timeout_ms + b.poll_slice_ms + 1));

  // A late reply within the bound, and one split across reads, are accepted.
  KbsimOptions late;
  late.delay_at = {{Position::kRecord, 1}};
  // 50 ms short of the bound, so the reply is late but still has to be accepted.
  late.delay_ms = b.reply_timeout_ms - 50;
  late.split_at = {{Position::kRecord, 2}};
  TransferRun slow(late);
  EXPECT_TRUE(slow.run().done);
  EXPECT_TRUE(slow.told.empty());
}

// A download dialog whose COM ports lead to one simulated keyboard, which
// outlives the ports; the first `refuse` open attempts fail with a
// system-like reason.
struct SimRun {
  explicit SimRun(std::string_view keys, KbsimOptions o = {})
      : fe(keys), con(fe), opt(std::move(o)), kb(opt) {
    make_blank_image(*img);
    // The dialog looks the device path up at every open, so these names are what open_line gets
    // and what the messages show. The variables belong to the process and stay set for the tests
    // that follow.
    setenv("SETUP161_COM1", "sim-com1", 1);
    setenv("SETUP161_COM2", "sim-com2", 1);
    dl.open_line = [this](const std::string& path,
                          std::string& err) -> std::unique_ptr<SerialLine> {
      // Noted before the refusal, so `opened` counts failed tries as well.
      opened.push_back(path);
      if (refuse > 0) {
        --refuse;
        err = "cannot open " + path + ": Device or resource busy";
        return nullptr;
      }
      return std::make_unique<SimLine>(fe, kb, path);
    };
  }
  std::string screen() const { return screen_dump(con); }
  std::string text(int x, int y, int len) const { return text_at(con, x, y, len); }
  const KeyboardModel& model() const { return kb.model(); }

  Headless fe;
  Console con;
  KbsimOptions opt;
  SerialKeyboard kb;
  std::unique_ptr<SetupImage> img = std::make_unique<SetupImage>();
  ExitHooks hooks;
  DownloadState dl;
  std::vector<std::string> opened;
  int refuse = 0;
};

// Runs the download until it ends the program or waits for a key the script
// does not have; the screen stays for the test to look at.
enum class End { kReturned, kExited, kWaiting };
// Turns the three ways out of download() into a value: a return, the ExitProgram exception and the
// script running out of keys. `used` is written only on a return and `status` only on an exit;
// otherwise they keep what the caller put in.
End run_download(SimRun& run, DownloadPort port, int* status = nullptr,
                 std::optional<DownloadPort>* used = nullptr) {
  try {
    const auto u = download(run.con, run.hooks, *run.img, run.dl, "SHOP.MAP", port);
    if (used) *used = u;
    return End::kReturned;
  } catch (const ExitProgram& e) {
    if (status) *status = e.status;
    return End::kExited;
  } catch (const ScriptExhausted&) {
    return End::kWaiting;
  }
}

// Row 1 of the status window is screen row 23, hence rows 23 and 24. The lengths 20 and 32 are
// those of the two texts.
bool shows_error_prompt(const SimRun& run) {
  return run.text(3, 23, 20) == "communication error," &&
         run.text(3, 24, 32) == "type '1' to retry, '0' to cancel";
}

TEST(DownloadDialog, PortChoiceIgnoresOtherKeysAndEscOpensNothing) {
  SimRun run("3x9<F1><Esc>");
  // Starts as a port, so that the nullopt expected below can only come from the dialog.
  std::optional<DownloadPort> used = DownloadPort::kCom1;
  EXPECT_EQ(run_download(run, DownloadPort::kAsk, nullptr, &used), End::kReturned);
  EXPECT_EQ(used, std::nullopt);
  EXPECT_TRUE(run.opened.empty());
  // The hook that releases a port is added with an open, so without one there is nothing to run at
  // exit.
  EXPECT_TRUE(run.hooks.empty());
  EXPECT_EQ(run.fe.beep_count(), 0);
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
    // The script holds just the choice key, so the prompt after the refusal finds none and the run
    // ends as kWaiting.
    run.refuse = 1;
    EXPECT_EQ(run_download(run, DownloadPort::kAsk), End::kWaiting) << c.keys;
    EXPECT_EQ(run.text(39, 17, 1), std::string(1, c.keys[0]));
    EXPECT_EQ(run.opened, std::vector<std::string>{c.device});
    // Position 0 means that the reason starts in the first column of the bottom row.
    EXPECT_EQ(row_text(run.con, 25)
                  .find(std::string("cannot open ") + c.device + ": Device or resource busy"),
              0u);
    EXPECT_TRUE(shows_error_prompt(run)) << run.screen();
    // A device failure beeps once; an error reply from the keyboard, tested further down, does not
    // beep.
    EXPECT_EQ(run.fe.beep_count(), 1);
  }
}

TEST(DownloadDialog, ACompleteDownloadEndsTheProgramAndReleasesThePort) {
  SimRun run("0");
  // Changes the working image, which is what the download has to send, so the comparison below
  // covers this setting too.
  store_setting(*run.img, rec::kCountry, rec::kTypeCountry, 4);  // not saved
  int status = -1;
  EXPECT_EQ(run_download(run, DownloadPort::kAsk, &status), End::kExited);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run.opened, std::vector<std::string>{"sim-com1"});
  ASSERT_EQ(run.model().records_received(), kRecords);
  EXPECT_TRUE(run.model().ended());
  for (int r = 0; r < kRecords; ++r) {
    const uint8_t* s = run.img->working[r];
    // A slot is sent as its length byte and that many data bytes, so a slot with s[0] = 2 arrives
    // as 3 bytes.
    ASSERT_EQ(run.model().records()[r], std::vector<uint8_t>(s, s + s[0] + 1)) << r;
  }
  // The exit hooks have run by the time ExitProgram arrives here, and they closed the port.
  EXPECT_EQ(run.dl.com[0], nullptr);
}

TEST(DownloadDialog, APortThatCannotBeOpenedOffersRetryAndCancel) {
  struct Case {
    const char* keys;
    End end;
    size_t opens;
  };
  // In "x1" the prompt passes over 'x' and '1' opens again; the second open works and the download
  // runs to the end of the program. '0' gives up after the one open.
  for (const Case& c : {Case{"x1", End::kExited, 2}, Case{"0", End::kReturned, 1}}) {
    SimRun run(c.keys);
    run.refuse = 1;
    std::optional<DownloadPort> used = DownloadPort::kCom1;
    EXPECT_EQ(run_download(run, DownloadPort::kCom2, nullptr, &used), c.end)
        << c.keys << run.screen();
    EXPECT_EQ(run.opened.size(), c.opens);
    EXPECT_TRUE(run.fe.script_done());
    // Cancelling with no port open names no port, unlike a cancel after an open, which returns the
    // port in use.
    if (c.end == End::kReturned) {
      EXPECT_EQ(used, std::nullopt);
    }
  }
}

TEST(DownloadDialog, ThePromptAfterAnErrorReplyRestartsFromRecordZero) {
  KbsimOptions opt;
  opt.error_at = {{Position::kRecord, 9}};
  SimRun shown("", opt);
  EXPECT_EQ(run_download(shown, DownloadPort::kCom1), End::kWaiting);
  EXPECT_TRUE(shows_error_prompt(shown)) << shown.screen();
  EXPECT_EQ(shown.model().records_received(), 10);  // stored, yet refused
  EXPECT_EQ(shown.fe.beep_count(), 0);

  // The key has to come after the prompt is up: one that was ready from the start would stop the
  // transfer while a reply is awaited, and the error at record 9 would not be reached.
  SimRun retry("<Wait100>1", opt);
  int status = -1;
  EXPECT_EQ(run_download(retry, DownloadPort::kCom1, &status), End::kExited);
  EXPECT_EQ(status, 0);
  // A record count beyond 658 would mean the retry resumed instead.
  EXPECT_EQ(retry.model().records_received(), kRecords);
}

TEST(DownloadDialog, AKeyDuringAWaitEndsItAtOnceAndAnswersThePrompt) {
  // '0' pressed while record 3 is awaited cancels without another key; the
  // port stays open for a later download.
  KbsimOptions opt;
  opt.delay_at = {{Position::kRecord, 3}};
  opt.delay_ms = 800;
  SimRun run("<Wait300>0", opt);
  std::optional<DownloadPort> used;
  EXPECT_EQ(run_download(run, DownloadPort::kCom1, nullptr, &used), End::kReturned);
  EXPECT_EQ(used, DownloadPort::kCom1);
  // The key comes at 300 ms and is seen within one poll slice, long before the delayed reply is
  // due.
  EXPECT_LT(run.fe.now_ms(), 300u + static_cast<uint64_t>(run.dl.serial.bounds.poll_slice_ms) + 1);
  EXPECT_TRUE(run.fe.script_done());
  // Records 0 to 3: the keyboard had stored record 3 and only its answer was outstanding.
  EXPECT_EQ(run.model().records_received(), 4);
  EXPECT_NE(run.dl.com[0], nullptr);
  // One hook for the one open; it stays in place because the port does.
  EXPECT_EQ(run.hooks.size(), 1u);
  // A later download takes the open port again instead of opening a second.
  run.fe.keys("<Esc>");
  EXPECT_EQ(run_download(run, DownloadPort::kAsk), End::kReturned);
  // With no keys in the script nothing can interrupt this download, and a prompt would end it as
  // kWaiting instead of kExited.
  run.fe.keys("");
  int status = -1;
  EXPECT_EQ(run_download(run, DownloadPort::kCom1, &status), End::kExited);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run.opened.size(), 1u);
}

TEST(DownloadDialog, ALostLineIsReportedAndReopenedOnRetry) {
  // The bottom row names where the line went, as the status window counts.
  const struct {
    // Counted from 0, while the row counts from 1: position 20 is shown as record 21.
    Position at;
    const char* row;
  } cases[] = {
      {{Position::kRecord, 20},
       "sim-com1: the device went away at record 21 (the line was hung up)"},
      {{Position::kSetup}, "sim-com1: the device went away before record 1 (the line was hung up)"},
      {{Position::kEnd}, "sim-com1: the device went away at the end frame (the line was hung up)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    KbsimOptions lost;
    lost.hangup_at = {c.at};
    SimRun shown("", lost);
    EXPECT_EQ(run_download(shown, DownloadPort::kCom1), End::kWaiting);
    EXPECT_TRUE(shows_error_prompt(shown)) << shown.screen();
    // rfind from position 0 tests that the row begins with the text, whatever follows it.
    EXPECT_EQ(row_text(shown.con, 25).rfind(c.row, 0), 0u) << row_text(shown.con, 25);
    EXPECT_EQ(shown.dl.com[0], nullptr) << "the lost port is let go before the prompt";
  }

  KbsimOptions opt;
  opt.hangup_at = {{Position::kRecord, 20}};
  // The wait keeps '1' back until the line is lost and the prompt stands, so that it answers the
  // prompt.
  SimRun retry("<Wait500>1", opt);
  int status = -1;
  EXPECT_EQ(run_download(retry, DownloadPort::kCom1, &status), End::kExited);
  EXPECT_EQ(status, 0);
  // The lost port was let go, so the retry had to open it a second time.
  EXPECT_EQ(retry.opened.size(), 2u);
}

}  // namespace
