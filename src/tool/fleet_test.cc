// setup161-tool download against several kbsim keyboards on
// pseudo-terminals, on the real clock.
#include "tool/fleet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "image/records.h"
#include "platform/serial.h"
#include "platform/speaker.h"
#include "support/child_run.h"
#include "support/held_pty.h"
#include "support/kbsim_child.h"
#include "support/test_support.h"
#include "support/tool_test_run.h"
#include "tool/cli.h"
#include "tool/fleet_report.h"
#include "tool/load.h"

namespace tool {
namespace {

// The summary line of one device.
std::string line_of(const std::string& out, const std::string& device) {
  // The ": " after the name is part of the match, so that /dev/pts/1 does not find the line of
  // /dev/pts/12. The returned text starts after it, and the first matching line wins.
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    // With position 0, rfind tests the start of the line alone, so a device named inside another
    // port's failure text is not taken for its own line.
    if (l.rfind(device + ": ", 0) == 0) return l.substr(device.size() + 2);
  }
  // A text of its own, so that a failed comparison shows that the line was missing and not that it
  // was empty.
  return "(no line)";
}

// Gives each test a SHOP.MAP made from an image in memory. The image stays a member, so that a
// test can damage it or cut its bytes short and write a second file from it.
class FleetDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so a kbsim that was not built shows
    // as this one message and not as a row of timeouts.
    ASSERT_EQ(access(kbsim_path().c_str(), X_OK), 0) << "build kbsim first";
    make_blank_image(*img);
    // Content beyond the blank image, so that comparing a received file with SHOP.MAP proves more
    // than that blank records came through.
    set_key(*img, 0, 0x15, {31, 32, 33});
    set_key(*img, 1, 0xA1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    set_group(*img, 0, {0x24, 0x2A}, {44});
    write_file("SHOP.MAP", image_bytes(*img));
  }
  ScratchDir dir;
  std::unique_ptr<SetupImage> img = std::make_unique<SetupImage>();
};

