// setup161-tool download as its own process against many kbsim keyboards:
// hundreds in one command, a Ctrl+C among them, low descriptor limits, a
// guard process that dies; and the duplicate check over thousands of names.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/speaker.h"
#include "support/child_run.h"
#include "support/kbsim_child.h"
#include "support/test_support.h"
#include "tool/fleet.h"

namespace tool {
namespace {

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// setup161-tool as a child process, standard output and error in files of
// the current directory; `nofile` soft and hard limits when not 0.
class ToolProcess {
 public:
  ToolProcess(const std::vector<std::string>& args, rlim_t soft = 0, rlim_t hard = 0) {
    pid_ = fork();
    if (pid_ != 0) return;
    // The tool holds only what it is started with: the test's own
    // descriptors (one pipe a simulator) stay out of its limit.
    close_range(3, ~0U, 0);
    const int out = ::open("tool.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open("tool.err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    if (soft != 0) {
      const rlimit rl{soft, hard};
      if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(125);
    }
    exec_program(program_directory() + "setup161-tool", args);
  }
  ~ToolProcess() { wait(1000); }
  pid_t pid() const { return pid_; }
  // The exit status, 128 + the signal; -1 when killed for taking longer than `ms`.
  int wait(int ms) {
    if (pid_ <= 0) return status_;
    const ChildResult r = child_run_detail::wait_bounded(pid_, ms);
    pid_ = -1;
    status_ = r.status >= 0 ? r.status : r.signal == SIGKILL ? -1 : 128 + r.signal;
    return status_;
  }
  std::string out() const { return text_of("tool.out"); }
  std::string err() const { return text_of("tool.err"); }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

class ManyKeyboards : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kbsim_path().c_str(), X_OK), 0) << "build kbsim first";
    write_file("SHOP.MAP", read_file(factory_file_path()));
  }
  // `n` simulated keyboards with `extra` options, each writing kbN.map.
  void start(int n, const std::vector<std::string>& extra = {}) {
    for (int i = 0; i < n; ++i) {
      std::vector<std::string> a = extra;
      a.insert(a.end(), {"--out", "kb" + std::to_string(i) + ".map"});
      if (std::find(a.begin(), a.end(), "--idle-ms") == a.end()) {
        a.insert(a.end(), {"--idle-ms", "30000"});
      }
      kbs.push_back(std::make_unique<Kbsim>(a));
      ASSERT_FALSE(kbs.back()->device().empty()) << "simulator " << i;
    }
  }
  std::vector<std::string> download_args() const {
    std::vector<std::string> a = {"download", "SHOP.MAP"};
    for (const auto& k : kbs) a.insert(a.end(), {"--port", k->device()});
    return a;
  }
  // Every simulator ended with the whole file, equal byte for byte.
  void expect_all_loaded() {
    const std::vector<uint8_t> want = read_file("SHOP.MAP");
    for (size_t i = 0; i < kbs.size(); ++i) {
      EXPECT_EQ(kbs[i]->wait(20000), 0) << kbs[i]->device() << ": " << kbs[i]->output();
      EXPECT_EQ(read_file("kb" + std::to_string(i) + ".map"), want) << kbs[i]->device();
    }
  }
  ScratchDir dir;
  std::vector<std::unique_ptr<Kbsim>> kbs;
};

TEST_F(ManyKeyboards, TwoHundredFiftySixInOneCommandAreEachLoadedByteForByte) {
  start(256);
  ToolProcess tool(download_args());
  ASSERT_EQ(tool.wait(50000), 0) << tool.out() << tool.err();
  const std::string out = tool.out();
  EXPECT_NE(out.find("256 of 256 keyboards loaded\n"), std::string::npos) << out;
  for (const auto& k : kbs) EXPECT_NE(out.find(k->device() + ": ok\n"), std::string::npos);
  expect_all_loaded();
}

