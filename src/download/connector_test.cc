// The keyboard-connector download against keyboards answering on the
// headless clock: scripted answers for single bytes and frames, and the
// simulator's keyboard for the whole dialog.
#include "download/connector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "download/connector_port.h"
#include "download/download.h"
#include "download/frame.h"
#include "image/records.h"
#include "kbsim/kbsim.h"
#include "support/test_support.h"
#include "ui/exit.h"

namespace {

struct Timed {
  int at_ms;  // after the byte was written
  uint8_t b;
};
using Answerer = std::function<std::vector<Timed>(uint8_t c)>;

// What the fake keyboards saw.
struct Log {
  std::vector<uint8_t> sent;
  int taken = 0;
  int given_back = 0;
  int refuse = 0;  // opens still to refuse
  bool fail_write = false;
  bool gone = false;              // reads fail from now on
  bool vanish_after_etx = false;  // gone once the ETX's answer has been read
};

// A link on virtual time: write turns the scripted answer into due times, and read hands out one
// byte and moves the headless clock to it, so a wait of seconds costs no real time. The answerer
// and the log are references, so the counts and the failure switches carry over when the keyboard
// is taken again with a new object.
class FakeKbd : public KbdLink {
 public:
  FakeKbd(Headless& fe, Answerer& answer, Log& log) : fe_(fe), answer_(answer), log_(log) {}
  // The port gives the keyboard back by dropping its link, so destruction is what gets counted.
  ~FakeKbd() override { ++log_.given_back; }

  int write(uint8_t c, int) override {
    if (log_.fail_write) {
      error_ = path_ + ": Input/output error";
      return -1;
    }
    log_.sent.push_back(c);
    if (c == kETX && log_.vanish_after_etx) etx_ = true;
    for (const Timed& t : answer_(c)) {
      pending_.push_back({fe_.now_ms() + static_cast<uint64_t>(t.at_ms), t.b});
    }
    // Unread bytes of earlier writes may still be queued, so the queue is put in due order; bytes
    // due in the same millisecond keep the order they were scripted in.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Due& a, const Due& b) { return a.due < b.due; });
    return 0;
  }

