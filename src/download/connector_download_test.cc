// The keyboard-connector download against keyboards answering on the
// headless clock: scripted answers for single bytes and frames, the
// transfer's rules on the simulator's keyboard, and the dialog's screens.
#include "download/connector_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "download/connector_transfer.h"
#include "download/download.h"
#include "download/frame.h"
#include "image/records.h"
#include "kbsim/kbsim.h"
#include "support/test_support.h"
#include "ui/exit.h"

namespace {

// One byte of a scripted answer. The time counts from the write of the byte that is answered, not
// from the answer before it: {1, 0xFA}, {2, 0x1E} arrive 1 ms and 2 ms after the write.
struct Timed {
  int at_ms;  // after the byte was written
  uint8_t b;
};
using Answerer = std::function<std::vector<Timed>(uint8_t c)>;

// What the fake keyboards saw.
struct Log {
  std::vector<uint8_t> sent;
  // Counts successful opens, while given_back counts destroyed links. A test that finds the two
  // equal has shown that no path left the keyboard taken.
  int taken = 0;
  int given_back = 0;
  int refuse = 0;  // opens still to refuse
  bool fail_write = false;
  // Lives in the log rather than in the link, so a keyboard that went away stays away for a link
  // opened later in the same run.
  bool gone = false;              // reads fail from now on
  bool vanish_after_etx = false;  // gone once the ETX's answer has been read
};

// A link whose time is the headless clock: write() schedules the scripted answers, read() moves
// the clock to them. It holds references into its KbdRun, so it must be destroyed before the run's
// log, which its destructor still counts in.
class FakeKbd : public Ps2Link {
 public:
  FakeKbd(Headless& fe, Answerer& answer, Log& log) : fe_(fe), answer_(answer), log_(log) {}
  ~FakeKbd() override { ++log_.given_back; }

  // A failing write neither logs the byte nor schedules an answer, so log.sent holds just what the
  // keyboard really got.
  int write(uint8_t c, int) override {
    if (log_.fail_write) {
      error_ = path_ + ": Input/output error";
      return -1;
    }
    log_.sent.push_back(c);
    // This only arms the loss. The device goes away in read(), once the queue is empty, so that
    // the ETX's own answer can still be fetched.
    if (c == kETX && log_.vanish_after_etx) etx_ = true;
    for (const Timed& t : answer_(c)) {
      // Stored as an absolute time, since answers to several bytes can be in the queue together.
      pending_.push_back({fe_.now_ms() + static_cast<uint64_t>(t.at_ms), t.b});
    }
    // read() looks at the front alone, so the queue must be in order of time. A late answer to an
    // earlier byte may fall behind a quick answer to a newer one; the stable sort keeps bytes due
    // in the same millisecond in the order they were scheduled.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Due& a, const Due& b) { return a.due < b.due; });
    return 0;
  }

  // Hands over at most one byte per call, whatever the buffer's size: 1 with a byte, 0 after a
  // timeout, -1 with error() set once the device is gone. Nothing sleeps; waiting is done by
  // advancing the headless clock.
  int read(uint8_t* buf, size_t, int timeout_ms) override {
    if (etx_ && pending_.empty()) log_.gone = true;
    if (log_.gone) {
      error_ = path_ + ": the keyboard connector went away";
      return -1;
    }
    const uint64_t limit = fe_.now_ms() + static_cast<uint64_t>(timeout_ms);
    // A byte due exactly at the limit still counts as in time. On a timeout the clock moves by the
    // whole timeout, so the caller's own deadline comes nearer with each empty read.
    if (pending_.empty() || pending_.front().due > limit) {
      fe_.advance_ms(static_cast<uint64_t>(timeout_ms));
      return 0;
    }
    const Due d = pending_.front();
    pending_.pop_front();
    // A byte that is already overdue is delivered without moving the clock. The times are
    // unsigned, so without the test the subtraction would wrap to a huge advance.
    if (d.due > fe_.now_ms()) fe_.advance_ms(d.due - fe_.now_ms());
    buf[0] = d.b;
    return 1;
  }

  const std::string& error() const override { return error_; }
  const std::string& path() const override { return path_; }

