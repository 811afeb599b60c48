// setup161-tool download against several kbsim keyboards on
// pseudo-terminals, on the real clock.
#include "tool/fleet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "image/records.h"
#include "platform/serial.h"
#include "support/kbsim_child.h"
#include "support/test_support.h"
#include "support/tool_test_run.h"
#include "tool/cli.h"
#include "tool/load.h"

namespace tool {
namespace {

// The summary line of one device.
std::string line_of(const std::string& out, const std::string& device) {
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind(device + ": ", 0) == 0) return l.substr(device.size() + 2);
  }
  return "(no line)";
}

class FleetDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kbsim_path().c_str(), X_OK), 0) << "build kbsim first";
    make_blank_image(*img);
    set_key(*img, 0, 0x15, {31, 32, 33});
    set_key(*img, 1, 0xA1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    set_group(*img, 0, {0x24, 0x2A}, {44});
    write_file("SHOP.MAP", image_bytes(*img));
  }
  ScratchDir dir;
  std::unique_ptr<SetupImage> img = std::make_unique<SetupImage>();
};

TEST_F(FleetDownload, EveryKeyboardReceivesTheFile) {
  std::vector<std::unique_ptr<Kbsim>> kbs;
  std::vector<std::string> args = {"download", "SHOP.MAP"};
  for (int i = 0; i < 3; ++i) {
    kbs.push_back(std::make_unique<Kbsim>(std::vector<std::string>{
        "--out", "got" + std::to_string(i) + ".map", "--expect", "SHOP.MAP"}));
    ASSERT_FALSE(kbs.back()->device().empty());
    args.insert(args.end(), {"--port", kbs.back()->device()});
  }
  const Result r = run(args);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (int i = 0; i < 3; ++i) {
    const std::string& dev = kbs[i]->device();
    EXPECT_EQ(line_of(r.out, dev), "ok") << r.out;
    // Progress on standard error, plain lines since it is no terminal.
    EXPECT_NE(r.err.find(dev), std::string::npos) << r.err;
    EXPECT_EQ(kbs[i]->wait(5000), 0) << kbs[i]->output();
    EXPECT_EQ(read_file("got" + std::to_string(i) + ".map"), read_file("SHOP.MAP"));
  }
  EXPECT_NE(r.err.find("658/658 ok"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("3 of 3 keyboards loaded"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("\x1b["), std::string::npos) << "no terminal controls in plain lines";
}

// One run, every keyboard with its own fault: each is retried or reported
// on its own, the healthy one is loaded, and the JSON tells it all.
TEST_F(FleetDownload, EachFaultIsReportedForItsOwnPortOnly) {
  struct Case {
    const char* what;
    std::vector<std::string> fault;  // kbsim options; empty device: see below
    const char* status;
    int attempts;
    // The failure that was retried (or ended it): kind, step, record, reply.
    const char* kind;
    const char* step;
    int record;
    const char* reply;
    bool connector = false;  // kbsim on the keyboard connector
  };
  const Case cases[] = {
      {"healthy", {}, "ok", 1, "", "", 0, ""},
      {"error reply at a record",
       {"--error-at", "5"},
       "ok",
       2,
       "error-reply",
       "record",
       5,
       "R00509"},
      {"error reply to enter setup",
       {"--error-at", "setup"},
       "ok",
       2,
       "error-reply",
       "enter-setup",
       0,
       "S00009"},
      {"damaged frame", {"--garble-at", "7"}, "ok", 2, "error-reply", "record", 7, "R00701"},
      {"no reply at a record", {"--no-reply", "42"}, "ok", 2, "no-reply", "record", 42, ""},
      {"silent enter setup is no failure", {"--no-reply", "setup"}, "ok", 1, "", "", 0, ""},
      {"line hung up", {"--hangup-at", "100"}, "failed", 3, "port-error", "record", 100, ""},
      {"connector", {}, "ok", 1, "", "", 0, "", true},
      {"connector, bad verdict",
       {"--bad-verdict", "10"},
       "ok",
       2,
       "error-reply",
       "record",
       10,
       "error code 2 --- 33",
       true},
      {"connector, no answer to enter setup",
       {"--no-answer", "setup"},
       "ok",
       2,
       "no-reply",
       "enter-setup",
       0,
       "",
       true},
  };
  std::vector<std::unique_ptr<Kbsim>> kbs;
  std::vector<std::string> args = {"download", "SHOP.MAP", "--json", "--quiet"};
  std::vector<std::string> names;
  for (const auto& c : cases) {
    std::vector<std::string> a = {"--out", "got.map", "--expect", "SHOP.MAP"};
    if (c.connector) a.insert(a.end(), {"--connector", "--idle-ms", "3000"});
    a.insert(a.end(), c.fault.begin(), c.fault.end());
    kbs.push_back(std::make_unique<Kbsim>(a));
    ASSERT_FALSE(kbs.back()->device().empty());
    names.push_back((c.connector ? "connector:" : "") + kbs.back()->device());
    args.insert(args.end(), {"--port", names.back()});
  }
  // A keyboard that never answers, and a device that is not there.
  std::string silent_dev, err;
  auto silent = open_pty_master(silent_dev, err);
  ASSERT_TRUE(silent) << err;
  args.insert(args.end(), {"--port", silent_dev, "--port", "/nonexistent/ttyX"});

  const Result r = run(args);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["file"], "SHOP.MAP");
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["interrupted"], false);
  const auto& ports = j["ports"];
  ASSERT_EQ(ports.size(), std::size(cases) + 2) << r.out;

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const auto& p = ports[i];
    EXPECT_EQ(p["device"], names[i]);
    EXPECT_EQ(p["status"], c.status) << p.dump();
    EXPECT_EQ(p["attempts"], c.attempts) << p.dump();
    if (std::string(c.kind).empty()) {
      EXPECT_TRUE(p["retried"].empty()) << p.dump();
      EXPECT_EQ(p["end_frame"], "accepted") << p.dump();
      EXPECT_EQ(p["records"], kRecords);
      EXPECT_EQ(kbs[i]->wait(5000), 0) << kbs[i]->output();
      continue;
    }
    ASSERT_TRUE(p.contains(c.attempts > 1 ? "retried" : "failure")) << p.dump();
    const auto& first = c.attempts > 1 ? p["retried"][0] : p["failure"];
    EXPECT_EQ(first["kind"], c.kind) << p.dump();
    EXPECT_EQ(first["step"], c.step) << p.dump();
    if (std::string(c.step) == "record") {
      EXPECT_EQ(first["record"], c.record) << p.dump();
    }
    if (*c.reply) {
      EXPECT_EQ(first["reply"], c.reply) << p.dump();
    }
  }
  // The hung-up line is gone for good: the retries cannot open it again.
  const auto& hung = ports[6];
  EXPECT_NE(hung["retried"][0]["reason"].get<std::string>().find(": the line was hung up"),
            std::string::npos);
  EXPECT_EQ(hung["failure"]["step"], "open");

  const auto& s = ports[std::size(cases)];
  EXPECT_EQ(s["status"], "failed");
  EXPECT_EQ(s["attempts"], 3);
  EXPECT_EQ(s["failure"]["kind"], "no-reply");
  EXPECT_EQ(s["failure"]["record"], 0);
  EXPECT_EQ(s["failure"]["text"], "no reply at record 0");

  const auto& m = ports[std::size(cases) + 1];
  EXPECT_EQ(m["status"], "failed");
  EXPECT_EQ(m["failure"]["kind"], "port-error");
  EXPECT_EQ(m["failure"]["step"], "open");
  EXPECT_EQ(m["failure"]["reason"], "cannot open /nonexistent/ttyX: No such file or directory");
}

