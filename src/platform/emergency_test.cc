#include "platform/emergency.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace {

std::atomic<int> g_runs[6];

template <int N>
void counted() {
  ++g_runs[N];
}

TEST(EmergencyRestore, RegistrationFromSeveralThreadsKeepsEachOnce) {
  const RestoreFn fns[] = {counted<0>, counted<1>, counted<2>, counted<3>, counted<4>, counted<5>};
  std::atomic<bool> done{false};
  // The restores run meanwhile, as a signal on another thread would.
  std::thread runner([&] {
    while (!done.load()) run_emergency_restores();
  });
  std::vector<std::thread> editors;
  for (RestoreFn fn : fns) {
    editors.emplace_back([fn] {
      for (int i = 0; i < 2000; ++i) {
        add_emergency_restore(fn);
        add_emergency_restore(fn);
        remove_emergency_restore(fn);
      }
      add_emergency_restore(fn);
    });
  }
  for (auto& t : editors) t.join();
  done.store(true);
  runner.join();

  for (auto& r : g_runs) r.store(0);
  run_emergency_restores();
  for (auto& r : g_runs) EXPECT_EQ(r.load(), 1);
  for (RestoreFn fn : fns) remove_emergency_restore(fn);
  run_emergency_restores();
  for (auto& r : g_runs) EXPECT_EQ(r.load(), 1);
}

// Each restore writes its letter to the pipe of the child that runs it.
int g_trace = -1;
template <char C>
void traced() {
  const char c = C;
  if (write(g_trace, &c, 1) != 1) _exit(3);
}

struct Ending {
  std::string order;  // the letters in the order the restores ran
  int status;         // as waitpid gives it
};

// Runs `way_out` in a child in which a terminal ('t'), a capture ('c') and a
// serial port ('s') registered their restores the way the program does: the
// terminal first, the capture taken, given back and taken again after the
// port was opened. `started_with`, when given, runs first: what the child
// was started with. Bounded: a child that does not end in time is killed.
template <typename Fn>
Ending end_child(Fn&& way_out, void (*started_with)() = nullptr) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_trace = fds[1];
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (started_with) started_with();
    install_emergency_handlers();
    add_emergency_restore(traced<'t'>);
    add_emergency_restore(traced<'c'>);
    remove_emergency_restore(traced<'c'>);
    add_emergency_restore(traced<'s'>);
    add_emergency_restore(traced<'t'>);  // registered once: keeps its place
    add_emergency_restore(traced<'c'>);
    way_out();
    _exit(4);
  }
  close(fds[1]);
  Ending e{"", -1};
  const uint64_t until = monotonic_ms() + 5000;
  for (;;) {
    const uint64_t now = monotonic_ms();
    if (now >= until) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(until - now)) <= 0) break;
    char buf[16];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    e.order.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  while (waitpid(pid, &e.status, WNOHANG) == 0) {
    if (monotonic_ms() >= until) {
      kill(pid, SIGKILL);
      waitpid(pid, &e.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return e;
}

// The capture's restore puts back the terminal state it found, which is the
// program's own: it must run before the terminal's, which puts back the
// state the program found, or the shell is left in the program's mode.
TEST(EmergencyRestore, LastTakenIsGivenBackFirstOnEveryWayOut) {
  const std::string want = "cst";
  {
    const Ending e = end_child([] {
      run_emergency_restores();
      _exit(0);
    });
    EXPECT_EQ(e.order, want) << "run directly";
    EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << e.status;
  }
  {
    const Ending e = end_child([] { std::exit(0); });
    EXPECT_EQ(e.order, want) << "exit";
    EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << e.status;
  }
  // A signal restores once and then ends the program as the signal would:
  // each whose default action ends a process.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGXCPU,
                  SIGVTALRM, SIGPROF, SIGALRM, SIGPWR, SIGSYS, SIGIO, SIGRTMIN, SIGRTMAX}) {
    const Ending e = end_child([sig] { std::raise(sig); });
    EXPECT_EQ(e.order, want) << strsignal(sig);
    EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == sig)
        << strsignal(sig) << ": " << e.status;
  }
}

// A signal ignored since the start stays ignored; SIGXFSZ is ignored, so
// that a write past the file size limit fails with EFBIG and the program
// lives to say so.
TEST(EmergencyRestore, IgnoredSignalsStayIgnoredAndTheFileSizeLimitIsAFailedWrite) {
  const Ending e = end_child(
      [] {
        std::raise(SIGUSR1);
        const rlimit small{4096, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &small);
        char name[] = "/tmp/setup161-fsize-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) _exit(6);
        unlink(name);
        static char block[8192];
        const ssize_t n = write(fd, block, sizeof block);
        const ssize_t more = write(fd, block, sizeof block);
        _exit(n == 4096 && more < 0 && errno == EFBIG ? 0 : 7);
      },
      [] { signal(SIGUSR1, SIG_IGN); });
  EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << e.status;
}

// The full-screen program's way: the first stop signal is only noted for
// its loop, which ends the run in order; nothing is restored at signal time.
TEST(EmergencyRestore, AWatchingProgramIsToldOfTheFirstStopSignal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGPWR}) {
    const Ending e = end_child([sig] {
      watch_stop_signals();
      std::raise(sig);
      if (stop_signal() != sig) _exit(5);
      // The loop's own way out, in order.
      run_emergency_restores();
      _exit(0);
    });
    EXPECT_EQ(e.order, "cst") << strsignal(sig);
    EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0)
        << strsignal(sig) << ": " << e.status;
  }
  // Other signals end the program at once, as before.
  for (int sig : {SIGQUIT, SIGUSR1, SIGPIPE}) {
    const Ending quit = end_child([sig] {
      watch_stop_signals();
      std::raise(sig);
    });
    EXPECT_EQ(quit.order, "cst") << strsignal(sig);
    EXPECT_TRUE(WIFSIGNALED(quit.status) && WTERMSIG(quit.status) == sig)
        << strsignal(sig) << ": " << quit.status;
  }
}

// A program that does not end after the first stop signal is still ended,
// restored: by a second signal, or when the grace time runs out.
TEST(EmergencyRestore, AStuckWatchingProgramIsEndedAllTheSame) {
  const Ending twice = end_child([] {
    watch_stop_signals();
    std::raise(SIGTERM);
    std::raise(SIGHUP);
    _exit(5);
  });
  EXPECT_EQ(twice.order, "cst");
  EXPECT_TRUE(WIFSIGNALED(twice.status) && WTERMSIG(twice.status) == SIGHUP) << twice.status;

  const Ending stuck = end_child([] {
    watch_stop_signals(1);
    std::raise(SIGTERM);
    for (;;) pause();
  });
  EXPECT_EQ(stuck.order, "cst");
  EXPECT_TRUE(WIFSIGNALED(stuck.status) && WTERMSIG(stuck.status) == SIGTERM) << stuck.status;
}

}  // namespace
