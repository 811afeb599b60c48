// Verify in the terminal: a typing keyboard presses the keys of a fixture
// into a kitty terminal on a pseudo-terminal, and the screen is read cell
// by cell; the choice of keyboard where the source tells several apart.
#include "tool/verify_screen.h"

#include <gtest/gtest.h>
#include <pty.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "image/records.h"
#include "keymap/layout.h"
#include "platform/scan_linux.h"
#include "support/child_run.h"
#include "support/headless.h"
#include "support/kitty_pty.h"
#include "support/test_support.h"
#include "support/tool_test_run.h"
#include "support/typing_keyboard.h"
#include "tool/load.h"
#include "tool/model.h"
#include "tool/serve_verify.h"
#include "tool/text_form.h"

namespace tool {
namespace {

using Codes = std::vector<uint8_t>;

// The fixture of the page's verify test: single, dual and quad key caps,
// all four levels, a Shift run, a Shift left held, Ctrl and Alt, a null
// code, two locations with the same list, a hex list that cannot be seen.
std::unique_ptr<SetupImage> fixture() {
  std::ifstream in(std::string(SETUP161_SOURCE_DIR) + "/tests/web/verify_fixture.txt");
  std::stringstream text;
  text << in.rdbuf();
  SetupModel model;
  std::vector<std::string> errors;
  std::vector<uint8_t> trailing;
  auto img = std::make_unique<SetupImage>();
  EXPECT_TRUE(parse_text(text.str(), model, errors) && image_of(model, *img, trailing, errors))
      << (errors.empty() ? "" : errors[0]);
  return img;
}

// The key cap of `loc` on the screen: the attribute of its label's cell.
uint8_t cap_attr(const Console& con, int loc) {
  return attr_at(con, x_position_table()[Location(loc).index()],
                 y_position_table()[Location(loc).index()]);
}

// One key as the operator presses it on the programmed keyboard.
struct Press {
  Codes codes;
  TypingKeyboard keyboard;
  int gap_ms = 500;  // after the key before
};

// The kitty terminal's session for the presses, and Esc at the end.
std::vector<TimedBytes> session_of(const std::vector<Press>& presses) {
  std::vector<KeyEvent> events;
  int64_t t = 200;
  for (const Press& p : presses) t = p.keyboard.play(p.codes, t + p.gap_ms, &events);
  events.push_back({t + 500, 90, true});
  events.push_back({t + 501, 90, false});
  std::vector<TimedBytes> out;
  for (const KeyEvent& e : events) {
    out.push_back({e.ms, kitty_bytes(e)});
    EXPECT_FALSE(out.back().bytes.empty()) << "no kitty event for key " << int(e.key);
  }
  return out;
}

struct KittyRun {
  VerifyOutcome outcome;
  HeadlessConsole screen;
  bool typed = false;
};

// Verify in a kitty terminal that the presses are typed into.
void verify_in_kitty(const SetupImage& img, const std::vector<Press>& presses, KittyRun& run) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  run.screen.fe.use_real_clock(true);
  int known = -1;
  FakeKittyTerminal term(pty.master, session_of(presses));
  Deadline src(make_kitty_source({pty.slave, pty.slave, nullptr, nullptr}, &known), 30);
  ASSERT_TRUE(src.start());
  run.outcome = run_verify(run.screen.con, img, src);
  src.stop();
  run.typed = term.typed();
}

// Every list that can be verified, each pressed once as the keyboard with
// the fixture's delays plays it.
std::vector<Press> every_key(const SetupImage& typed_from) {
  const TypingKeyboard keyboard{20, 30, 5};
  std::vector<Press> out;
  const VerifyResult targets = verify_keys(typed_from, {}, 0);
  for (const VerifyTarget& t : targets.targets) {
    if (!t.played.empty()) out.push_back({t.codes, keyboard});
  }
  return out;
}

TEST(VerifyScreen, EveryKeyOfTheFixtureTypedIntoKittyTurnsGreen) {
  const auto img = fixture();
  std::vector<Press> presses = every_key(*img);
  ASSERT_GE(presses.size(), 9u);
  // Faster than the delay time, and released long after the pause: each
  // still one key.
  presses[1].keyboard.delay_ms = 2;
  presses[2].keyboard.hold_ms = 600;
  // Two keys pressed within the pause: one list that matches nothing, and
  // counts neither.
  presses.insert(presses.begin(), {Press{{35}, {20, 30, 5}}, Press{{31, 32}, {20, 30, 5}, 40}});

  KittyRun run;
  verify_in_kitty(*img, presses, run);
  const Console& con = run.screen.con;
  const VerifyResult& r = run.outcome.result;
  EXPECT_TRUE(run.typed);
  EXPECT_EQ(run.outcome.status.source, "kitty");
  ASSERT_EQ(r.keys.size(), presses.size() - 1) << screen_dump(con);
  EXPECT_EQ(r.keys[0].codes, (Codes{35, 31, 32}));
  EXPECT_TRUE(r.keys[0].matches.empty());
  EXPECT_EQ(r.verified, r.verifiable);
  EXPECT_EQ(r.verifiable, 9);
  EXPECT_EQ(text_at(con, 1, 23, 34), " 9 of 9 programmed keys verified  ");
  EXPECT_NE(row_text(con, 23).find("source kitty"), std::string::npos);
  EXPECT_EQ(row_text(con, 24).rfind(" Matches no key: gas", 0), 0u) << row_text(con, 24);
  EXPECT_EQ(attr_at(con, 2, 24), verify_attr::kFailed);
  // Single, the dual 0A+8A, the quad 28: green with their levels; the two
  // identical lists: verified both, as ambiguous; the hex list: not seen.
  EXPECT_EQ(cap_attr(con, 0x05), verify_attr::kVerified);
  EXPECT_EQ(text_at(con, x_position_table()[4], y_position_table()[4], 2), "NS");
  EXPECT_EQ(cap_attr(con, 0x06), verify_attr::kVerified);
  EXPECT_EQ(text_at(con, x_position_table()[5], y_position_table()[5], 2), "N+");
  EXPECT_EQ(cap_attr(con, 0x0A), verify_attr::kVerified);
  EXPECT_EQ(cap_attr(con, 0x8A), verify_attr::kVerified);
  for (int loc : {0x28, 0x29, 0x2E, 0x2F}) EXPECT_EQ(cap_attr(con, loc), verify_attr::kVerified);
  EXPECT_EQ(cap_attr(con, 0x40), verify_attr::kAmbiguous);
  EXPECT_EQ(cap_attr(con, 0x41), verify_attr::kAmbiguous);
  EXPECT_EQ(cap_attr(con, 0x50), verify_attr::kUnseen);
  EXPECT_EQ(cap_attr(con, 0x01), 0x1E);  // not programmed
}

TEST(VerifyScreen, AChangedKeyAndOneNotProgrammedStayOutAndShowWhatTheySent) {
  const auto img = fixture();
  // The keyboard holds one key changed (28: 36 for 35), and sends 20 from
  // a key the file does not program.
  auto on_keyboard = fixture();
  set_key(*on_keyboard, 0, 0x28, {36});
  std::vector<Press> presses = every_key(*on_keyboard);
  presses.push_back({{20}, {20, 30, 5}});

  KittyRun run;
  verify_in_kitty(*img, presses, run);
  const Console& con = run.screen.con;
  const VerifyResult& r = run.outcome.result;
  EXPECT_EQ(r.verified, r.verifiable - 1);
  EXPECT_EQ(row_text(con, 24).rfind(" Matches no key: r; h ", 0), 0u) << row_text(con, 24);
  for (int loc : {0x28, 0x29, 0x2E, 0x2F}) EXPECT_EQ(cap_attr(con, loc), verify_attr::kWaiting);
  for (int loc : {0x05, 0x06, 0x0A}) EXPECT_EQ(cap_attr(con, loc), verify_attr::kVerified);
  EXPECT_EQ(cap_attr(con, 0x40), verify_attr::kAmbiguous);
  // The report names the key left and what the others sent.
  const std::string report = verify_report(*img, r, "V.MAP");
  EXPECT_NE(report.find("Not verified:\n  28 Normal  g\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  sent h\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  sent r\n"), std::string::npos) << report;
}

// A source that reads two keyboards apart, played on the headless clock.
class TwoKeyboards : public ScanSource {
 public:
  struct Part {
    int64_t at_ms;
    int device;
    std::vector<uint8_t> bytes;
  };
  TwoKeyboards(Headless& fe, std::deque<Part> parts) : fe_(fe), parts_(std::move(parts)) {}
  const char* name() const override { return "evdev"; }
  bool start() override { return true; }
  void stop() override {}
  int poll(uint8_t* out, int cap, int timeout_ms) override {
    int device = 0;
    return poll_from(out, cap, timeout_ms, &device);
  }
  int poll_from(uint8_t* out, int cap, int timeout_ms, int* device) override {
    const auto now = static_cast<int64_t>(fe_.now_ms());
    if (parts_.empty() && now > 60000) throw ScriptExhausted("verify did not end");
    if (parts_.empty() || parts_.front().at_ms > now + timeout_ms) {
      fe_.advance_ms(static_cast<uint64_t>(timeout_ms));
      return 0;
    }
    const Part& p = parts_.front();
    if (p.at_ms > now) fe_.advance_ms(static_cast<uint64_t>(p.at_ms - now));
    const int n = std::min<int>(cap, static_cast<int>(p.bytes.size()));
    std::copy(p.bytes.begin(), p.bytes.begin() + n, out);
    *device = p.device;
    parts_.pop_front();
    return n;
  }
  std::string device_name(int device) const override {
    return device == 0 ? "AT Translated Set 2 keyboard (/dev/input/event0)"
                       : "Brimel POS keyboard (/dev/input/event7)";
  }