TEST_F(FleetDownload, WithoutRetriesAKeyboardThatDoesNotAnswerFailsAtItsRecord) {
  Kbsim good({"--out", "good.map", "--expect", "SHOP.MAP"});
  Kbsim mute({"--out", "mute.map", "--no-reply", "42"});
  const Result r = run({"download", "SHOP.MAP", "--retries", "0", "--quiet", "--port",
                        good.device(), "--port", mute.device(), "--port", "/nonexistent/ttyY"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(line_of(r.out, good.device()), "ok");
  EXPECT_EQ(line_of(r.out, mute.device()), "failed: no reply at record 42");
  EXPECT_EQ(line_of(r.out, "/nonexistent/ttyY"),
            "failed: cannot open /nonexistent/ttyY: No such file or directory");
  EXPECT_NE(r.out.find("1 of 3 keyboards loaded"), std::string::npos) << r.out;
  EXPECT_EQ(good.wait(5000), 0) << good.output();
  EXPECT_EQ(read_file("good.map"), read_file("SHOP.MAP"));
  EXPECT_EQ(mute.wait(5000), 1) << "the port was let go without an end frame";
}

TEST_F(FleetDownload, AFileWithFaultsIsRefusedBeforeAnyByteUnlessForced) {
  img->working[rec::kCountry][2] = 9;
  write_file("BAD.MAP", image_bytes(*img));
  std::string dev, err;
  auto line = open_pty_master(dev, err);
  ASSERT_TRUE(line) << err;

  const Result r = run({"download", "BAD.MAP", "--port", dev});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("BAD.MAP: record 652 (country type): country type 9 is above 7"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("BAD.MAP: not sent"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  uint8_t buf[16];
  EXPECT_LE(line->read(buf, sizeof buf, 200), 0) << "a byte reached the keyboard";
  line.reset();

  Kbsim kb({"--out", "got.map", "--expect", "BAD.MAP"});
  const Result forced = run({"download", "BAD.MAP", "--force", "--quiet", "--port", kb.device()});
  EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
  EXPECT_NE(forced.err.find("BAD.MAP: warning: record 652"), std::string::npos) << forced.err;
  EXPECT_EQ(kb.wait(5000), 0) << kb.output();
}

TEST_F(FleetDownload, UsageErrorsSendNothing) {
  std::vector<uint8_t> short_file = image_bytes(*img);
  short_file.pop_back();
  write_file("SHORT.MAP", short_file);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"download", "SHOP.MAP"}, "--port is required"},
      {{"download", "SHOP.MAP", "--port", "/dev/null", "--port", "/dev/null"},
       "/dev/null: named twice"},
      {{"download", "SHOP.MAP", "--port", "/dev/null", "--retries", "-1"}, "--retries"},
      {{"download", "NONE.MAP", "--port", "/dev/null"}, "NONE.MAP: No such file or directory"},
      {{"download", "SHORT.MAP", "--port", "/dev/null"}, "SHORT.MAP: the file ends inside"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args.back() << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_F(FleetDownload, StoppingClosesEveryPortAndTellsWhereEachStood) {
  auto file = std::make_unique<SetupFile>();
  std::string error;
  ASSERT_EQ(load_setup_file("SHOP.MAP", *file, error), Load::kLoaded) << error;
  Kbsim a({"--out", "a.map", "--baud", "9600"});
  Kbsim b({"--out", "b.map", "--baud", "9600"});
  Kbsim c({"--connector", "--out", "c.map", "--pace-us", "1000", "--idle-ms", "1000"});
  Fleet fleet({a.device(), b.device(), "connector:" + c.device()}, file->img->working);
  fleet.start();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto least = [&] {
    return std::min({fleet.progress(0).records.load(), fleet.progress(1).records.load(),
                     fleet.progress(2).records.load()});
  };
  while (least() < 20 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fleet.stop();
  const auto results = fleet.join();
  for (const auto& r : results) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure.kind, TransferFailure::Kind::kStopped);
    EXPECT_GT(r.records, 0);
    EXPECT_LT(r.records, kRecords);
    EXPECT_EQ(failure_text(r.failure), "stopped at record " + std::to_string(r.records));
  }
  // Every keyboard saw its line closed (they end without an end frame).
  EXPECT_EQ(a.wait(3000), 1) << a.output();
  EXPECT_EQ(b.wait(3000), 1) << b.output();
  EXPECT_EQ(c.wait(3000), 1) << c.output();
}

TEST(FleetReplies, KeyboardBytesArePrintedSafely) {
  const struct {
    std::vector<uint8_t> bytes;
    std::string text;
  } cases[] = {
      {{'R', '0', '0', '5', '0', '9', 0x03}, "R00509"},
      {{0x1B, '[', '2', 'J', 0x03}, "\\x1B[2J"},
      {{'"', '\\', 0xFF, 0x00}, "\\x22\\x5C\\xFF\\x00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable_reply(c.bytes.data(), static_cast<int>(c.bytes.size())), c.text);
  }
}

}  // namespace
}  // namespace tool