 private:
  struct Due {
    uint64_t due;
    uint8_t b;
  };
  Headless& fe_;
  Answerer& answer_;
  Log& log_;
  std::string path_ = "fake-kbd";
  std::string error_;
  std::deque<Due> pending_;
  bool etx_ = false;
};

// Notes what the operator saw whenever a key is awaited, and whether the
// keyboard was still taken then (it never may be).
class Watching : public Headless {
 public:
  using Headless::Headless;
  // The rows are copied before the key is fetched, so they show the screen the operator answers.
  // Polls that do not wait are not noted, nor is anything before KbdRun has set both pointers.
  int read_key(bool wait) override {
    if (wait && con && port) {
      if (port->link) ++keys_while_taken;
      rows_at_key.push_back(row_text(*con, 24));
      bottom_at_key.push_back(row_text(*con, 25));
    }
    return Headless::read_key(wait);
  }
  // Keeps error messages that are replaced before a key is read. Each present() with such a row
  // adds an entry, so one message can appear several times in the list.
  void present(const Console& c) override {
    Headless::present(c);
    const std::string r = row_text(c, 24);
    if (r.find("error code") != std::string::npos) messages.push_back(r);
  }
  const Console* con = nullptr;
  const ConnectorPort* port = nullptr;
  int keys_while_taken = 0;
  std::vector<std::string> rows_at_key, bottom_at_key, messages;
};

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The headless console, the download state and a connector port whose open() makes FakeKbd links.
// The port's functions capture `this`, so a run must stay where it was built.
struct KbdRun {
  KbdRun(std::string_view keys, Answerer a) : answer(std::move(a)), fe(keys), con(fe) {
    make_blank_image(*img);
    port().open = [this](const Ps2PortConfig&, std::string& err) -> std::unique_ptr<Ps2Link> {
      // Counts down, so refuse = 1 fails the first open and lets the retry succeed.
      if (log.refuse > 0) {
        --log.refuse;
        err = "no serio port serio0 in /sys/bus/serio/devices (see SETUP161_KBD)";
        return nullptr;
      }
      ++log.taken;
      return std::make_unique<FakeKbd>(fe, answer, log);
    };
    // Set ahead of the dialog, which fills in a clock only where there is none. The port's
    // deadlines and the fake's due times must run on the same clock.
    port().now_ms = [this] { return fe.now_ms(); };
    fe.con = &con;
    fe.port = &port();
  }
  ConnectorPort& port() { return dl.connector; }
  std::string row(int y) const { return trimmed(row_text(con, y)); }

