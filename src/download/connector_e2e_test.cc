// The keyboard-connector download against kbsim --connector on a
// pseudo-terminal, on the real clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "download/download.h"
#include "image/records.h"
#include "image/setup_file.h"
#include "support/kbsim_child.h"
#include "support/test_support.h"

namespace {

// Notes row 24 whenever a key is awaited, and whether the keyboard was
// still taken then.
class Operator : public Headless {
 public:
  // The keys are scripted but the clock is real, because the keyboard is another process that
  // answers in its own time.
  explicit Operator(std::string_view keys) : Headless(keys) { use_real_clock(true); }
  // Looks at the screen and the link before the key is fetched, that is, in the state in which the
  // operator has to decide.
  int read_key(bool wait) override {
    if (wait && con) {
      rows_at_key.push_back(trimmed(row_text(*con, 24)));
      bottom_at_key.push_back(trimmed(row_text(*con, 25)));
      if (port && port->link) ++keys_while_taken;
    }
    return Headless::read_key(wait);
  }
  // The keyboard's messages as they are shown, also those that the next
  // screen replaces before any key is read.
  void present(const Console& c) override {
    Headless::present(c);
    const std::string r = trimmed(row_text(c, 24));
    // The same row is presented repeatedly while it stands, so an equal neighbour is dropped. Two
    // different messages in a row are both kept.
    if (r.find("error code") != std::string::npos && (messages.empty() || messages.back() != r)) {
      messages.push_back(r);
    }
  }
  static std::string trimmed(std::string r) {
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
  }
  const Console* con = nullptr;
  const ConnectorPort* port = nullptr;
  std::vector<std::string> rows_at_key, bottom_at_key, messages;
  int keys_while_taken = 0;
};

struct ConnectorRun {
  // Starts from the factory file's records. The port gets no open function here, unlike in the
  // headless tests, so the program's own way to the device is used.
  explicit ConnectorRun(std::string_view keys) : fe(keys), con(fe) {
    int record = 0;
    size_t used = 0;
    EXPECT_EQ(parse_setup_records(read_file(factory_file_path()), img->working, record, used),
              SetupParse::kOk);
    fe.con = &con;
    fe.port = &dl.connector;
  }
  std::optional<DownloadPort> download_on_connector() {
    return download(con, hooks, *img, dl, "DEFAULT.MAP", DownloadPort::kConnector);
  }
  Operator fe;
  Console con;
  std::unique_ptr<SetupImage> img = std::make_unique<SetupImage>();
  ExitHooks hooks;
  DownloadState dl;
};

constexpr const char* kHit = "  Hit '1' to download another keyboard, [Esc] to exit.";
constexpr const char* kPrompt = "  type '1' to retry, '0' to cancel";

class ConnectorOverPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kbsim_path().c_str(), X_OK), 0) << "build kbsim first";
    // The same factory file that ConnectorRun loads, so an unedited download must give a file
    // equal to want.map.
    write_file("want.map", read_file(factory_file_path()));
  }
  // The variable names a pseudo-terminal that ends with its kbsim, so it must not reach the next
  // test.
  void TearDown() override { unsetenv("SETUP161_KBD"); }
  // kbsim on the connector with `extra` options; the program's keyboard.
  std::unique_ptr<Kbsim> start(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--connector", "--out", "got.map", "--idle-ms", "1000"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto kb = std::make_unique<Kbsim>(args);
    EXPECT_FALSE(kb->device().empty());
    // The 1 overwrites the old value: tests that loop over cases start a new kbsim, with a new
    // device, each time.
    setenv("SETUP161_KBD", kb->device().c_str(), 1);
    return kb;
  }
  ScratchDir dir;
};

TEST_F(ConnectorOverPty, TheKeyboardReceivesTheWorkingImageInBothScanCodeForms) {
  for (bool untranslated : {false, true}) {
    SCOPED_TRACE(untranslated ? "set 2" : "set 1");
    ConnectorRun run("<Esc>");
    const uint8_t member[] = {0x42};
    const uint8_t codes[] = {30, 31, 32};
    store_key_record(*run.img, rec::key_record(1, 0x42), 1, member, 3, codes);
    // Taken after the key record is stored, so the expected bytes hold the edit. A download of the
    // factory records would not match them.
    const std::vector<uint8_t> want = image_bytes(*run.img);
    write_file("edited.map", want);
    std::vector<std::string> opts = {"--expect", "edited.map"};
    if (untranslated) opts.push_back("--untranslated");
    auto kb = start(opts);
    EXPECT_EQ(run.download_on_connector(), DownloadPort::kConnector);
    EXPECT_EQ(run.fe.rows_at_key, std::vector<std::string>{kHit});
    EXPECT_EQ(kb->wait(5000), 0) << kb->output();
    EXPECT_EQ(read_file("got.map"), want);
  }
}