// The plain case: three keyboards on one command line. Success is checked from both ends, by the
// tool's status and summary and by what each kbsim wrote to its own file.
TEST_F(FleetDownload, EveryKeyboardReceivesTheFile) {
  std::vector<std::unique_ptr<Kbsim>> kbs;
  std::vector<std::string> args = {"download", "SHOP.MAP"};
  for (int i = 0; i < 3; ++i) {
    kbs.push_back(std::make_unique<Kbsim>(std::vector<std::string>{
        "--out", "got" + std::to_string(i) + ".map", "--expect", "SHOP.MAP"}));
    // An empty name would go on to --port as its value and fail far from the cause, so the test
    // stops here.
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
    // The exit is awaited before the file is read, so the comparison sees what kbsim left behind
    // when it was finished.
    EXPECT_EQ(kbs[i]->wait(5000), 0) << kbs[i]->output();
    EXPECT_EQ(read_file("got" + std::to_string(i) + ".map"), read_file("SHOP.MAP"));
  }
  // Records are numbered from 0 to 657, so a finished port stands at 658 of 658.
  EXPECT_NE(r.err.find("658/658 ok"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("3 of 3 keyboards loaded"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("\x1b["), std::string::npos) << "no terminal controls in plain lines";
}

// One run, every keyboard with its own fault: each is retried or reported
// on its own, the healthy one is loaded, and the JSON tells it all.
TEST_F(FleetDownload, EachFaultIsReportedForItsOwnPortOnly) {
  // One row for one simulated keyboard: the fault it is started with and what the JSON must say of
  // its port.
  struct Case {
    const char* what;
    std::vector<std::string> fault;  // kbsim options; empty device: see below
    const char* status;
    // Counts the first try too: 2 means that one retry was needed, and 3 that the two default
    // retries were used up.
    int attempts;
    // The failure that was retried (or ended it): kind, step, record, reply.
    const char* kind;
    // The step names are those of the JSON. The record number below is compared only when this is
    // "record", so the 0 in the enter-setup rows is not checked.
    const char* step;
    int record;
    // An empty reply is not compared at all, so a row without one says nothing about the reply
    // field.
    const char* reply;
    bool connector = false;  // kbsim on the keyboard connector
  };
  // The order matters: the JSON lists the ports in the order of the --port options, and the
  // hung-up line is addressed below as index 6. A row put in before it must move that index in all
  // its uses.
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
  // Runs parallel to the cases: kbs[i], names[i] and ports[i] belong to cases[i]. The three ports
  // without a kbsim are therefore added after the loop.
  std::vector<std::unique_ptr<Kbsim>> kbs;
  // The hung-up line is retried at once (waiting for it has a test of its own).
  std::vector<std::string> args = {"download", "SHOP.MAP", "--json", "--quiet", "--wait-port", "0"};
  std::vector<std::string> names;
  for (const auto& c : cases) {
    // Each keyboard keeps what it received in a file of its own.
    std::vector<std::string> a = {"--out", "got" + std::to_string(kbs.size()) + ".map", "--expect",
                                  "SHOP.MAP"};
    if (c.connector) a.insert(a.end(), {"--connector", "--idle-ms", "3000"});
    a.insert(a.end(), c.fault.begin(), c.fault.end());
    kbs.push_back(std::make_unique<Kbsim>(a));
    ASSERT_FALSE(kbs.back()->device().empty());
    // The "connector:" prefix belongs to the port's name: the report gives the name as it was
    // typed, so the comparison below needs it with the prefix.
    names.push_back((c.connector ? "connector:" : "") + kbs.back()->device());
    args.insert(args.end(), {"--port", names.back()});
  }
  // A keyboard that never answers, a device that is not there, and a file
  // that is no device (once is enough to tell).
  std::string silent_dev, err;
  // The master is held open for the whole run but nothing here reads it or writes to it. To the
  // tool the port opens like a keyboard's line and then stays silent.
  auto silent = open_pty_master(silent_dev, err);
  ASSERT_TRUE(silent) << err;
  args.insert(args.end(),
              {"--port", silent_dev, "--port", "/nonexistent/ttyX", "--port", "SHOP.MAP"});
  // The hung-up line's device must stay gone. Its name goes when kbsim hangs
  // up, but the kernel gives the number to the next new pseudo-terminal
  // (another test's) unless a line of it is still open: this one keeps it.
  const int hung_line =
      ::open(kbs[6]->device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(hung_line, 0) << kbs[6]->device();

  const Result r = run(args);
  ::close(hung_line);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // With --quiet not even the retries may show on standard error. Standard output must hold the
  // JSON and nothing else, or the parse below would fail.
  EXPECT_TRUE(r.err.empty()) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["file"], "SHOP.MAP");
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["interrupted"], false);
  const auto& ports = j["ports"];
  // Ten keyboards from the table and three ports without one: the silent line, the missing device
  // and the regular file, at the indexes size, size + 1 and size + 2.
  ASSERT_EQ(ports.size(), std::size(cases) + 3) << r.out;

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const auto& p = ports[i];
    EXPECT_EQ(p["device"], names[i]);
    EXPECT_EQ(p["status"], c.status) << p.dump();
    EXPECT_EQ(p["attempts"], c.attempts) << p.dump();
    // An empty kind marks a row that must go through at the first attempt. That includes the
    // silent enter setup, which leaves no entry under "retried".
    if (std::string(c.kind).empty()) {
      EXPECT_TRUE(p["retried"].empty()) << p.dump();
      EXPECT_EQ(p["end_frame"], "accepted") << p.dump();
      EXPECT_EQ(p["records"], kRecords);
      EXPECT_EQ(kbs[i]->wait(5000), 0) << kbs[i]->output();
      continue;
    }
    // A port that took more than one attempt lists the earlier failures under "retried", oldest
    // first. The simulated fault is the first of them; for the hung-up line the next one is
    // already a different failure, at opening.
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
  // The hung-up line is gone for good: the retries cannot open it again, and
  // the failure says where it went and that it did not come back.
  const auto& hung = ports[6];
  // Kept from before kbsim hung up: the name stays useful for the expected texts although nothing
  // can be opened by it any more.
  const std::string hung_dev = kbs[6]->device();
  EXPECT_EQ(hung["retried"][0]["reason"], hung_dev + ": the line was hung up");
  EXPECT_EQ(hung["retried"][0]["went_away"], true);
  EXPECT_EQ(hung["retried"][0]["came_back"], false);
  // The second attempt finds no device name and fails at opening. It does not count as a device
  // that went away, since it never had the line open.
  EXPECT_EQ(hung["retried"][1]["step"], "open");
  EXPECT_EQ(hung["retried"][1]["went_away"], false);
  // The last attempt also failed at opening, yet the final failure still tells of the loss at
  // record 100. The error of the vain opening is kept apart in "reopen", so the reader learns
  // where the transfer broke and not just that a name is missing.
  const auto& f = hung["failure"];
  EXPECT_EQ(f["kind"], "port-error");
  EXPECT_EQ(f["step"], "record");
  EXPECT_EQ(f["record"], 100);
  EXPECT_EQ(f["went_away"], true);
  EXPECT_EQ(f["came_back"], false);
  EXPECT_EQ(f["reopen"], "cannot open " + hung_dev + ": No such file or directory");
  EXPECT_EQ(f["text"], hung_dev +
                           ": the device went away at record 100 (the line was hung up) and did "
                           "not come back (cannot open " +
                           hung_dev + ": No such file or directory)");

  // Silence after enter setup is no failure, so a keyboard that says nothing at all is first found
  // out at record 0, three times over.
  const auto& s = ports[std::size(cases)];
  EXPECT_EQ(s["status"], "failed");
  EXPECT_EQ(s["attempts"], 3);
  EXPECT_EQ(s["failure"]["kind"], "no-reply");
  EXPECT_EQ(s["failure"]["record"], 0);
  EXPECT_EQ(s["failure"]["text"], "no reply at record 0");

  // A name that does not exist may yet appear, so the failure is not lasting and the retries are
  // spent on it.
  const auto& m = ports[std::size(cases) + 1];
  EXPECT_EQ(m["status"], "failed");
  EXPECT_EQ(m["failure"]["kind"], "port-error");
  EXPECT_EQ(m["failure"]["step"], "open");
  EXPECT_EQ(m["failure"]["reason"], "cannot open /nonexistent/ttyX: No such file or directory");
  EXPECT_EQ(m["failure"]["lasting"], false);
  EXPECT_EQ(m["attempts"], 3);

  // A regular file will not turn into a serial device, so the failure is lasting: one attempt,
  // although two retries were left.
  const auto& file = ports[std::size(cases) + 2];
  EXPECT_EQ(file["status"], "failed");
  EXPECT_EQ(file["attempts"], 1) << file.dump();
  EXPECT_TRUE(file["retried"].empty()) << file.dump();
  EXPECT_EQ(file["failure"]["step"], "open");
  EXPECT_EQ(file["failure"]["lasting"], true);
  EXPECT_EQ(file["failure"]["text"], "SHOP.MAP is not a serial device (a regular file)");
}

// Without retries the summary says "failed:" and the reason, with no count of attempts. The
// healthy port beside the two failing ones must still be loaded in full.
TEST_F(FleetDownload, WithoutRetriesAKeyboardThatDoesNotAnswerFailsAtItsRecord) {
  Kbsim good({"--out", "good.map", "--expect", "SHOP.MAP"});
  Kbsim mute({"--out", "mute.map", "--no-reply", "42"});
  const Result r = run({"download", "SHOP.MAP", "--retries", "0", "--quiet", "--port",
                        good.device(), "--port", mute.device(), "--port", "/nonexistent/ttyY"});
  // Status 1 says that some port failed although the command line and the file were good. Status
  // 2, in the tests further down, stands for a download that was refused before it began.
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

// A late reply to enter setup must not be taken for the reply to record 0. Otherwise the replies
// would lag one step behind the records, and the refusal of the last record, 657, would be the one
// that went unseen. That is why the error is put there.
TEST_F(FleetDownload, AKeyboardSlowerThanTheWaitHasEveryRefusalSeen) {
  // The enter-setup reply half a second after the wait, on a paced line.
  Kbsim kb({"--out", "got.map", "--baud", "38400", "--delay-at", "setup", "--delay-ms", "1500",
            "--error-at", "657"});
  const Result r =
      run({"download", "SHOP.MAP", "--quiet", "--retries", "0", "--port", kb.device()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(line_of(r.out, kb.device()), "failed: error reply \"R65709\" at record 657") << r.out;
  EXPECT_EQ(kb.wait(5000), 1) << kb.output();
}

// Steps the keyboard did not confirm, which the editor goes on after: the
// keyboard counts as loaded with a warning, and as not loaded with
// --strict; a keyboard that went away is never loaded.
TEST_F(FleetDownload, WhatTheKeyboardDidNotConfirmIsAWarningOrWithStrictAFailure) {
  // The kbsim options of one keyboard and how it is connected. The three below differ in where the
  // trouble comes: the last record, the end frame, or a line lost just before the last record.
  struct Keyboard {
    std::vector<std::string> kbsim;
    bool connector;
  };
  const Keyboard refuses_657{{"--bad-verdict", "657"}, true};
  const Keyboard refuses_end{{"--error-at", "end"}, false};
  const Keyboard unplugged_656{{"--hangup-at", "656"}, true};
  // Starts the keyboards and adds their ports in the order of the list, which is also the order of
  // the results. There is no --expect here, as these keyboards refuse something or lose the line.
  auto start = [](const std::vector<Keyboard>& kbs, std::vector<std::unique_ptr<Kbsim>>& sims,
                  std::vector<std::string>& args) {
    for (const auto& k : kbs) {
      // The size is taken before the new keyboard is added, so the first one writes got0.map. The
      // blocks below each start with an empty list and so use the same names again.
      std::vector<std::string> a = {"--out", "got" + std::to_string(sims.size()) + ".map"};
      if (k.connector) a.insert(a.end(), {"--connector", "--idle-ms", "2000"});
      a.insert(a.end(), k.kbsim.begin(), k.kbsim.end());
      sims.push_back(std::make_unique<Kbsim>(a));
      args.insert(args.end(),
                  {"--port", (k.connector ? "connector:" : "") + sims.back()->device()});
    }
  };
  {
    SCOPED_TRACE("the JSON");
    std::vector<std::unique_ptr<Kbsim>> sims;
    // Without retries what is reported is the outcome of the first attempt.
    std::vector<std::string> args = {"download", "SHOP.MAP", "--json", "--quiet", "--retries", "0"};
    start({refuses_657, refuses_end, unplugged_656}, sims, args);
    const Result r = run(args);
    // The unplugged keyboard alone causes this status: the other two count as loaded, as the next
    // block shows by running them without it and getting 0.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const auto j = nlohmann::json::parse(r.out);
    const auto& p657 = j["ports"][0];
    EXPECT_EQ(p657["status"], "ok") << p657.dump();
    // Records 0 to 656 were confirmed, which makes 657. The refused last record is not counted,
    // although the port is "ok".
    EXPECT_EQ(p657["records"], 657) << "only the records the keyboard confirmed";
    ASSERT_EQ(p657["warnings"].size(), 2u) << p657.dump();
    EXPECT_EQ(p657["warnings"][0]["kind"], "error-reply");
    EXPECT_EQ(p657["warnings"][0]["step"], "record");
    EXPECT_EQ(p657["warnings"][0]["record"], 657);
    EXPECT_EQ(p657["warnings"][0]["text"],
              "the keyboard refused record 657 (\"error code 2 --- 33\")");
    EXPECT_EQ(p657["warnings"][1]["step"], "end-frame");  // too early for the keyboard
    const auto& pend = j["ports"][1];
    EXPECT_EQ(pend["status"], "ok");
    // Here the whole set of records was confirmed and the end frame alone was refused, hence one
    // warning where the port before has two.
    EXPECT_EQ(pend["records"], kRecords);
    ASSERT_EQ(pend["warnings"].size(), 1u) << pend.dump();
    EXPECT_EQ(pend["warnings"][0]["reply"], "E65809");
    EXPECT_EQ(pend["end_frame"], "error reply \"E65809\"");
    const auto& p656 = j["ports"][2];
    EXPECT_EQ(p656["status"], "failed");
    EXPECT_EQ(p656["failure"]["kind"], "port-error");
    EXPECT_EQ(p656["failure"]["record"], 656);
    // The count and the number of the failed record agree because records start at 0: with 0 to
    // 655 confirmed, the next one is 656.
    EXPECT_EQ(p656["records"], 656);
  }
  {
    SCOPED_TRACE("the summary");
    std::vector<std::unique_ptr<Kbsim>> sims;
    std::vector<std::string> args = {"download", "SHOP.MAP", "--quiet"};
    start({refuses_657, refuses_end}, sims, args);
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Just the start of the line is compared, since this keyboard has a second warning, about the
    // end frame, whose wording is not fixed here.
    EXPECT_EQ(
        line_of(r.out, "connector:" + sims[0]->device())
            .rfind("loaded, but the keyboard refused record 657 (\"error code 2 --- 33\")", 0),
        0u)
        << r.out;
    EXPECT_EQ(line_of(r.out, sims[1]->device()),
              "loaded, but the keyboard refused the end frame (\"E65809\")");
    // Ports with warnings are counted among the loaded ones and then once more by themselves.
    EXPECT_NE(r.out.find("2 of 2 keyboards loaded, 2 with warnings"), std::string::npos) << r.out;
  }
  {
    SCOPED_TRACE("--strict");
    std::vector<std::unique_ptr<Kbsim>> sims;
    std::vector<std::string> args = {"download", "SHOP.MAP",  "--quiet",
                                     "--strict", "--retries", "0"};
    // The same two keyboards as in the summary block, so that the different status and texts can
    // come from --strict and nothing in the simulation.
    start({refuses_657, refuses_end}, sims, args);
    const Result r = run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Of this keyboard's two unconfirmed steps the earlier one, the record, is given as the
    // failure.
    EXPECT_EQ(line_of(r.out, "connector:" + sims[0]->device()),
              "failed: error reply \"error code 2 --- 33\" at record 657");
    EXPECT_EQ(line_of(r.out, sims[1]->device()), "failed: error reply \"E65809\" at the end frame");
    EXPECT_NE(r.out.find("0 of 2 keyboards loaded"), std::string::npos) << r.out;
  }
}

// Waits up to `ms` for `done`; false when it did not come.
template <class F>
bool wait_for(F done, int ms) {
  // A steady clock, so that setting the system time during a test neither shortens nor stretches
  // the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the deadline. It is thus tried at least once even with a wait
  // of 0, and once more after the last sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A port named by a link in the scratch directory, as /dev/serial/by-id
// names an adapter: the keyboard hangs up at record 212 and the link goes,
// as an unplugged adapter's device does.
class PortThatGoesAway : public FleetDownload {
 protected:
  // The base comes first: it writes the SHOP.MAP that is loaded at the end of this function.
  void SetUp() override {
    FleetDownload::SetUp();
    link = dir.path() + "/kb";
    // No --expect: this keyboard is meant to break off at record 212, so its file cannot match.
    first = std::make_unique<Kbsim>(
        std::vector<std::string>{"--out", "first.map", "--hangup-at", "212"});
    ASSERT_FALSE(first->device().empty());
    // Its device's name goes when it hangs up; a line of it held open keeps
    // the kernel from giving the number to another test's new
    // pseudo-terminal, which a link left behind would then lead to.
    held_line = ::open(first->device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held_line, 0) << first->device();
    // The tests hand the tool the link and not the device. A second keyboard with another device
    // name can then take the first one's place under the same port name.
    ASSERT_EQ(symlink(first->device().c_str(), link.c_str()), 0);
    // Loaded here for the tests that drive a Fleet directly and so do not go through the command
    // line, which reads the file itself.
    ASSERT_EQ(load_setup_file("SHOP.MAP", file, error), Load::kLoaded) << error;
  }
  void TearDown() override {
    // This also runs when the set-up broke off early, where the line was not opened and is still
    // -1.
    if (held_line >= 0) ::close(held_line);
  }
  // The first keyboard has hung up, and its device is gone with the link.
  void unplug() {
    // Waits for kbsim to end, which it does with status 1 as no end frame came. Only then is the
    // hang-up certain to have happened.
    ASSERT_EQ(first->wait(20000), 1) << first->output();
    // The link has to be removed and not just left dangling, because symlink() refuses a name that
    // exists and the test may create it again.
    ASSERT_EQ(unlink(link.c_str()), 0);
  }
  // Starts the download and waits until it waits for the device.
  void start_and_unplug(Fleet& fleet) {
    // The download must be running first: kbsim hangs up when record 212 comes, so without a
    // sender unplug() would wait in vain.
    fleet.start();
    unplug();
    EXPECT_TRUE(wait_for(
        [&] {
          // The state is held as a plain number that is loaded while the port is at work, hence
          // the cast of the enumerator. Index 0 is the one port these tests use.
          return fleet.progress(0).state.load() == static_cast<int>(PortState::kAwaitingDevice);
        },
        5000));
  }
  // The common beginning of the expected texts. It names the link, as the port was given, and not
  // the device behind it.
  std::string went_away() const {
    return link + ": the device went away at record 212 (the line was hung up)";
  }
  std::string link, error;
  std::unique_ptr<Kbsim> first;
  int held_line = -1;
  SetupFile file;
};

// The return must be noticed by name alone: the link comes back pointing to a different
// pseudo-terminal with a fresh keyboard, which must then receive the whole file.
TEST_F(PortThatGoesAway, ARetryWaitsForItToComeBack) {
  // One retry and a wait of 5000 ms. The link returns about a second into it, well before it runs
  // out.
  FleetOptions opt;
  opt.retries = 1;
  opt.wait_port_ms = 5000;
  Fleet fleet({link}, file.img->working, opt);
  start_and_unplug(fleet);
  // Plugged in again a second into the wait, as a fresh keyboard.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Kbsim second({"--out", "second.map", "--expect", "SHOP.MAP"});
  ASSERT_FALSE(second.device().empty());
  ASSERT_EQ(symlink(second.device().c_str(), link.c_str()), 0);
  EXPECT_TRUE(wait_for([&] { return fleet.done(); }, 30000)) << "still running";
  // If the wait above timed out, the stop lets join() return and the test fail with its message.
  // After a normal end it comes too late to change a result, as r.ok confirms.
  fleet.stop();
  const auto results = fleet.join();
  const PortResult& r = results[0];
  EXPECT_TRUE(r.ok) << failure_text(r.failure);
  // The time spent waiting is not an attempt of its own: one that broke off and one that
  // succeeded.
  EXPECT_EQ(r.attempts, 2);
  ASSERT_EQ(r.retried.size(), 1u);
  const TransferFailure& gone = r.retried[0];
  EXPECT_EQ(gone.kind, TransferFailure::Kind::kPortError);
  EXPECT_EQ(gone.record, 212);
  EXPECT_TRUE(gone.went_away);
  EXPECT_EQ(gone.came_back, true);
  // For a device that came back the text ends with the reason it was lost. The words on not coming
  // back and the error of reopening are left out.
  EXPECT_EQ(failure_text(gone), went_away());
  EXPECT_EQ(line_of(summary_text(results, false), link), "ok after 1 retry (" + went_away() + ")");
  const auto j = nlohmann::json::parse(summary_json("SHOP.MAP", results, false));
  EXPECT_EQ(j["ports"][0]["retried"][0]["came_back"], true);
  EXPECT_EQ(second.wait(5000), 0) << second.output();
  EXPECT_EQ(read_file("second.map"), read_file("SHOP.MAP"));
}

// The whole tool on the same loss, without a return. The dangling link gives the same "No such
// file or directory" as a missing one, so the message names the link.
TEST_F(PortThatGoesAway, ADeviceThatDoesNotComeBackFailsSayingWhereItWent) {
  // The link stays, leading nowhere once the keyboard has hung up.
  const Result r =
      run({"download", "SHOP.MAP", "--retries", "1", "--wait-port", "1", "--port", link});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The vain opening after the wait counts as the second attempt, yet the text leads with the loss
  // at record 212.
  EXPECT_EQ(line_of(r.out, link), "failed after 2 attempts: " + went_away() +
                                      " and did not come back (cannot open " + link +
                                      ": No such file or directory)")
      << r.out;
  // There is no --quiet here, so the waiting state must have appeared among the plain progress
  // lines.
  EXPECT_NE(r.err.find("waiting for device"), std::string::npos) << r.err;
  EXPECT_EQ(first->wait(5000), 1) << first->output();
}

// The wait for the device is set to 20000 ms and the port must be done within 5000 ms of the stop,
// so running out of time cannot pass for obeying it.
TEST_F(PortThatGoesAway, StoppingEndsTheWait) {
  FleetOptions opt;
  opt.retries = 1;
  opt.wait_port_ms = 20000;
  Fleet fleet({link}, file.img->working, opt);
  start_and_unplug(fleet);
  fleet.stop();
  EXPECT_TRUE(wait_for([&] { return fleet.done(); }, 5000)) << "the wait went on";
  const auto results = fleet.join();
  // The stop replaces the loss of the device as the outcome: the port reports that it was stopped,
  // not that its line was hung up.
  EXPECT_EQ(results[0].failure.kind, TransferFailure::Kind::kStopped);
  EXPECT_EQ(line_of(summary_text(results, true), link).rfind("stopped", 0), 0u);
  EXPECT_EQ(results[0].attempts, 1) << "no attempt after the stop";
}

TEST_F(FleetDownload, AFileWithFaultsIsRefusedBeforeAnyByteUnlessForced) {
  // Country type 9 is above the limit of 7, a fault in the content of a file whose size is still
  // right. It is found by the check of the records and not by the loading.
  img->working[rec::kCountry][2] = 9;
  write_file("BAD.MAP", image_bytes(*img));
  std::string dev, err;
  // A bare pseudo-terminal in place of kbsim, so that the test itself can look for bytes on the
  // line.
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
  // Nothing to read within the wait gives 0 or less; a single byte sent by the tool would make
  // this positive.
  EXPECT_LE(line->read(buf, sizeof buf, 200), 0) << "a byte reached the keyboard";
  line.reset();

  // With --force the faulty file goes out as it is: kbsim is told to expect BAD.MAP itself, so a
  // silently corrected record would be noticed too.
  Kbsim kb({"--out", "got.map", "--expect", "BAD.MAP"});
  const Result forced = run({"download", "BAD.MAP", "--force", "--quiet", "--port", kb.device()});
  EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
  // Forcing turns the refusal into a warning but does not hide it, not even with --quiet.
  EXPECT_NE(forced.err.find("BAD.MAP: warning: record 652"), std::string::npos) << forced.err;
  EXPECT_EQ(kb.wait(5000), 0) << kb.output();
}

TEST_F(FleetDownload, UsageErrorsSendNothing) {
  // One byte short is enough: the loader must notice that the last part of the file is incomplete.
  std::vector<uint8_t> short_file = image_bytes(*img);
  short_file.pop_back();
  write_file("SHORT.MAP", short_file);
  // One keyboard by several names.
  std::string dev, err;
  auto line = open_pty_master(dev, err);
  ASSERT_TRUE(line) << err;
  ASSERT_EQ(symlink(dev.c_str(), "kb1"), 0);
  // Makes COM2 another name of the same line, for the row that names the device once as COM2 and
  // once with the connector prefix.
  setenv("SETUP161_COM2", dev.c_str(), 1);
  // The expected text is searched for within the message, so a row may give just the part that
  // tells its error from the others.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"download", "SHOP.MAP"}, "--port is required"},
      {{"download", "SHOP.MAP", "--port", "/dev/null", "--port", "/dev/null"},
       "/dev/null: named twice"},
      {{"download", "SHOP.MAP", "--port", dev, "--port", "kb1"},
       "kb1: the same keyboard as " + dev + " (both are " + dev + ")"},
      {{"download", "SHOP.MAP", "--port", "COM2", "--port", "connector:" + dev},
       "connector:" + dev + ": the same keyboard as COM2"},
      // A value is the next word only when that is no option.
      {{"download", "SHOP.MAP", "--port", "--quiet"},
       "--port: a value is missing (--quiet is an option)"},
      {{"download", "SHOP.MAP", "--port", dev, "--retries", "--json"},
       "--retries: a value is missing"},
      {{"download", "SHOP.MAP", "--port", "/dev/null", "--retries", "-1"}, "--retries"},
      {{"download", "SHOP.MAP", "--port", "/dev/null", "--wait-port", "-1"}, "--wait-port"},
      {{"download", "SHOP.MAP", "--port", dev, "--wait-port", "--json"},
       "--wait-port: a value is missing"},
      {{"download", "NONE.MAP", "--port", "/dev/null"}, "NONE.MAP: No such file or directory"},
      {{"download", "SHORT.MAP", "--port", "/dev/null"}, "SHORT.MAP: the file ends inside"},
  };
  for (const auto& c : cases) {
    // These runs must end before a port is used. Status 2 and an empty standard output show that
    // no transfer was begun and no summary written.
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args.back() << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // The environment belongs to the whole test process, so the variable would otherwise reach the
  // tests that run after this one.
  unsetenv("SETUP161_COM2");
  uint8_t buf[16];
  // One look after the whole table is enough for the rows that name this line, as the master was
  // open and unread throughout.
  EXPECT_LE(line->read(buf, sizeof buf, 100), 0) << "a byte reached the keyboard";
}

// A dry run tells whether the ports can be opened. Both kinds of connection are tried, beside a
// missing device that must still fail the run.
TEST_F(FleetDownload, ADryRunOpensEveryPortAndSendsNothing) {
  std::string serial, connector, err;
  auto a = open_pty_master(serial, err);
  auto b = open_pty_master(connector, err);
  ASSERT_TRUE(a && b) << err;
  const Result r = run({"download", "SHOP.MAP", "--dry-run", "--quiet", "--port", serial, "--port",
                        "connector:" + connector, "--port", "/nonexistent/ttyQ"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(line_of(r.out, serial), "ready: opened and let go, nothing sent") << r.out;
  EXPECT_EQ(line_of(r.out, "connector:" + connector), "ready: opened and let go, nothing sent");
  EXPECT_EQ(line_of(r.out, "/nonexistent/ttyQ"),
            "failed: cannot open /nonexistent/ttyQ: No such file or directory");
  EXPECT_NE(r.out.find("dry run: 2 of 3 keyboards ready; nothing was sent"), std::string::npos)
      << r.out;
  uint8_t buf[16];
  // The two masters are read separately, since the serial and the connector way of talking to a
  // keyboard might each let a first byte slip out.
  EXPECT_LE(a->read(buf, sizeof buf, 100), 0) << "a byte reached the serial keyboard";
  EXPECT_LE(b->read(buf, sizeof buf, 100), 0) << "a byte reached the connector keyboard";
  // kbsim sees at most a program that comes and goes without a word.
  Kbsim kb({"--out", "got.map", "--idle-ms", "300"});
  const Result k = run({"download", "SHOP.MAP", "--dry-run", "--json", "--port", kb.device()});
  EXPECT_EQ(k.status, 0) << k.out << k.err;
  const auto j = nlohmann::json::parse(k.out);
  EXPECT_EQ(j["dry_run"], true);
  EXPECT_EQ(j["ports"][0]["status"], "ready");
  // Status 1 is right here: from kbsim's side no end frame came, just as after a broken download.
  EXPECT_EQ(kb.wait(5000), 1);
  const std::string said = kb.output();
  EXPECT_EQ(said.find("received"), std::string::npos) << said;
}

// COM1 and COM2 are looked up in the environment. One leads to a keyboard and the other nowhere,
// so a mix-up of the two would change both results.
TEST_F(FleetDownload, ComOneAndComTwoAreTheEditorsPorts) {
  Kbsim kb({"--out", "got.map", "--expect", "SHOP.MAP"});
  setenv("SETUP161_COM1", kb.device().c_str(), 1);
  setenv("SETUP161_COM2", "/nonexistent/com2", 1);
  const Result r = run(
      {"download", "SHOP.MAP", "--quiet", "--retries", "0", "--port", "COM1", "--port", "com2"});
  // Removed right after the run and before the checks, so that the variables do not outlast it.
  unsetenv("SETUP161_COM1");
  unsetenv("SETUP161_COM2");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The line is headed by the name as typed, here also "com2" in small letters, while the reason
  // names the device that was really tried.
  EXPECT_EQ(line_of(r.out, "COM1"), "ok") << r.out;
  EXPECT_EQ(line_of(r.out, "com2"),
            "failed: cannot open /nonexistent/com2: No such file or directory");
  EXPECT_EQ(kb.wait(5000), 0) << kb.output();
}

// Being refused is not enough: the tool must leave the other program's hold as it found it, both
// after a download and after a dry run.
TEST_F(FleetDownload, APortHeldByAnotherProgramKeepsItsExclusiveUseAndLock) {
  HeldPty held;
  ASSERT_TRUE(held.held);
  // The empty string stands for a plain download and is not passed on, as it would reach the tool
  // as an argument of its own.
  for (const char* mode : {"", "--dry-run"}) {
    SCOPED_TRACE(*mode ? mode : "download");
    std::vector<std::string> args = {"download", "SHOP.MAP", "--quiet", "--retries",
                                     "0",        "--port",   held.path};
    if (*mode) args.push_back(mode);
    const Result r = run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(line_of(r.out, held.path), "failed: " + held.path + " is in use by another program");
    // Checked after the tool has finished, so that releasing the exclusive use or the lock on its
    // way out would show as well.
    EXPECT_TRUE(held.exclusive());
    EXPECT_TRUE(held.locked());
  }
}

TEST_F(FleetDownload, StoppingClosesEveryPortAndTellsWhereEachStood) {
  auto file = std::make_unique<SetupFile>();
  std::string error;
  ASSERT_EQ(load_setup_file("SHOP.MAP", *file, error), Load::kLoaded) << error;
  // Slow lines, so that the stop comes in the middle of the transfer and not after its end. The
  // connector keyboard is paced for the same reason.
  Kbsim a({"--out", "a.map", "--baud", "9600"});
  Kbsim b({"--out", "b.map", "--baud", "9600"});
  Kbsim c({"--connector", "--out", "c.map", "--pace-us", "1000", "--idle-ms", "1000"});
  Fleet fleet({a.device(), b.device(), "connector:" + c.device()}, file->img->working);
  fleet.start();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The smallest of the three counts, so that reaching 20 means that each port is well under way.
  auto least = [&] {
    return std::min({fleet.progress(0).records.load(), fleet.progress(1).records.load(),
                     fleet.progress(2).records.load()});
  };
  // The time limit keeps a port that hangs from holding up the test for ever; the checks after the
  // stop then tell what happened.
  while (least() < 20 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  fleet.stop();
  const auto results = fleet.join();
  for (const auto& r : results) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure.kind, TransferFailure::Kind::kStopped);
    // Both limits matter: 0 would mean that the port was stopped before it sent anything, and
    // kRecords that it had already finished.
    EXPECT_GT(r.records, 0);
    EXPECT_LT(r.records, kRecords);
    // With 20 records confirmed, numbers 0 to 19, the port stands at record 20: the count is also
    // the number of the next record.
    EXPECT_EQ(failure_text(r.failure), "stopped at record " + std::to_string(r.records));
  }
  // Every keyboard saw its line closed (they end without an end frame).
  EXPECT_EQ(a.wait(3000), 1) << a.output();
  EXPECT_EQ(b.wait(3000), 1) << b.output();
  EXPECT_EQ(c.wait(3000), 1) << c.output();
}

// setup161-tool as its own process on a terminal of `cols` columns with
// TERM=`term`: all it wrote there (standard output and error) and its exit
// status. Bounded: a tool that does not end within a minute is killed.
struct OnTerminal {
  // Stays -1 when no process could be started, a value that an exit status or a signal cannot
  // give.
  int status = -1;
  std::string bytes;
};
OnTerminal run_on_terminal(const std::vector<std::string>& args, const char* term, int cols) {
  OnTerminal r;
  // The size is handed to forkpty, so the terminal has its width before the tool asks for it.
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = 25;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return r;
  if (pid == 0) {
    // Set in the child after the fork, so the TERM of the test process stays as it was.
    setenv("TERM", term, 1);
    exec_program(program_directory() + "setup161-tool", args);
  }
  // The minute is for the whole run. A tool that keeps writing does not extend it, since the
  // deadline is compared on every pass.
  const uint64_t until = monotonic_ms() + 60000;
  char buf[4096];
  for (;;) {
    const uint64_t now = monotonic_ms();
    if (now >= until) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{master, POLLIN, 0};
    // The remaining time is above 0 here because of the check before it. A timeout or an
    // interrupted poll goes back to that check, which decides whether to go on.
    if (poll(&p, 1, static_cast<int>(until - now)) <= 0) continue;
    const ssize_t n = read(master, buf, sizeof buf);
    // On Linux, reading the master fails once the last descriptor of the terminal side is closed,
    // so an error is the normal end here.
    if (n <= 0) break;  // the tool has closed the terminal
    r.bytes.append(buf, static_cast<size_t>(n));
  }
  int st = 0;
  // Waiting comes after the reading, since a tool with more output than the terminal can hold
  // would block and not exit. The master is closed last, because closing it hangs up on a process
  // that is still running.
  waitpid(pid, &st, 0);
  close(master);
  // The shell's way of putting both into one number: an exit status as it is, a signal as 128 plus
  // its number, so a killed tool gives 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

// The progress lines as they stood on the screen: control sequences and
// carriage returns taken out, one entry per line that holds a count.
std::vector<std::string> progress_lines(const std::string& bytes) {
  // Carriage returns have to go as well: the terminal turns each line end into "\r\n", which would
  // add a column to the measured lines and spoil the match of their endings.
  static const std::regex controls("\x1b\\[[0-9;?]*[A-Za-z]|\r");
  std::vector<std::string> lines;
  std::istringstream in(std::regex_replace(bytes, controls, ""));
  for (std::string l; std::getline(in, l);) {
    // The count marks a progress line; the summary, which shares the terminal, has none and is
    // left out.
    if (l.find("/658") != std::string::npos) lines.push_back(l);
  }
  return lines;
}

TEST_F(FleetDownload, ProgressFitsANarrowTerminalAndIsPlainOnADumbOne) {
  for (const char* term : {"xterm", "dumb"}) {
    SCOPED_TRACE(term);
    // The dumb entry lacks cursor up and clear to end of line, and without both the progress falls
    // back to plain lines.
    const bool live = std::string(term) != "dumb";
    Kbsim a({"--out", "a.map", "--baud", "38400"});
    Kbsim b({"--connector", "--out", "b.map", "--idle-ms", "3000"});
    const OnTerminal r = run_on_terminal(
        {"download", "SHOP.MAP", "--port", a.device(), "--port", "connector:" + b.device()}, term,
        40);
    EXPECT_EQ(r.status, 0) << r.bytes;
    const std::vector<std::string> lines = progress_lines(r.bytes);
    // Guards the loop below, which would pass without a word if no progress line had been found.
    ASSERT_GE(lines.size(), 4u) << r.bytes;
    // The whole line must match, so it has to end in a complete state word with or without a try:
    // "sendin" or "(try" at the end would fail.
    static const std::regex whole_state(
        ".* (waiting|opening|enter setup|sending|end frame|retrying|waiting for device|ok|"
        "failed|stopped)( \\(try [0-9]+\\))?");
    for (const auto& l : lines) {
      // Less than 40 and not equal to it: the last column stays free, so that the cursor cannot be
      // carried to the next line and upset the redrawing.
      EXPECT_LT(l.size(), 40u) << "wraps: " << l;
      EXPECT_TRUE(std::regex_match(l, whole_state)) << "cut: " << l;
    }
    // Redrawn in place with the terminal's own cursor up and clear to end
    // of line, or plain lines without a single control sequence.
    EXPECT_EQ(r.bytes.find("\x1b[A") != std::string::npos, live) << r.bytes;
    // Both sequences are looked for, and must be missing on the dumb terminal, because drawing in
    // place rests on the pair.
    EXPECT_EQ(r.bytes.find("\x1b[K") != std::string::npos, live) << r.bytes;
    if (!live) {
      EXPECT_EQ(r.bytes.find('\x1b'), std::string::npos) << r.bytes;
    }
    EXPECT_NE(r.bytes.find("2 of 2 keyboards loaded"), std::string::npos) << r.bytes;
    EXPECT_EQ(a.wait(5000), 0) << a.output();
    EXPECT_EQ(b.wait(5000), 0) << b.output();
  }
}

// One line laid out alone at shrinking widths, with the device given at most 32 columns. The name
// is cut at its front, where adapters differ least: "..." and its last 29 characters.
TEST(FleetReplies, ProgressLinesGiveWayFromTheBarToTheDevice) {
  const std::string dev = "/dev/serial/by-id/usb-FTDI_FT232R-if00";
  struct Case {
    int max;
    const char* line;
  };
  // Without the bar the line takes 32 + 2 + 7 + 1 + 7 + 8 = 57 columns, and a bar costs 3 more
  // than its inside. At 66 that leaves 6 inside; at 60 nothing is left, so the bar goes. At 39 the
  // device shrinks to 39 - 25 = 14. The marks are rounded down: 212 of 658 fills 6 of 20 columns,
  // or 1 of 6.
  const Case cases[] = {
      {0, "...al/by-id/usb-FTDI_FT232R-if00  [######              ] 212/658 sending (try 2)"},
      {66, "...al/by-id/usb-FTDI_FT232R-if00  [#     ] 212/658 sending (try 2)"},
      {60, "...al/by-id/usb-FTDI_FT232R-if00  212/658 sending (try 2)"},
      {39, "...FT232R-if00  212/658 sending (try 2)"},
      // Then the count, then the try: the state word is never cut.
      {25, "...-if00  sending (try 2)"},
      {20, "...32R-if00  sending"},
      {10, "sending"},
      {3, "sending"},
  };
  for (const Case& c : cases) {
    const std::string line = progress_line(dev, 32, PortState::kSending, 212, 2, c.max);
    EXPECT_EQ(line, c.line) << c.max;
    // "sending" has 7 columns and is not cut, so the limit of 3 cannot be kept and is left out of
    // this check.
    if (c.max >= 7) {
      EXPECT_LE(static_cast<int>(line.size()), c.max) << line;
    }
  }
}

TEST(FleetReplies, OneBlockOfProgressSharesItsColumns) {
  // The widest state of the block lays out every line: the bars and the
  // counts stand one under the other, and no state word is cut.
  const struct {
    const char* device;
    PortState state;
    int records, attempt;
  } ports[] = {
      {"/dev/ttyUSB0", PortState::kSending, 329, 1},
      {"/dev/ttyUSB10", PortState::kAwaitingDevice, 212, 2},
      {"/dev/ttyUSB2", PortState::kFailed, 0, 3},
  };
  // 0 stands for no limit. The other widths are chosen so that the bar goes between 60 and 45, and
  // the count between 45 and 30.
  for (const int max : {0, 79, 60, 45, 30}) {
    SCOPED_TRACE(max);
    // 13 is the length of /dev/ttyUSB10, the longest name in the block. The state takes 18 columns
    // and the try 8, though no single line needs to be the widest in all three.
    const ProgressLayout layout =
        progress_layout(13, static_cast<int>(std::string("waiting for device").size()),
                        static_cast<int>(std::string(" (try 2)").size()), max);
    // Where the bar ends and the count stands in the first line. Both are npos when the layout
    // leaves that part out, and the other lines must then lack it too.
    size_t bar_end = std::string::npos, count_at = std::string::npos;
    for (const auto& p : ports) {
      const std::string line = progress_line(p.device, layout, p.state, p.records, p.attempt);
      if (max > 0) {
        EXPECT_LE(static_cast<int>(line.size()), max) << line;
      }
      const std::string state = state_name(p.state);
      EXPECT_NE(line.find(state), std::string::npos) << line;
      // The first line sets the columns for the rest, so it is not compared with itself.
      if (&p == &ports[0]) {
        bar_end = line.find(']');
        count_at = line.find("/658");
        continue;
      }
      EXPECT_EQ(line.find(']'), bar_end) << line;
      EXPECT_EQ(line.find("/658"), count_at) << line;
    }
    // Wide enough lines keep the bar, narrower ones the count.
    EXPECT_EQ(bar_end != std::string::npos, max == 0 || max >= 60);
    // Count, space, state and try take 7 + 1 + 18 + 8 = 34 columns. That fits in 45 beside a
    // shortened device name, but not in 30 even without one.
    EXPECT_EQ(count_at != std::string::npos, max == 0 || max >= 45);
  }
}

// Bytes from the keyboard end up in messages on a terminal, so control bytes are written as \x and
// two digits, and an escape sequence is shown and not obeyed.
TEST(FleetReplies, KeyboardBytesArePrintedSafely) {
  // The closing 0x03 of a reply is dropped. Quote and backslash are written as codes too, as the
  // messages put the reply in quotes and use the backslash for the codes themselves.
  const struct {
    std::vector<uint8_t> bytes;
    std::string text;
  } cases[] = {
      {{'R', '0', '0', '5', '0', '9', 0x03}, "R00509"},
      {{0x1B, '[', '2', 'J', 0x03}, "\\x1B[2J"},
      {{'"', '\\', 0xFF, 0x00}, "\\x22\\x5C\\xFF\\x00"},
  };
  for (const auto& c : cases) {
    // The length is passed along because a reply may hold a 0x00, which must be printed and not
    // end the text.
    EXPECT_EQ(printable_reply(c.bytes.data(), static_cast<int>(c.bytes.size())), c.text);
  }
}

}  // namespace
}  // namespace tool