 private:
  Headless& fe_;
  std::deque<Part> parts_;
};

// The set-1 bytes of a press or release of a key number.
std::vector<uint8_t> scan_bytes(uint8_t key, bool press) {
  const int n = scan_number_of_key(key);
  std::vector<uint8_t> out;
  if (n & 0x80) out.push_back(0xE0);
  out.push_back(static_cast<uint8_t>((n & 0x7F) | (press ? 0 : 0x80)));
  return out;
}

TEST(VerifyScreen, TheFirstKeyboardPressedIsVerifiedAndEscOnTheOtherEnds) {
  const auto img = fixture();
  HeadlessConsole screen;
  TwoKeyboards src(screen.fe, {
                                  {1000, 1, scan_bytes(35, true)},
                                  {1010, 1, scan_bytes(35, false)},
                                  {1020, 0, scan_bytes(36, true)},  // typed on the PC's
                                  {1030, 0, scan_bytes(36, false)},
                                  {3000, 1, scan_bytes(31, true)},
                                  {3005, 1, scan_bytes(31, false)},
                                  {3010, 1, scan_bytes(32, true)},
                                  {3015, 1, scan_bytes(32, false)},
                                  {4000, 0, scan_bytes(90, true)},
                              });
  const VerifyOutcome o = run_verify(screen.con, *img, src);
  EXPECT_EQ(o.status.device, "Brimel POS keyboard (/dev/input/event7)");
  EXPECT_NE(row_text(screen.con, 23).find("source evdev: Brimel POS keyboard"), std::string::npos)
      << row_text(screen.con, 23);
  ASSERT_EQ(o.result.keys.size(), 2u);
  EXPECT_EQ(o.result.keys[0].codes, Codes{35});
  EXPECT_EQ(o.result.keys[1].codes, (Codes{31, 32}));
  EXPECT_EQ(o.result.verified, 2);
}

TEST(VerifyScreen, WhenAKeySendsEscAloneEscTwiceEnds) {
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);
  set_key(*img, 0, 0x28, {90});
  HeadlessConsole screen;
  TwoKeyboards src(screen.fe, {
                                  {1000, 0, scan_bytes(90, true)},
                                  {1010, 0, scan_bytes(90, false)},
                                  {3000, 0, scan_bytes(90, true)},
                                  {3010, 0, scan_bytes(90, false)},
                                  {3020, 0, scan_bytes(90, true)},
                                  {3030, 0, scan_bytes(90, false)},
                              });
  const VerifyOutcome o = run_verify(screen.con, *img, src);
  EXPECT_EQ(o.result.keys.size(), 1u);
  EXPECT_EQ(o.result.verified, 1);
  EXPECT_EQ(row_text(screen.con, 25)
                .rfind(" Press each programmed key, one after another.  Esc "
                       "twice quickly ends.",
                       0),
            0u);
}