  // Declared first and so destroyed last: a link still held by `dl` counts itself here when the
  // run ends.
  Log log;
  Answerer answer;
  Watching fe;
  Console con;
  std::unique_ptr<SetupImage> img = std::make_unique<SetupImage>();
  ExitHooks hooks;
  DownloadState dl;
};

// A keyboard that answers every byte with `pre` then `ok`, and a frame's ETX
// also with `verdict`, each a millisecond apart.
Answerer answering(uint8_t ok, uint8_t verdict, std::vector<Timed> pre = {{1, 0xFA}}) {
  // With the default `pre`, answering(0x1E, 0x29) gives an ordinary byte 0xFA at 1 ms and 0x1E at
  // 2 ms, and the ETX also 0x29 at 3 ms. With an empty `pre` the answer itself comes at 1 ms.
  return [=](uint8_t c) {
    std::vector<Timed> a = pre;
    const int t = a.empty() ? 0 : a.back().at_ms;
    a.push_back({t + 1, ok});
    if (c == kETX) a.push_back({t + 2, verdict});
    return a;
  };
}

TEST(ConnectorExchange, AnswersAreJudgedByTheByteTable) {
  struct Case {
    std::vector<Timed> answer;
    Answer result;
    const char* message;
  };
  std::vector<Case> cases;
  for (uint8_t ok : {0x1C, 0x1E, 0x55, 0x0D, 0x88, 0xFF}) {
    cases.push_back({{{1, 0xFA}, {2, ok}}, Answer::kAccepted, ""});
    cases.push_back({{{2, ok}}, Answer::kAccepted, ""});  // the acknowledge is no must
  }
  // The message ends in the offending byte as two hex digits, and its code 1 marks a byte's
  // answer; a frame's verdict has code 2.
  cases.push_back({{{1, 0xFE}}, Answer::kErrorReply, "\n\r ---- error code 1 --- fe"});
  cases.push_back({{{1, 0xFA}, {2, 0xAB}}, Answer::kErrorReply, "\n\r ---- error code 1 --- ab"});
  // The verdict bytes are no byte answers.
  cases.push_back({{{1, 0xFA}, {2, 0x0E}}, Answer::kErrorReply, "\n\r ---- error code 1 --- 0e"});
  cases.push_back({{{1, 0xFA}, {2, 0x29}}, Answer::kErrorReply, "\n\r ---- error code 1 --- 29"});
  // An acknowledge restarts the wait; without one the bound holds.
  cases.push_back({{{90, 0xFA}, {180, 0xFA}, {270, 0x1E}}, Answer::kAccepted, ""});
  // One step too late in both forms: 101 ms after the write here, and in the next case 191 ms,
  // which is 101 ms after the acknowledge at 90 that restarted the wait.
  cases.push_back({{{101, 0x1E}}, Answer::kNoReply, ""});
  cases.push_back({{{90, 0xFA}, {191, 0x1E}}, Answer::kNoReply, ""});
  cases.push_back({{}, Answer::kNoReply, ""});
  for (const Case& c : cases) {
    KbdRun run("", [&](uint8_t) { return c.answer; });
    // Starts with a text, so that an accepted or missing answer has to clear it and not merely
    // leave it alone.
    std::string message = "old";
    EXPECT_EQ(connector_send_byte(run.port(), 0x41, message), c.result) << c.message;
    EXPECT_EQ(message, c.message);
    // Exactly one byte went out, so neither an error nor silence makes the exchange send it again.
    EXPECT_EQ(run.log.sent, std::vector<uint8_t>{0x41});
    EXPECT_EQ(run.port().error, "");
  }
}

TEST(ConnectorExchange, AnAcknowledgeOnlyKeyboardCannotHoldTheWaitForever) {
  std::vector<Timed> stream;
  // An acknowledge every 50 ms falls inside each restarted wait, so the wait for one answer never
  // runs out by itself and only the bound on the total can end the exchange.
  for (int t = 50; t < 60000; t += 50) stream.push_back({t, 0xFA});
  KbdRun run("", [&](uint8_t c) { return c == kETX ? stream : std::vector<Timed>{}; });
  ConnectorPort& port = run.port();
  const uint64_t start = run.fe.now_ms();
  std::string message;
  EXPECT_EQ(connector_send_byte(port, kETX, message), Answer::kNoReply);
  const uint64_t waited = run.fe.now_ms() - start;
  EXPECT_GE(waited, static_cast<uint64_t>(port.answer_total_ms));
  // The total may be overrun by less than one answer wait.
  EXPECT_LT(waited, static_cast<uint64_t>(port.answer_total_ms + port.answer_timeout_ms));
}

TEST(ConnectorExchange, ADeviceFailureIsTheSystemErrorWithTheDevicesReason) {
  KbdRun run("", answering(0x1E, 0x29));
  run.log.fail_write = true;
  std::string message;
  EXPECT_EQ(connector_send_byte(run.port(), 0x36, message), Answer::kPortError);
  // The message names the step that failed; the device's own reason stays apart in port.error,
  // from where the dialog shows it on the bottom row.
  EXPECT_EQ(message, "\n\r ---- system error 1 --");
  EXPECT_EQ(run.port().error, "fake-kbd: Input/output error");
  // A keyboard that cannot be taken sends nothing and says why.
  KbdRun refused("", answering(0x1E, 0x29));
  refused.log.refuse = 1;
  EXPECT_EQ(connector_send_byte(refused.port(), 0x36, message), Answer::kPortError);
  // The variable still held the system error from the first half, so a refused open clears it. The
  // cause is in port.error alone.
  EXPECT_EQ(message, "");
  EXPECT_EQ(refused.port().error,
            "no serio port serio0 in /sys/bus/serio/devices (see SETUP161_KBD)");
  EXPECT_TRUE(refused.log.sent.empty());
}

TEST(ConnectorExchange, TheFrameGoesByteByByteAndTheVerdictIsJudgedByTheFrameTable) {
  struct Case {
    uint8_t verdict;
    Answer result;
    const char* message;
    bool given_back;
  };
  // The two tables differ: 0x0E and 0x29 are good verdicts but were errors as byte answers, while
  // 0x1E, a good byte answer, is an error as a verdict.
  std::vector<Case> cases;
  for (uint8_t ok : {0x0E, 0x29, 0x55, 0x0D, 0x88, 0xFF}) {
    cases.push_back({ok, Answer::kAccepted, "", false});
  }
  cases.push_back({0x33, Answer::kErrorReply, "\n\r ---- error code 2 --- 33", true});
  cases.push_back({0xAB, Answer::kErrorReply, "\n\r ---- error code 2 --- ab", true});
  cases.push_back({0x1E, Answer::kErrorReply, "\n\r ---- error code 2 --- 1e", true});
  for (const Case& c : cases) {
    KbdRun run("", answering(0x1E, c.verdict));
    std::string message;
    EXPECT_EQ(connector_send_frame(run.port(), text_frame("6000"), message), c.result) << c.message;
    // The four characters of the text, two check characters, then ETX: seven writes, each answered
    // before the next.
    const std::vector<uint8_t> frame = {'6', '0', '0', '0', '6', '0', kETX};
    EXPECT_EQ(run.log.sent, frame);
    EXPECT_EQ(message, c.message);
    // A bad verdict gives the keyboard back inside the frame's exchange, while an accepted frame
    // keeps it for the next one. Whoever goes on after a bad verdict has to take the keyboard
    // again.
    EXPECT_EQ(run.port().link == nullptr, c.given_back);
  }
}

TEST(ConnectorExchange, VerdictWaitIsBoundedAndRestartedByAnAcknowledge) {
  struct Case {
    std::vector<Timed> after_etx;  // besides the ETX's own 0xFA and answer
    Answer result;
  };
  // The ETX's own answer comes at 2 ms and the verdict wait follows it. 0x29 at 1999 is 1997 ms
  // into that wait and counts; at 2003 it is 2001 ms in and is lost. An acknowledge at 1900 starts
  // the wait anew, so 3800 is only 1900 ms after it.
  const Case cases[] = {
      {{{1900, 0xFA}, {3800, 0x29}}, Answer::kAccepted},
      {{{1999, 0x29}}, Answer::kAccepted},
      {{{2003, 0x29}}, Answer::kNoReply},
      {{}, Answer::kNoReply},
  };
  for (const Case& c : cases) {
    KbdRun run("", [&](uint8_t b) {
      std::vector<Timed> a = {{1, 0xFA}, {2, 0x1E}};
      if (b == kETX) a.insert(a.end(), c.after_etx.begin(), c.after_etx.end());
      return a;
    });
    std::string message;
    EXPECT_EQ(connector_send_frame(run.port(), text_frame("6000"), message), c.result);
    EXPECT_EQ(message, "");  // no verdict is a failure without a message
  }
}

TEST(ConnectorExchange, AFailedByteEndsTheFrameAtOnce) {
  int n = 0;
  KbdRun run("", [&](uint8_t) {
    // The counter makes the third byte of the frame the refused one, so exactly three of the
    // frame's bytes may be in the log afterwards.
    return ++n == 3 ? std::vector<Timed>{{1, 0xFE}} : std::vector<Timed>{{1, 0xFA}, {2, 0x1E}};
  });
  std::string message;
  EXPECT_EQ(connector_send_frame(run.port(), text_frame("60021879"), message), Answer::kErrorReply);
  EXPECT_EQ(run.log.sent.size(), 3u);
  EXPECT_EQ(message, "\n\r ---- error code 1 --- fe");
  EXPECT_NE(run.port().link, nullptr);  // the transfer gives it back
}

TEST(ConnectorExchange, ALostDeviceDuringTheVerdictIsSystemErrorTwo) {
  KbdRun run("", [](uint8_t) { return std::vector<Timed>{{1, 0xFA}, {2, 0x1E}}; });
  // The read after the ETX's answer fails, which is the one waiting for the verdict. That is why
  // the message has number 2 and not the number 1 of a failed byte.
  run.log.vanish_after_etx = true;
  std::string message;
  EXPECT_EQ(connector_send_frame(run.port(), text_frame("6000"), message), Answer::kPortError);
  EXPECT_EQ(message, "\n\r --- system error 2");
  EXPECT_EQ(run.port().error, "fake-kbd: the keyboard connector went away");
}

// The simulator's keyboard, in process.
struct SimKbdRun : KbdRun {
  // The base gets an empty answerer because the simulator does not exist yet while the base is
  // built. Links refer to the run's `answer` and not to a copy, so setting it in the body is early
  // enough, as long as no byte is sent before.
  explicit SimKbdRun(std::string_view keys, KbsimOptions o = {})
      : KbdRun(keys, {}), opt(std::move(o)), kb(opt) {
    answer = [this](uint8_t c) {
      KbdAction a = kb.feed(c);
      // Only later reads fail; the write that caused the hangup still succeeds. The loss therefore
      // shows up as a device failure while an answer is awaited.
      if (a.hangup) log.gone = true;
      std::vector<Timed> t;
      for (size_t i = 0; i < a.bytes.size(); ++i)
        t.push_back({static_cast<int>(i) + 1, a.bytes[i]});
      return t;
    };
  }
  // Runs the dialog until it returns (true) or waits for a key the script
  // does not have (false).
  bool run_dialog(DownloadPort p = DownloadPort::kConnector) {
    // A script that runs out means the dialog asked for one key more than expected. It becomes
    // false here, and `used` stays unset.
    try {
      used = download(con, hooks, *img, dl, "SHOP.MAP", p);
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
  }
  // The transfer alone, with the steps that were not accepted in `told`.
  TransferResult transfer(int count = kRecords, TransferHooks h = {}) {
    // Replaces any not_accepted the caller passed and keeps its other hooks. `told` is not
    // cleared, so it grows over several transfers of one run.
    h.not_accepted = [this](const StepAnswer& a) { told.push_back(a); };
    return connector_transfer(port(), img->working, count, h);
  }
  bool holds_image() const { return kb.model().received_image(img->working); }
  // Each transfer that gets the keyboard begins with one 0x88, so this counts the transfers
  // started, retries included.
  int setups() const {
    return static_cast<int>(std::count(log.sent.begin(), log.sent.end(), 0x88));
  }
  // Must stay declared ahead of `kb`, which is built from it.
  KbsimOptions opt;
  ConnectorKeyboard kb;
  std::optional<DownloadPort> used;
  std::vector<StepAnswer> told;
};

TEST(ConnectorTransfer, OneTransferWithoutTheScreen) {
  KbsimOptions opt;
  opt.bad_verdict = {{Position::kRecord, 10}};
  SimKbdRun run("", opt);
  std::vector<int> seen;
  TransferHooks h;
  h.step_started = [&](const TransferStep& s) {
    if (s.phase == Phase::kRecord) seen.push_back(s.record);
  };
  TransferResult r = run.transfer(kRecords, h);
  EXPECT_FALSE(r.done);
  EXPECT_EQ(r.failure.step.phase, Phase::kRecord);
  EXPECT_EQ(r.failure.step.record, 10);
  EXPECT_EQ(r.failure.answer, Answer::kErrorReply);
  EXPECT_EQ(r.failure.message, "\n\r ---- error code 2 --- 33");
  EXPECT_EQ(run.port().link, nullptr);
  // Records 0 to 10 were started: the refused one is announced as well, and nothing after it.
  EXPECT_EQ(seen.size(), 11u);
  // The fault at record 10 is used up by the first transfer, so the same keyboard now takes the
  // whole image from record 0.
  r = run.transfer();
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.end_frame.answer, Answer::kAccepted);
  EXPECT_TRUE(run.holds_image());
  EXPECT_EQ(run.port().link, nullptr);
  EXPECT_EQ(run.log.taken, run.log.given_back);
  EXPECT_EQ(run.con.screen_x(), 1);  // nothing drawn
}

TEST(ConnectorTransfer, AFailureOfOneOfTheLastTwoRecordsEndsTheRecordsAsASuccess) {
  struct Case {
    int bad;  // the record with the bad verdict
    bool done;
    int received;  // records the keyboard stored
  };
  // Of 658 records, numbered 0 to 657, a refusal at 655 fails the transfer with 0 to 654 stored,
  // which makes 655. At 656 the records end with 656 stored and the end frame is sent all the
  // same.
  const Case cases[] = {
      {655, false, 655},
      {656, true, 656},  // record 657 is not sent
      {657, true, 657},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad);
    KbsimOptions opt;
    opt.bad_verdict = {{Position::kRecord, c.bad}};
    SimKbdRun run("", opt);
    const TransferResult r = run.transfer();
    EXPECT_EQ(r.done, c.done);
    ASSERT_FALSE(run.told.empty());
    EXPECT_EQ(run.told[0].step.record, c.bad);
    EXPECT_EQ(run.told[0].message, "\n\r ---- error code 2 --- 33");
    EXPECT_EQ(run.kb.model().records_received(), c.received);
    // The end frame follows on the keyboard taken again.
    EXPECT_EQ(run.kb.model().ended(), c.done);
    // The bad verdict gave the keyboard back, so the end frame needs a second take. A failed
    // transfer stops after the first.
    EXPECT_EQ(run.log.taken, c.done ? 2 : 1);
    EXPECT_EQ(run.log.taken, run.log.given_back);
    // What the keyboard confirmed, and what was passed over, for whoever
    // reports it.
    if (c.done) {
      // Counts the confirmed records only; the refused one is listed in passed_over.
      EXPECT_EQ(r.records, c.received);
      ASSERT_EQ(r.passed_over.size(), 1u);
      EXPECT_EQ(r.passed_over[0].step.record, c.bad);
      EXPECT_EQ(r.passed_over[0].answer, Answer::kErrorReply);
    }
  }
}