  int read(uint8_t* buf, size_t, int timeout_ms) override {
    // Once the ETX's queued answers are used up the next read fails, which lands the loss in the
    // verdict wait and not in the byte's own answer.
    if (etx_ && pending_.empty()) log_.gone = true;
    if (log_.gone) {
      error_ = path_ + ": the keyboard connector went away";
      return -1;
    }
    const uint64_t limit = fe_.now_ms() + static_cast<uint64_t>(timeout_ms);
    // A byte due exactly at the limit still counts: with a timeout of 100, one due at 100 is read
    // and one at 101 is not. With nothing due, the full timeout passes; for a timeout of 0 the
    // clock stands still, so draining costs no time.
    if (pending_.empty() || pending_.front().due > limit) {
      fe_.advance_ms(static_cast<uint64_t>(timeout_ms));
      return 0;
    }
    const Due d = pending_.front();
    pending_.pop_front();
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
  int read_key(bool wait) override {
    // The rows are copied before the base call, so a wait is on record even when the script has no
    // key left and that call throws.
    if (wait && con && port) {
      if (port->link) ++keys_while_taken;
      rows_at_key.push_back(row_text(*con, 24));
      bottom_at_key.push_back(row_text(*con, 25));
    }
    return Headless::read_key(wait);
  }
  void present(const Console& c) override {
    Headless::present(c);
    const std::string r = row_text(c, 24);
    // Catches a message that is drawn over before a key is awaited; one shown through several
    // presents is listed several times.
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

// Sets up a context with a blank image whose keyboard is a FakeKbd. The open hook and the watcher
// hold pointers into this object, so it has to stay where it was built.
struct KbdRun {
  KbdRun(std::string_view keys, Answerer a)
      : answer(std::move(a)), fe(keys), con(fe), ctx(std::make_unique<Ctx>(con)) {
    make_blank_image(ctx->img);
    std::snprintf(ctx->shell.filename1, sizeof ctx->shell.filename1, "SHOP.MAP");
    ctx->dl.kbd.open = [this](const ConnectorConfig&,
                              std::string& err) -> std::unique_ptr<KbdLink> {
      // Each refusal uses up one count, so a value of 1 fails the first take and lets the retry
      // through.
      if (log.refuse > 0) {
        --log.refuse;
        err = "no serio port serio0 in /sys/bus/serio/devices (see SETUP161_KBD)";
        return nullptr;
      }
      ++log.taken;
      return std::make_unique<FakeKbd>(fe, answer, log);
    };
    fe.con = &con;
    fe.port = &ctx->dl.kbd;
  }
  std::string row(int y) const { return trimmed(row_text(con, y)); }

  // Declared before ctx and so destroyed after it: a link still held by the port logs its
  // give-back on destruction. fe and con also precede what is built from them.
  Log log;
  Answerer answer;
  Watching fe;
  Console con;
  std::unique_ptr<Ctx> ctx;
};

// A keyboard that answers every byte with `pre` then `ok`, and a frame's ETX
// also with `verdict`, each a millisecond apart.
Answerer answering(uint8_t ok, uint8_t verdict, std::vector<Timed> pre = {{1, 0xFA}}) {
  return [=](uint8_t c) {
    // With the default `pre`, 0xFA comes at 1, `ok` at 2 and an ETX's verdict at 3, so the byte
    // answer is read before the verdict.
    std::vector<Timed> a = pre;
    const int t = a.empty() ? 0 : a.back().at_ms;
    a.push_back({t + 1, ok});
    if (c == kETX) a.push_back({t + 2, verdict});
    return a;
  };
}

// The progress display the way the download leaves it before a byte.
void progress_shown(Console& con, int i) {
  con.window(1, 23, 80, 24);
  con.clrscr();
  // Row 2 of a window that starts at 23 is screen row 24, where messages go as well; a number
  // still there means none was shown.
  con.gotoxy(3, 2);
  con.cprintf("%d", i);
}

TEST(Sendkbd, AnswersAreJudgedByTheByteTable) {
  struct Case {
    std::vector<Timed> answer;
    uint8_t result;
    const char* row24;  // after the exchange
  };
  std::vector<Case> cases;
  for (uint8_t ok : {0x1C, 0x1E, 0x55, 0x0D, 0x88, 0xFF}) {
    cases.push_back({{{1, 0xFA}, {2, ok}}, 0xFA, "  7"});
    cases.push_back({{{2, ok}}, 0xFA, "  7"});  // the acknowledge is no must
  }
  cases.push_back({{{1, 0xFE}}, 0xFE, " ---- error code 1 --- fe"});
  cases.push_back({{{1, 0xFA}, {2, 0xAB}}, 0xFE, " ---- error code 1 --- ab"});
  // The verdict bytes are no byte answers.
  cases.push_back({{{1, 0xFA}, {2, 0x0E}}, 0xFE, " ---- error code 1 --- 0e"});
  cases.push_back({{{1, 0xFA}, {2, 0x29}}, 0xFE, " ---- error code 1 --- 29"});
  // An acknowledge restarts the wait; without one the bound holds.
  cases.push_back({{{90, 0xFA}, {180, 0xFA}, {270, 0x1E}}, 0xFA, "  7"});
  // Each acknowledge grants another 100 ms: above, 90 extends to 190 and 180 to 280, so 270 is in
  // time. Here 101 misses the first bound, and below 191 misses the end at 190.
  cases.push_back({{{101, 0x1E}}, 0xFB, "  7"});
  cases.push_back({{{90, 0xFA}, {191, 0x1E}}, 0xFB, "  7"});
  cases.push_back({{}, 0xFB, "  7"});
  for (const Case& c : cases) {
    KbdRun run("", [&](uint8_t) { return c.answer; });
    progress_shown(run.con, 7);
    EXPECT_EQ(sendkbd(*run.ctx, 0x41), c.result) << c.row24;
    EXPECT_EQ(run.row(24), c.row24);
    EXPECT_EQ(run.log.sent, std::vector<uint8_t>{0x41});
    EXPECT_EQ(run.row(25), "");
  }
}

TEST(Sendkbd, AnAcknowledgeOnlyKeyboardCannotHoldTheWaitForever) {
  std::vector<Timed> stream;
  // Acknowledges every 50 ms keep renewing the 100 ms bound, and the stream outlasts the 2000 ms
  // total, so only the total can end the wait.
  for (int t = 50; t < 60000; t += 50) stream.push_back({t, 0xFA});
  KbdRun run("", [&](uint8_t c) { return c == kETX ? stream : std::vector<Timed>{}; });
  ConnectorPort& port = run.ctx->dl.kbd;
  const uint64_t start = run.fe.now_ms();
  EXPECT_EQ(sendkbd(*run.ctx, kETX), 0xFB);
  const uint64_t waited = run.fe.now_ms() - start;
  EXPECT_GE(waited, static_cast<uint64_t>(port.answer_total_ms));
  EXPECT_LT(waited, static_cast<uint64_t>(port.answer_total_ms + port.answer_timeout_ms));
}

TEST(Sendkbd, ADeviceFailureIsTheSystemErrorWithTheDevicesReason) {
  KbdRun run("", answering(0x1E, 0x29));
  run.log.fail_write = true;
  progress_shown(run.con, 3);
  EXPECT_EQ(sendkbd(*run.ctx, 0x36), 0xFE);
  EXPECT_EQ(run.row(24), " ---- system error 1 --");
  EXPECT_EQ(run.row(25), "fake-kbd: Input/output error");
  EXPECT_EQ(run.fe.beep_count(), 1);
  EXPECT_TRUE(run.ctx->dl.kbd.error.empty());  // shown once
}

TEST(SendCombuf1, TheFrameGoesByteByByteAndTheVerdictIsJudgedByTheFrameTable) {
  struct Case {
    uint8_t verdict;
    int result;
    const char* row24;
    bool given_back;
  };
  std::vector<Case> cases;
  for (uint8_t ok : {0x0E, 0x29, 0x55, 0x0D, 0x88, 0xFF}) cases.push_back({ok, 0, "  9", false});
  cases.push_back({0x33, -1, " ---- error code 2 --- 33", true});
  cases.push_back({0xAB, -1, " ---- error code 2 --- ab", true});
  cases.push_back({0x1E, -1, " ---- error code 2 --- 1e", true});  // a byte answer
  for (const Case& c : cases) {
    KbdRun run("", answering(0x1E, c.verdict));
    progress_shown(run.con, 9);
    EXPECT_EQ(send_combuf1(*run.ctx, "6000"), c.result) << c.row24;
    // The four text bytes are followed by two check characters, 6 and 0 for this text, and the
    // ETX.
    const std::vector<uint8_t> frame = {'6', '0', '0', '0', '6', '0', kETX};
    EXPECT_EQ(run.log.sent, frame);
    EXPECT_EQ(run.row(24), c.row24);
    EXPECT_EQ(run.ctx->dl.kbd.link == nullptr, c.given_back);
  }
}

TEST(SendCombuf1, VerdictWaitIsBoundedAndRestartedByAnAcknowledge) {
  struct Case {
    std::vector<Timed> after_etx;  // besides the ETX's own 0xFA and answer
    int result;
  };
  // Times run from the ETX's write. Its own answer comes at 2, so the verdict wait ends at 2002:
  // 1999 is in time and 2003 is not. An acknowledge at 1900 moves the end to 3900, which lets 3800
  // count.
  const Case cases[] = {
      {{{1900, 0xFA}, {3800, 0x29}}, 0},
      {{{1999, 0x29}}, 0},
      {{{2003, 0x29}}, -1},
      {{}, -1},
  };
  for (const Case& c : cases) {
    KbdRun run("", [&](uint8_t b) {
      std::vector<Timed> a = {{1, 0xFA}, {2, 0x1E}};
      if (b == kETX) a.insert(a.end(), c.after_etx.begin(), c.after_etx.end());
      return a;
    });
    progress_shown(run.con, 9);
    EXPECT_EQ(send_combuf1(*run.ctx, "6000"), c.result);
    EXPECT_EQ(run.row(24), "  9");  // no verdict is a failure without a message
  }
}

TEST(SendCombuf1, AFailedByteEndsTheFrameAtOnce) {
  int n = 0;
  KbdRun run("", [&](uint8_t) {
    return ++n == 3 ? std::vector<Timed>{{1, 0xFE}} : std::vector<Timed>{{1, 0xFA}, {2, 0x1E}};
  });
  progress_shown(run.con, 1);
  EXPECT_EQ(send_combuf1(*run.ctx, "60021879"), -1);
  EXPECT_EQ(run.log.sent.size(), 3u);
  EXPECT_EQ(run.row(24), " ---- error code 1 --- fe");
  EXPECT_NE(run.ctx->dl.kbd.link, nullptr);  // the download gives it back
}

TEST(SendCombuf1, ALostDeviceDuringTheVerdictIsSystemErrorTwo) {
  KbdRun run("", [](uint8_t) { return std::vector<Timed>{{1, 0xFA}, {2, 0x1E}}; });
  // The ETX gets its normal answer first, so the failure strikes in the verdict wait and the
  // message is number two, not the number one of a failed byte.
  run.log.vanish_after_etx = true;
  progress_shown(run.con, 2);
  EXPECT_EQ(send_combuf1(*run.ctx, "6000"), -1);
  EXPECT_EQ(run.row(24), " --- system error 2");
  EXPECT_EQ(run.row(25), "fake-kbd: the keyboard connector went away");
}

// The whole download against the simulator's keyboard, in process.
struct SimKbdRun : KbdRun {
  // The base starts with an empty answerer that the body replaces; FakeKbd refers to the member,
  // so links opened later use the simulator. opt is declared before kb because kb is built from
  // it.
  explicit SimKbdRun(std::string_view keys, KbsimOptions o = {})
      : KbdRun(keys, {}), opt(std::move(o)), kb(opt) {
    answer = [this](uint8_t c) {
      KbdAction a = kb.feed(c);
      // A hangup takes effect before this answer's bytes are queued, and read tests for it first,
      // so they are not delivered.
      if (a.hangup) log.gone = true;
      std::vector<Timed> t;
      for (size_t i = 0; i < a.bytes.size(); ++i)
        t.push_back({static_cast<int>(i) + 1, a.bytes[i]});
      return t;
    };
  }
  // Runs until the dialog returns (true) or waits for a key the script
  // does not have (false).
  bool run_dialog(uint8_t portnum = 3) {
    try {
      download(*ctx, portnum);
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
  }
  bool holds_image() const {
    // The count guards the indexing below and also tells a restart from a resumed transfer, which
    // would leave more records than the image has.
    if (kb.model().records_received() != kRecords) return false;
    for (int r = 0; r < kRecords; ++r) {
      const uint8_t* s = ctx->img.working[r];
      // The first byte of a record is the number of bytes after it, so s[0] = 5 compares six
      // bytes.
      if (kb.model().records()[r] != std::vector<uint8_t>(s, s + s[0] + 1)) return false;
    }
    return true;
  }
  int setups() const {
    return static_cast<int>(std::count(log.sent.begin(), log.sent.end(), 0x88));
  }
  KbsimOptions opt;
  ConnectorKeyboard kb;
};

constexpr const char* kHit = "  Hit '1' to download another keyboard, [Esc] to exit.";
constexpr const char* kPrompt = "  type '1' to retry, '0' to cancel";

TEST(DownloadSetup1, EveryRecordReachesTheKeyboardInBothScanCodeForms) {
  for (bool untranslated : {false, true}) {
    KbsimOptions opt;
    opt.untranslated = untranslated;
    SimKbdRun run("<Esc>", opt);
    store_setting(run.ctx->img, rec::kCountry, rec::kTypeCountry, 4);  // sent unsaved
    EXPECT_TRUE(run.run_dialog());
    EXPECT_EQ(run.ctx->shell.port_232, 3);
    EXPECT_TRUE(run.holds_image());
    EXPECT_TRUE(run.kb.model().ended());
    // The text is 54 characters long, so 26 blanks fill the 80-column row; a single entry also
    // shows that no other key was awaited.
    EXPECT_EQ(run.fe.rows_at_key, std::vector<std::string>{kHit + std::string(26, ' ')});
    EXPECT_EQ(run.row(23), "  download successful!");
    EXPECT_EQ(run.fe.keys_while_taken, 0);
    EXPECT_EQ(run.log.taken, 1);
    EXPECT_EQ(run.log.given_back, 1);
  }
}

TEST(DownloadSetup1, AnErrorAnswerShowsItsMessageThenAKeyThenThePrompt) {
  KbsimOptions opt;
  opt.error_answer = {{Position::kRecord, 5}};
  SimKbdRun run("x0", opt);
  EXPECT_TRUE(run.run_dialog());
  ASSERT_EQ(run.fe.rows_at_key.size(), 2u);
  EXPECT_EQ(trimmed(run.fe.rows_at_key[0]), " ---- error code 1 --- fe");
  EXPECT_EQ(trimmed(run.fe.rows_at_key[1]), kPrompt);
  EXPECT_EQ(run.fe.keys_while_taken, 0);
  EXPECT_EQ(run.kb.model().records_received(), 5);
  EXPECT_EQ(run.log.taken, run.log.given_back);
}

TEST(DownloadSetup1, ABadVerdictOnOneOfTheLastTwoRecordsStillSucceeds) {
  KbsimOptions opt;
  // Of records 0 to 657, 656 is the last but one, where a failure ends the records without failing
  // the download.
  opt.bad_verdict = {{Position::kRecord, 656}};
  SimKbdRun run("<Esc>", opt);
  EXPECT_TRUE(run.run_dialog());
  EXPECT_EQ(run.fe.messages.front().substr(0, 26), " ---- error code 2 --- 33 ");
  EXPECT_EQ(run.fe.rows_at_key.size(), 1u);  // no prompt
  EXPECT_EQ(run.row(23), "  download successful!");
  // Record 657 was not sent; the end frame was, with the keyboard taken
  // again for it.
  EXPECT_EQ(run.kb.model().records_received(), 656);
  EXPECT_TRUE(run.kb.model().ended());
  EXPECT_EQ(run.log.taken, 2);
  EXPECT_EQ(run.fe.keys_while_taken, 0);
}

TEST(DownloadSetup1, ABadVerdictEarlierGivesThePromptAndOneRestartsFromRecordZero) {
  KbsimOptions opt;
  opt.bad_verdict = {{Position::kRecord, 10}};
  // k dismisses the message, 1 retries from the start and Esc leaves after the success.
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

TEST(DownloadSetup1, OneLoadsTheNextKeyboardAndOtherKeysBeep) {
  SimKbdRun run("x1<F1><Esc>");
  EXPECT_TRUE(run.run_dialog());
  EXPECT_EQ(run.setups(), 2);
  EXPECT_EQ(run.fe.beep_count(), 2);  // the letter and the function key
  // Holds only if the second transfer replaced the first in the simulator: the record count has to
  // be 658, not twice that.
  EXPECT_TRUE(run.holds_image());
  EXPECT_EQ(run.log.taken, 2);
  EXPECT_EQ(run.log.given_back, 2);
}

TEST(DownloadSetup1, FailuresOfTheEnterSetupStepAndOfTakingTheKeyboard) {
  struct Case {
    const char* what;
    KbsimOptions opt;
    int refuse;
    const char* keys;
    std::vector<std::string> rows;  // row 24 at each key
    const char* bottom;             // row 25 at the first key
  };
  KbsimOptions silent;
  silent.no_answer = {{Position::kSetup, 0}};
  const std::string cause = "no serio port serio0 in /sys/bus/serio/devices (see SETUP161_KBD)";
  // A silent keyboard brings an empty row 24 and a key wait before the prompt, since there is no
  // message to show. A refused take goes straight to the prompt, with its cause on row 25; the
  // third case lets the retry through.
  const Case cases[] = {
      {"no answer", silent, 0, "k0", {"", kPrompt}, ""},
      {"keyboard cannot be taken", {}, 1, "0", {kPrompt}, cause.c_str()},
      {"taken on the retry", {}, 1, "1<Esc>", {kPrompt, kHit}, cause.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimKbdRun run(c.keys, c.opt);
    run.log.refuse = c.refuse;
    EXPECT_TRUE(run.run_dialog());
    ASSERT_EQ(run.fe.rows_at_key.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(trimmed(run.fe.rows_at_key[i]), c.rows[i]);
    EXPECT_EQ(trimmed(run.fe.bottom_at_key[0]), c.bottom);
    EXPECT_EQ(run.fe.keys_while_taken, 0);
    EXPECT_EQ(run.ctx->dl.kbd.link, nullptr);
    EXPECT_EQ(run.row(25), "");
  }
}

TEST(DownloadSetup1, TheChoiceKeyTwoAndPortThreeStartIt) {
  for (uint8_t portnum : {0, 3}) {
    SimKbdRun run(portnum == 0 ? "2<Esc>" : "<Esc>");
    EXPECT_TRUE(run.run_dialog(portnum));
    EXPECT_EQ(run.ctx->shell.port_232, 3);
    EXPECT_TRUE(run.holds_image());
  }
}

TEST(DownloadSetup1, ToExitGivesTheKeyboardBack) {
  SimKbdRun run("");
  ASSERT_EQ(disable_kbd_int(*run.ctx), 0);
  EXPECT_EQ(exit_status_of([&] { to_exit(*run.ctx, 0); }), 0);
  EXPECT_EQ(run.log.given_back, 1);
  EXPECT_EQ(run.ctx->dl.kbd.link, nullptr);
}

TEST(KbdTransfer, OneTransferWithoutTheScreen) {
  KbsimOptions opt;
  opt.bad_verdict = {{Position::kRecord, 10}};
  SimKbdRun run("", opt);
  ConnectorPort& port = run.ctx->dl.kbd;
  std::string message;
  int failed_at = 0;
  std::vector<int> seen;
  EXPECT_EQ(kbd_transfer(port, run.ctx->img.working, kRecords, message, failed_at,
                         [&](int r) { seen.push_back(r); }),
            -1);
  EXPECT_EQ(failed_at, 10);
  EXPECT_EQ(message, "error code 2 --- 33");
  EXPECT_EQ(port.link, nullptr);
  // Progress is told before each frame, so records 0 to 10 make eleven calls, the rejected one
  // included.
  EXPECT_EQ(seen.size(), 11u);
  // The bad verdict is used up by the first run, so the same port and simulator can complete the
  // second from record 0.
  EXPECT_EQ(kbd_transfer(port, run.ctx->img.working, kRecords, message, failed_at), 0);
  EXPECT_TRUE(run.holds_image());
  EXPECT_EQ(port.link, nullptr);
  EXPECT_EQ(run.log.taken, run.log.given_back);
  EXPECT_EQ(run.con.screen_x(), 1);  // nothing drawn
}

TEST(KbdTransfer, AStopRequestEndsTheWaitItComesIn) {
  struct Case {
    const char* what;
    int setup_answer_ms;  // the enter-setup byte's answer
    int verdict_ms;       // every frame's verdict, after its ETX
    uint64_t stop_at_ms;  // on the headless clock
    int failed_at;
  };
  // In the second case each byte is answered after 1 ms and a frame is well under 100 bytes, so by
  // 500 the first ETX is out and its verdict, 1500 ms later, is still awaited. In the first, 30
  // falls inside the 80 ms answer.
  const Case cases[] = {
      {"in the enter-setup answer", 80, 2, 30, -1},
      {"in the first record's verdict", 1, 1500, 500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KbdRun run("", [&](uint8_t b) {
      if (b == kbd::kEnterSetup) return std::vector<Timed>{{c.setup_answer_ms, 0x1E}};
      if (b == kETX) return std::vector<Timed>{{1, 0x1E}, {c.verdict_ms, 0x29}};
      return std::vector<Timed>{{1, 0x1E}};
    });
    ConnectorPort& port = run.ctx->dl.kbd;
    // The waits have to use the clock that the fake link advances; on another, its timeouts would
    // not bring the bounds nearer.
    port.now_ms = [&] { return run.fe.now_ms(); };
    port.stop = [&] { return run.fe.now_ms() >= c.stop_at_ms; };
    std::string message = "old";
    int failed_at = -5;
    EXPECT_EQ(kbd_transfer(port, run.ctx->img.working, kRecords, message, failed_at), -2);
    EXPECT_EQ(failed_at, c.failed_at);
    EXPECT_TRUE(message.empty()) << message;
    EXPECT_GE(run.fe.now_ms(), c.stop_at_ms);
    // Reads are cut into 5 ms slices, so a stop due at 500 has to be seen by 505.
    EXPECT_LE(run.fe.now_ms(), c.stop_at_ms + static_cast<uint64_t>(port.poll_slice_ms));
    EXPECT_EQ(port.link, nullptr);
    EXPECT_EQ(run.log.taken, run.log.given_back);
  }
}

TEST(KbdTransfer, TheEndFramesAnswerIsTold) {
  constexpr int kFew = 3;  // the end frame is the fourth
  struct Case {
    const char* what;
    std::vector<Timed> end_verdict;  // after the end frame's ETX
    bool stop_at_end;                // asked to stop once the end frame is out
    int rc;
    KbdVerdict::Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {"accepted", {{1, 0x1E}, {2, 0x29}}, false, 0, KbdVerdict::kAccepted, ""},
      {"an error verdict",
       {{1, 0x1E}, {2, 0x33}},
       false,
       0,
       KbdVerdict::kErrorAnswer,
       "error code 2 --- 33"},
      {"no verdict", {{1, 0x1E}}, false, 0, KbdVerdict::kNoAnswer, ""},
      {"stopped while it is awaited", {{1, 0x1E}}, true, -2, KbdVerdict::kAccepted, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int etx = 0;
    KbdRun run("", [&](uint8_t b) {
      if (b != kETX) return std::vector<Timed>{{1, 0x1E}};
      // Counts frames by their ETX: the first three are records and get a good verdict, the fourth
      // is the end frame and gets the case's own.
      if (++etx <= kFew) return std::vector<Timed>{{1, 0x1E}, {2, 0x29}};
      return c.end_verdict;
    });
    ConnectorPort& port = run.ctx->dl.kbd;
    port.now_ms = [&] { return run.fe.now_ms(); };
    // Turns true once the fourth ETX is written, so the stop falls after the end frame has gone
    // out.
    port.stop = [&] { return c.stop_at_end && etx > kFew; };
    std::string message;
    int failed_at = -5;
    std::vector<int> told;
    KbdVerdict verdict;
    EXPECT_EQ(kbd_transfer(
                  port, run.ctx->img.working, kFew, message, failed_at,
                  [&](int r) { told.push_back(r); }, &verdict),
              c.rc);
    EXPECT_EQ(etx, kFew + 1);
    EXPECT_EQ(told, (std::vector<int>{0, 1, 2, kFew}));
    // A stop returns before the verdict is filled in, so its fields are checked only for finished
    // transfers.
    if (c.rc == -2) {
      EXPECT_EQ(failed_at, kFew);
    } else {
      EXPECT_EQ(verdict.kind, c.kind);
      EXPECT_EQ(verdict.text, c.text);
    }
    EXPECT_EQ(port.link, nullptr);
  }
}

}  // namespace
