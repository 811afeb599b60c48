// The guard process: it stands under low descriptor limits, says why when
// it cannot, and a guard that died costs its owner nothing.
#include "platform/exit_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "support/child_run.h"

namespace {

// Shared with the forked owner and its guard: [0] what the guard did, [1]
// what the owner's handlers did.
std::atomic<int>* shared_counters() {
  static std::atomic<int>* a = [] {
    void* p = mmap(nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : new (p) std::atomic<int>[2] { 0, 0 };
  }();
  return a;
}
std::atomic<int>* acted() {
  return &shared_counters()[0];
}
std::atomic<int>* handled() {
  return &shared_counters()[1];
}

void note_owner_gone(const void* arg, int kept_fd) {
  acted()->store(*static_cast<const int*>(arg) + (kept_fd >= 0 ? 1000 : 0));
}

// Runs `owner` in a child process with the default SIGPIPE action; its
// exit status, or 128 + the signal that ended it (bounded: 10 s).
int in_child(const std::function<int()>& owner) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    _exit(owner());
  }
  const ChildResult r = child_run_detail::wait_bounded(pid, 10000);
  return r.signal ? 128 + r.signal : r.status;
}

bool wait_for_action(int want) {
  for (int i = 0; i < 500; ++i) {
    if (acted()->load() == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(ExitGuard, StandsAndActsUnderLowDescriptorLimits) {
  ASSERT_NE(acted(), nullptr);
  // The owner holds every descriptor but the two its end of the guard
  // takes: all the guard's own are far below the limit.
  for (const int limit : {100, 64, 16}) {
    acted()->store(0);
    static int tag;
    tag = limit;
    const int status = in_child([&] {
      const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return 10;
      int kept = -1;
      while (kept < limit - 3) {
        kept = ::open("/dev/null", O_RDONLY);
        if (kept < 0) return 11;
      }
      ExitGuard g;
      if (!start_exit_guard(note_owner_gone, &tag, kept, g)) return 12;
      // Gone without a word: the guard acts.
      return 0;
    });
    EXPECT_EQ(status, 0) << "limit " << limit;
    EXPECT_TRUE(wait_for_action(limit + 1000)) << "limit " << limit << ": " << acted()->load();
  }
}

TEST(ExitGuard, OneThatCannotStandSaysSoBeforeTheOwnerGoesOn) {
  // Four descriptors leave the guard no room to put its own in place.
  const int status = in_child([] {
    const rlimit rl{5, 5};
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return 10;
    static int tag = 1;
    ExitGuard g;
    if (start_exit_guard(note_owner_gone, &tag, -1, g)) return 11;
    return errno == EMFILE ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
}

TEST(ExitGuard, OneThatDiedCostsTheOwnerNothing) {
  acted()->store(0);
  const int status = in_child([] {
    static int tag = 7;
    ExitGuard g;
    if (!start_exit_guard(note_owner_gone, &tag, -1, g)) return 10;
    kill(g.pid, SIGKILL);
    reap_exit_guard(g.pid, true);
    // No SIGPIPE for the word nobody hears.
    exit_guard_done(g.fd);
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(acted()->load(), 0);
}

TEST(ExitGuard, DoneEndsItWithoutActing) {
  acted()->store(0);
  static int tag = 3;
  ExitGuard g;
  ASSERT_TRUE(start_exit_guard(note_owner_gone, &tag, -1, g));
  exit_guard_done(g.fd);
  reap_exit_guard(g.pid, true);
  EXPECT_EQ(acted()->load(), 0);
}

// The owner's handlers do not run in the guard, on its copy of the owner's
// state: a signal sent to every process of the program (killall) leaves the
// guard standing, and it still acts when its owner dies.
TEST(ExitGuard, TheOwnersHandlersDoNotRunInIt) {
  acted()->store(0);
  handled()->store(0);
  const int status = in_child([] {
    struct sigaction sa {};
    sa.sa_handler = [](int) { handled()->fetch_add(1); };
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGUSR1, SIGUSR2, SIGPWR}) sigaction(sig, &sa, nullptr);
    static int tag = 5;
    ExitGuard g;
    if (!start_exit_guard(note_owner_gone, &tag, -1, g)) return 10;
    for (int sig : {SIGUSR1, SIGUSR2, SIGPWR}) kill(g.pid, sig);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(g.pid, nullptr, WNOHANG) != 0) return 11;  // it must still stand
    return 0;                                              // without a word: the guard acts
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(wait_for_action(5)) << acted()->load();
  EXPECT_EQ(handled()->load(), 0);
}