TEST(ConnectorTransfer, AKeyboardThatGoesAwayIsAFailureEvenAtTheLastRecordsAndTheEndFrame) {
  // The same last two records whose bad verdict is passed over. With the device gone there is
  // nothing to send the end frame to, so a port error fails the transfer at each of these places.
  for (Position at : {Position{Position::kRecord, 656}, Position{Position::kRecord, 657},
                      Position{Position::kEnd}}) {
    SCOPED_TRACE(at.kind == Position::kEnd ? "end frame" : std::to_string(at.record));
    KbsimOptions opt;
    opt.hangup_at = {at};
    SimKbdRun run("", opt);
    const TransferResult r = run.transfer();
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.failure.answer, Answer::kPortError);
    EXPECT_EQ(r.failure.step.phase, at.kind == Position::kEnd ? Phase::kEndFrame : Phase::kRecord);
    EXPECT_EQ(r.failure.reason, "fake-kbd: the keyboard connector went away");
    EXPECT_EQ(run.port().link, nullptr);
    EXPECT_EQ(run.log.taken, run.log.given_back);
  }
}

TEST(ConnectorTransfer, TheEnterSetupByteMustBeAccepted) {
  struct Case {
    const char* what;
    KbsimOptions opt;
    int refuse;
    Phase phase;
    Answer answer;
    const char* message;
  };
  KbsimOptions silent, refusing;
  silent.no_answer = {{Position::kSetup}};
  refusing.error_answer = {{Position::kSetup}};
  const Case cases[] = {
      {"no answer", silent, 0, Phase::kEnterSetup, Answer::kNoReply, ""},
      {"an error answer", refusing, 0, Phase::kEnterSetup, Answer::kErrorReply,
       "\n\r ---- error code 1 --- fe"},
      {"the keyboard cannot be taken", {}, 1, Phase::kOpen, Answer::kPortError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimKbdRun run("", c.opt);
    run.log.refuse = c.refuse;
    const TransferResult r = run.transfer();
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.failure.step.phase, c.phase);
    EXPECT_EQ(r.failure.answer, c.answer);
    EXPECT_EQ(r.failure.message, c.message);
    // The hook hears of the failure once, also when the keyboard could not be taken and no byte
    // was sent.
    EXPECT_EQ(run.told.size(), 1u);
    EXPECT_EQ(run.kb.model().records_received(), 0);
    EXPECT_EQ(run.port().link, nullptr);
  }
}