TEST_F(ManyKeyboards, ACtrlCStopsEveryOneAndSaysAtWhichRecordEachWas) {
  start(256, {"--baud", "9600"});
  ToolProcess tool(download_args());
  // In the middle: every port is sending (plain progress lines, one each
  // time a port changes state).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const std::string err = tool.err();
    size_t sending = 0;
    for (size_t at = 0; (at = err.find(" sending\n", at)) != std::string::npos; ++at) ++sending;
    if (sending >= kbs.size() || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(tool.pid(), SIGINT);
  ASSERT_EQ(tool.wait(20000), 128 + SIGINT) << tool.out() << tool.err();
  const std::string out = tool.out();
  EXPECT_NE(out.find("download interrupted: 0 of 256 keyboards loaded"), std::string::npos) << out;
  static const std::regex stopped(": stopped at record ([0-9]+)\n");
  for (const auto& k : kbs) {
    const size_t at = out.find(k->device() + ": ");
    ASSERT_NE(at, std::string::npos) << k->device() << " not told:\n" << out;
    std::smatch m;
    const std::string line =
        out.substr(at + k->device().size(), out.find('\n', at) - at - k->device().size() + 1);
    ASSERT_TRUE(std::regex_match(line, m, stopped)) << k->device() << line;
    EXPECT_GT(std::stoi(m[1]), 0) << k->device();
    EXPECT_LT(std::stoi(m[1]), kRecords) << k->device();
    // The port was let go: the simulator ends without an end frame.
    EXPECT_EQ(k->wait(10000), 1) << k->device() << ": " << k->output();
  }
}

// Under a low descriptor limit the tool raises its own as far as the hard
// limit lets it, queues the ports beyond what that allows, and refuses
// before anything is sent when not one fits.
TEST_F(ManyKeyboards, DescriptorLimitsRaiseQueueOrRefuseBeforeAnythingIsSent) {
  const struct {
    const char* name;
    rlim_t soft, hard;
    int keyboards;
    int status;
    const char* said;     // on standard error, or "" for nothing
    const char* summary;  // the last line of standard output
  } cases[] = {
      {"ulimit -n 100, one keyboard", 100, 100, 1, 0, "", "1 of 1 keyboard loaded\n"},
      {"ulimit -n 64, one keyboard", 64, 64, 1, 0, "", "1 of 1 keyboard loaded\n"},
      {"a soft limit raised to the hard one", 40, 4096, 40, 0, "", "40 of 40 keyboards loaded\n"},
      {"more ports than the limit: the rest wait", 40, 40, 40, 0, "open files (ulimit -n) lets ",
       "40 of 40 keyboards loaded; 30 waited for a free port (the descriptor limit)\n"},
      {"not one port fits", 8, 8, 1, 2, "the limit of 8 open files (ulimit -n) leaves no room", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kbs.clear();
    start(c.keyboards, {"--idle-ms", c.status == 0 ? "30000" : "1000"});
    if (::testing::Test::HasFatalFailure()) return;
    std::vector<std::string> args = download_args();
    args.push_back("--quiet");
    ToolProcess tool(args, c.soft, c.hard);
    ASSERT_EQ(tool.wait(50000), c.status) << tool.out() << tool.err();
    const std::string out = tool.out(), err = tool.err();
    if (*c.said) {
      EXPECT_NE(err.find(c.said), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    if (c.status == 0) {
      ASSERT_GE(out.size(), std::strlen(c.summary));
      // The count that waited depends on how many descriptors the tool
      // holds besides its ports; the words do not.
      const std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
      if (std::string(c.summary).find("waited") != std::string::npos) {
        EXPECT_TRUE(std::regex_match(
            last, std::regex("40 of 40 keyboards loaded; [0-9]+ waited for a free port "
                             "\\(the descriptor limit\\)\n")))
            << last;
      } else {
        EXPECT_EQ(last, c.summary);
      }
      expect_all_loaded();
    } else {
      EXPECT_EQ(out, "");
      // Nothing was sent: the simulator was never opened.
      for (auto& k : kbs) EXPECT_EQ(k->wait(10000), 1) << k->output();
    }
  }
}

// The guard processes of the tool, read from /proc.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(task.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::istringstream in(text_of(task + "/" + e->d_name + "/children"));
    for (pid_t c; in >> c;) out.push_back(c);
  }
  closedir(d);
  return out;
}

TEST_F(ManyKeyboards, AGuardKilledMidTransferDoesNotEndIt) {
  start(1, {"--baud", "38400"});
  ToolProcess tool(download_args());
  std::vector<pid_t> guards;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (guards.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    guards = children_of(tool.pid());
  }
  ASSERT_EQ(guards.size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(guards[0], SIGKILL);
  ASSERT_EQ(tool.wait(30000), 0) << tool.out() << tool.err();
  EXPECT_NE(tool.out().find("1 of 1 keyboard loaded"), std::string::npos) << tool.out();
  expect_all_loaded();
}

TEST(PortNames, FourThousandAreEachResolvedOnceAndTheFirstClashIsNamed) {
  ScratchDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 4096; ++i) {
    names.push_back(dir.path() + "/tty" + std::to_string(i));
    write_file(names.back(), {});
  }
  // Two clashes: the earlier one is told, with the earliest name it meets.
  ASSERT_EQ(link(names[17].c_str(), (dir.path() + "/hard17").c_str()), 0);
  names.insert(names.begin() + 2000, dir.path() + "/hard17");
  ASSERT_EQ(symlink(names[100].c_str(), (dir.path() + "/soft100").c_str()), 0);
  names.push_back(dir.path() + "/soft100");
  const auto same = find_same_keyboard(names);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->first, 17u);
  EXPECT_EQ(same->second, 2000u);
  EXPECT_EQ(same->why, "one device node");
  names.erase(names.begin() + 2000);
  const auto later = find_same_keyboard(names);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->first, 100u);
  EXPECT_EQ(later->second, 4096u);
  EXPECT_EQ(later->why, "both are " + names[100]);
  names.pop_back();
  EXPECT_FALSE(find_same_keyboard(names).has_value());
}

}  // namespace
}  // namespace tool