TEST_F(ConnectorOverPty, ErrorsOnTheWayAndWhatTheOperatorSees) {
  struct Case {
    const char* what;
    std::vector<std::string> kbsim;
    const char* keys;
    std::vector<std::string> rows;  // row 24 at each key
    // Judges what the keyboard received, not what the dialog said. A bad verdict at 656 ends in
    // the success screen for the operator and still in status 1 here, with 656 of 658 records in.
    int kbsim_status;
    const char* kbsim_says;
  };
  const Case cases[] = {
      {"error answer to a byte",
       {"--error-answer", "30", "--fault-byte", "3"},
       "x0",
       {" ---- error code 1 --- fe", kPrompt},
       1,
       "0 of 1 transfers"},
      {"bad verdict at record 656",
       {"--bad-verdict", "656"},
       "<Esc>",
       {kHit},
       1,
       "656 records received, transfer incomplete"},
      {"bad verdict at record 10, then a retry",
       {"--bad-verdict", "10", "--expect", "want.map"},
       "k1<Esc>",
       {" ---- error code 2 --- 33", kPrompt, kHit},
       0,
       "658 records received, transfer complete"},
      {"no answer at the enter-setup byte",
       {"--no-answer", "setup"},
       "k0",
       {"", kPrompt},
       1,
       "0 of 1 transfers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto kb = start(c.kbsim);
    ConnectorRun run(c.keys);
    EXPECT_EQ(run.download_on_connector(), DownloadPort::kConnector);
    // A key left over would mean that the dialog skipped a question.
    EXPECT_TRUE(run.fe.script_done());
    EXPECT_EQ(run.fe.rows_at_key, c.rows);
    EXPECT_EQ(run.fe.keys_while_taken, 0);
    EXPECT_EQ(kb->wait(5000), c.kbsim_status);
    const std::string out = kb->output();
    EXPECT_NE(out.find(c.kbsim_says), std::string::npos) << out;
  }
}

TEST_F(ConnectorOverPty, TheLastRecordsAndTheEndFrame) {
  struct Case {
    const char* what;
    std::vector<std::string> kbsim;
    const char* keys;
    std::vector<std::string> rows;      // row 24 at each key
    std::vector<std::string> messages;  // the keyboard's messages shown
    const char* kbsim_says;
  };
  // With record 657 refused only the end frame is left to send, so the second message, 35, is its
  // verdict. Both are replaced by the success screen without a key being read, which is why they
  // are checked apart from the rows.
  const Case cases[] = {
      // A refusal is shown, then the success, as the editor always did.
      {"bad verdict at record 657",
       {"--bad-verdict", "657"},
       "<Esc>",
       {kHit},
       {" ---- error code 2 --- 33", " ---- error code 2 --- 35"},
       "657 records received, transfer incomplete"},
      {"bad verdict at the end frame",
       {"--bad-verdict", "end"},
       "<Esc>",
       {kHit},
       {" ---- error code 2 --- 33"},
       "0 of 1 transfers ended with an end frame"},
      // A keyboard that is unplugged has not been loaded: the prompt.
      {"unplugged at record 656",
       {"--hangup-at", "656"},
       "x0",
       {" ---- system error 1 --", kPrompt},
       {},
       "hung up on demand"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto kb = start(c.kbsim);
    ConnectorRun run(c.keys);
    EXPECT_EQ(run.download_on_connector(), DownloadPort::kConnector);
    EXPECT_TRUE(run.fe.script_done());
    EXPECT_EQ(run.fe.rows_at_key, c.rows);
    // Empty for the unplugged keyboard, because only rows with "error code" are collected and its
    // message is a system error. That one is checked in the rows.
    EXPECT_EQ(run.fe.messages, c.messages);
    EXPECT_EQ(run.fe.keys_while_taken, 0);
    EXPECT_EQ(kb->wait(5000), 1);
    const std::string out = kb->output();
    EXPECT_NE(out.find(c.kbsim_says), std::string::npos) << out;
  }
}

TEST_F(ConnectorOverPty, ASilentKeyboardLeavesNoOneWaitingUnawares) {
  auto kb = start({"--no-answer", "setup"});
  ConnectorRun run("k0");
  EXPECT_EQ(run.download_on_connector(), DownloadPort::kConnector);
  // Checked with ASSERT, since the lines below index both entries: the key that ends the notice,
  // then the 0 at the prompt.
  ASSERT_EQ(run.fe.bottom_at_key.size(), 2u);
  EXPECT_EQ(run.fe.bottom_at_key[0], "the keyboard did not answer; press a key to continue");
  EXPECT_EQ(run.fe.rows_at_key[1], kPrompt);
  EXPECT_EQ(run.fe.bottom_at_key[1], "");
  EXPECT_EQ(kb->wait(5000), 1);
}

TEST_F(ConnectorOverPty, OneLoadsASecondKeyboardAndALetterBeeps) {
  auto kb = start({"--keyboards", "2", "--expect", "want.map"});
  ConnectorRun run("x1<Esc>");
  EXPECT_EQ(run.download_on_connector(), DownloadPort::kConnector);
  EXPECT_EQ(run.fe.beep_count(), 1);
  // Three keys were awaited on the same row: the x that beeps, the 1 that loads the second
  // keyboard, and the Esc after it.
  EXPECT_EQ(run.fe.rows_at_key, std::vector<std::string>(3, kHit));
  EXPECT_EQ(kb->wait(5000), 0);
  const std::string out = kb->output();
  size_t equal = 0;
  // Stepping on by one after each match lets the next search find the following report instead of
  // the same one again.
  for (size_t p = 0; (p = out.find("equal to want.map", p)) != std::string::npos; ++p) ++equal;
  EXPECT_EQ(equal, 2u) << out;
}

TEST_F(ConnectorOverPty, AKeyboardThatGoesAwayIsADeviceFailure) {
  auto kb = start({"--hangup-at", "50"});
  ConnectorRun run("x0");
  EXPECT_EQ(run.download_on_connector(), DownloadPort::kConnector);
  ASSERT_EQ(run.fe.rows_at_key.size(), 2u);
  // Compares the 23 characters of the message alone and leaves the rest of the row open.
  EXPECT_EQ(run.fe.rows_at_key[0].substr(0, 23), " ---- system error 1 --");
  EXPECT_EQ(kb->wait(5000), 1);
}

}  // namespace