TEST(ConnectorTransfer, AStopRequestEndsTheWaitItComesIn) {
  struct Case {
    const char* what;
    int setup_answer_ms;  // the enter-setup byte's answer
    int verdict_ms;       // every frame's verdict, after its ETX
    uint64_t stop_at_ms;  // on the headless clock
    Phase phase;
    int record;
  };
  // In both cases the awaited byte is still to come when the stop is asked for: the answer is due
  // at about 80 ms with the stop at 30, the verdict 1500 ms after its ETX with the stop at 500.
  const Case cases[] = {
      {"in the enter-setup answer", 80, 2, 30, Phase::kEnterSetup, 0},
      {"in the first record's verdict", 1, 1500, 500, Phase::kRecord, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KbdRun run("", [&](uint8_t b) {
      if (b == kbd::kEnterSetup) return std::vector<Timed>{{c.setup_answer_ms, 0x1E}};
      if (b == kETX) return std::vector<Timed>{{1, 0x1E}, {c.verdict_ms, 0x29}};
      return std::vector<Timed>{{1, 0x1E}};
    });
    ConnectorPort& port = run.port();
    port.stop = [&] { return run.fe.now_ms() >= c.stop_at_ms; };
    const TransferResult r = connector_transfer(port, run.img->working, kRecords);
    EXPECT_FALSE(r.done);
    EXPECT_EQ(r.failure.answer, Answer::kStopped);
    EXPECT_EQ(r.failure.step.phase, c.phase);
    EXPECT_EQ(r.failure.step.record, c.record);
    EXPECT_TRUE(r.failure.message.empty()) << r.failure.message;
    EXPECT_GE(run.fe.now_ms(), c.stop_at_ms);
    // The wait looks at stop() between slices, so a request is noticed at most one poll slice
    // late.
    EXPECT_LE(run.fe.now_ms(), c.stop_at_ms + static_cast<uint64_t>(port.poll_slice_ms));
    EXPECT_EQ(port.link, nullptr);
    EXPECT_EQ(run.log.taken, run.log.given_back);
  }
}

TEST(ConnectorTransfer, TheEndFramesAnswerIsTold) {
  constexpr int kFew = 3;  // the end frame is the fourth
  struct Case {
    const char* what;
    std::vector<Timed> end_verdict;  // after the end frame's ETX
    bool stop_at_end;                // asked to stop once the end frame is out
    Answer answer;
    const char* message;
  };
  const Case cases[] = {
      {"accepted", {{1, 0x1E}, {2, 0x29}}, false, Answer::kAccepted, ""},
      {"an error verdict",
       {{1, 0x1E}, {2, 0x33}},
       false,
       Answer::kErrorReply,
       "\n\r ---- error code 2 --- 33"},
      {"no verdict", {{1, 0x1E}}, false, Answer::kNoReply, ""},
      {"stopped while it is awaited", {{1, 0x1E}}, true, Answer::kStopped, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int etx = 0;
    KbdRun run("", [&](uint8_t b) {
      if (b != kETX) return std::vector<Timed>{{1, 0x1E}};
      // The first three ETX bytes close records 0 to 2; the fourth closes the end frame and gets
      // the case's own answer.
      if (++etx <= kFew) return std::vector<Timed>{{1, 0x1E}, {2, 0x29}};
      return c.end_verdict;
    });
    ConnectorPort& port = run.port();
    // True only once the end frame's ETX is out. An earlier stop would end a record and fail the
    // transfer.
    port.stop = [&] { return c.stop_at_end && etx > kFew; };
    std::vector<int> told;
    TransferHooks h;
    h.step_started = [&](const TransferStep& s) {
      if (s.phase == Phase::kRecord || s.phase == Phase::kEndFrame) told.push_back(s.record);
    };
    const TransferResult r = connector_transfer(port, run.img->working, kFew, h);
    // The records are in by then, so a refused, missing or stopped end verdict leaves the transfer
    // done; end_frame carries what happened.
    EXPECT_TRUE(r.done);
    EXPECT_EQ(etx, kFew + 1);
    // The end frame is announced under the number after the last record, here 3.
    EXPECT_EQ(told, (std::vector<int>{0, 1, 2, kFew}));
    EXPECT_EQ(r.end_frame.step.phase, Phase::kEndFrame);
    EXPECT_EQ(r.end_frame.answer, c.answer);
    EXPECT_EQ(r.end_frame.message, c.message);
    EXPECT_EQ(port.link, nullptr);
  }
}

constexpr const char* kHit = "  Hit '1' to download another keyboard, [Esc] to exit.";
constexpr const char* kPrompt = "  type '1' to retry, '0' to cancel";

TEST(ConnectorDownload, EveryRecordReachesTheKeyboardInBothScanCodeForms) {
  for (bool untranslated : {false, true}) {
    KbsimOptions opt;
    opt.untranslated = untranslated;
    SimKbdRun run("<Esc>", opt);
    store_setting(*run.img, rec::kCountry, rec::kTypeCountry, 4);  // sent unsaved
    EXPECT_TRUE(run.run_dialog());
    EXPECT_EQ(run.used, DownloadPort::kConnector);
    EXPECT_TRUE(run.holds_image());
    EXPECT_TRUE(run.kb.model().ended());
    // The text has 54 characters and the 26 blanks fill the 80 columns, so nothing older may be
    // left behind it. A single entry means a single key was awaited.
    EXPECT_EQ(run.fe.rows_at_key, std::vector<std::string>{kHit + std::string(26, ' ')});
    EXPECT_EQ(run.row(23), "  download successful!");
    EXPECT_EQ(run.fe.keys_while_taken, 0);
    EXPECT_EQ(run.log.taken, 1);
    EXPECT_EQ(run.log.given_back, 1);
  }
}

TEST(ConnectorDownload, AnErrorAnswerShowsItsMessageThenAKeyThenThePrompt) {
  KbsimOptions opt;
  opt.error_answer = {{Position::kRecord, 5}};
  // The x only dismisses the message; the 0 then cancels at the prompt.
  SimKbdRun run("x0", opt);
  EXPECT_TRUE(run.run_dialog());
  ASSERT_EQ(run.fe.rows_at_key.size(), 2u);
  EXPECT_EQ(trimmed(run.fe.rows_at_key[0]), " ---- error code 1 --- fe");
  EXPECT_EQ(trimmed(run.fe.rows_at_key[1]), kPrompt);
  EXPECT_EQ(run.fe.keys_while_taken, 0);
  EXPECT_EQ(run.kb.model().records_received(), 5);
  EXPECT_EQ(run.log.taken, run.log.given_back);
}

TEST(ConnectorDownload, ABadVerdictOnOneOfTheLastTwoRecordsShowsItsMessageAndSucceeds) {
  KbsimOptions opt;
  opt.bad_verdict = {{Position::kRecord, 656}};
  SimKbdRun run("<Esc>", opt);
  EXPECT_TRUE(run.run_dialog());
  // The first message presented is the refused record's; later entries may repeat it or belong to
  // the end frame.
  EXPECT_EQ(run.fe.messages.front().substr(0, 26), " ---- error code 2 --- 33 ");
  EXPECT_EQ(run.fe.rows_at_key.size(), 1u);  // no prompt
  EXPECT_EQ(run.row(23), "  download successful!");
  EXPECT_EQ(run.kb.model().records_received(), 656);
  EXPECT_TRUE(run.kb.model().ended());
  EXPECT_EQ(run.fe.keys_while_taken, 0);
}

TEST(ConnectorDownload, ABadVerdictEarlierGivesThePromptAndOneRestartsFromRecordZero) {
  KbsimOptions opt;
  opt.bad_verdict = {{Position::kRecord, 10}};
  // The k dismisses the message, the 1 retries, and Esc leaves after the second transfer has
  // succeeded.
  SimKbdRun run("k1<Esc>", opt);
  EXPECT_TRUE(run.run_dialog());
  ASSERT_EQ(run.fe.rows_at_key.size(), 3u);
  EXPECT_EQ(trimmed(run.fe.rows_at_key[0]), " ---- error code 2 --- 33");
  EXPECT_EQ(trimmed(run.fe.rows_at_key[1]), kPrompt);
  EXPECT_EQ(trimmed(run.fe.rows_at_key[2]), kHit);
  EXPECT_EQ(run.setups(), 2);
  EXPECT_TRUE(run.holds_image());  // a resumed transfer would hold 658 + 10
  EXPECT_EQ(run.fe.keys_while_taken, 0);
}

TEST(ConnectorDownload, OneLoadsTheNextKeyboardAndOtherKeysBeep) {
  // After the first keyboard x beeps and 1 loads the next; after that one F1 beeps and Esc leaves.
  SimKbdRun run("x1<F1><Esc>");
  EXPECT_TRUE(run.run_dialog());
  EXPECT_EQ(run.setups(), 2);
  EXPECT_EQ(run.fe.beep_count(), 2);  // the letter and the function key
  EXPECT_TRUE(run.holds_image());
  EXPECT_EQ(run.log.taken, 2);
  EXPECT_EQ(run.log.given_back, 2);
}

TEST(ConnectorDownload, FailuresOfTheEnterSetupStepAndOfTakingTheKeyboard) {
  struct Case {
    const char* what;
    KbsimOptions opt;
    int refuse;
    bool fail_write;
    const char* keys;
    std::vector<std::string> rows;  // row 24 at each key
    const char* bottom;             // row 25 at the first key, and at the prompt
    const char* bottom_at_prompt;
    int beeps;
  };
  KbsimOptions silent;
  silent.no_answer = {{Position::kSetup, 0}};
  // Needs a name of its own, because the cases keep only a pointer to its characters.
  const std::string cause = "no serio port serio0 in /sys/bus/serio/devices (see SETUP161_KBD)";
  const Case cases[] = {
      // A silent keyboard shows nothing else: the bottom row says what is awaited.
      {"no answer",
       silent,
       0,
       false,
       "k0",
       {"", kPrompt},
       "the keyboard did not answer; press a key to continue",
       "",
       0},
      {"keyboard cannot be taken", {}, 1, false, "0", {kPrompt}, cause.c_str(), "", 1},
      {"taken on the retry", {}, 1, false, "1<Esc>", {kPrompt, kHit}, cause.c_str(), "", 1},
      {"the device fails",
       {},
       0,
       true,
       "k0",
       {" ---- system error 1 --", kPrompt},
       "fake-kbd: Input/output error; press a key to continue",
       "fake-kbd: Input/output error",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimKbdRun run(c.keys, c.opt);
    run.log.refuse = c.refuse;
    run.log.fail_write = c.fail_write;
    EXPECT_TRUE(run.run_dialog());
    ASSERT_EQ(run.fe.rows_at_key.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(trimmed(run.fe.rows_at_key[i]), c.rows[i]);
    EXPECT_EQ(trimmed(run.fe.bottom_at_key[0]), c.bottom);
    // A keyboard that could not be taken goes straight to the prompt, without a key to dismiss a
    // message, so with 0 as the answer there is no second key to look at.
    if (c.rows.size() > 1) {
      EXPECT_EQ(trimmed(run.fe.bottom_at_key[1]), c.bottom_at_prompt);
    }
    EXPECT_EQ(run.fe.beep_count(), c.beeps);
    EXPECT_EQ(run.fe.keys_while_taken, 0);
    EXPECT_EQ(run.port().link, nullptr);
    EXPECT_EQ(run.port().error, "");  // shown once
    EXPECT_EQ(run.row(25), "");
  }
}

TEST(ConnectorDownload, TheChoiceKeyTwoAndPortThreeStartIt) {
  for (DownloadPort port : {DownloadPort::kAsk, DownloadPort::kConnector}) {
    // kAsk takes one key more, the 2 that chooses the connector. With the port given the dialog
    // starts the transfer directly.
    SimKbdRun run(port == DownloadPort::kAsk ? "2<Esc>" : "<Esc>");
    EXPECT_TRUE(run.run_dialog(port));
    EXPECT_EQ(run.used, DownloadPort::kConnector);
    EXPECT_TRUE(run.holds_image());
  }
}

TEST(ConnectorDownload, ToExitGivesTheKeyboardBack) {
  SimKbdRun run("<Esc>");
  EXPECT_TRUE(run.run_dialog());
  // Taken again by hand after the dialog has returned. The hook that the dialog added must still
  // find the link, which makes the second give back.
  ASSERT_TRUE(connector_take(run.port()));
  EXPECT_EQ(exit_status_of([&] { to_exit(run.con, run.hooks, 0); }), 0);
  EXPECT_EQ(run.log.given_back, 2);
  EXPECT_EQ(run.port().link, nullptr);
}

}  // namespace