TEST(VerifyCommand, TheTerminalSourceIsRefusedNamingThoseThatWork) {
  const Result r = run({"verify", "--source", "terminal", "V.MAP"});
  EXPECT_EQ(r.status, kStatusBad);
  for (const char* s : {"release", "kitty", "vt", "evdev"}) {
    EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
  }
}

// The program itself in a kitty terminal: it chooses the kitty source,
// writes the report when Esc ends and says whether every key was verified.
TEST(VerifyCommand, InAKittyTerminalItReportsAndEndsWithTheAnswer) {
  ScratchDir dir;
  const auto img = fixture();
  const std::vector<uint8_t> bytes = setup_bytes(*img);
  std::ofstream("V.MAP", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  std::vector<Press> presses = every_key(*img);
  presses.pop_back();  // one key left out
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    const std::string prog = std::string(SETUP161_BINARY_DIR) + "/setup161-tool";
    execl(prog.c_str(), prog.c_str(), "verify", "V.MAP", "--report", "R.txt", nullptr);
    _exit(127);
  }
  std::string seen;
  ChildResult r;
  {
    FakeKittyTerminal term(master, session_of(presses));
    r = child_run_detail::wait_bounded(pid, 40000);
    seen = term.seen();
  }
  close(master);
  EXPECT_EQ(r.status, kStatusNo);
  EXPECT_NE(seen.find("V.MAP: 8 of 9 programmed keys verified"), std::string::npos);
  const std::string report = child_run_detail::slurp("R.txt");
  EXPECT_EQ(report.rfind("Verify V.MAP: 8 of 9 programmed keys verified\n", 0), 0u) << report;
  EXPECT_NE(report.find("Not verified:\n  41 Normal"), std::string::npos) << report;
}

}  // namespace
}  // namespace tool
