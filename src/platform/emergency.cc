#include "platform/emergency.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <mutex>

namespace {

// The registry is edited by any thread under the mutex; a signal handler
// reads it without a lock, so every entry and the count are lock-free
// atomics. Removal shifts later entries down one by one, each copied before
// its old place is overwritten: a reader going from the last entry down
// meets every function still registered (one may run twice, which
// idempotent restores allow).
constexpr int kMax = 16;
std::atomic<RestoreFn> g_fns[kMax];
std::atomic<int> g_count{0};
static_assert(std::atomic<RestoreFn>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
std::mutex g_mu;
bool g_installed = false;  // under g_mu
std::atomic<bool> g_watching{false};
// The stop signal noted for the program's loop; 0 for none.
volatile sig_atomic_t g_stop = 0;
std::atomic<unsigned> g_grace{kStopGraceSeconds};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// The signals that ask the program to stop: from a person or a service
// manager, a hang-up, and the resource limits and power failure that give
// it a moment before the end.
bool is_stop_signal(int sig) {
  return sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGXCPU || sig == SIGPWR;
}

// Every other signal whose default action ends the process, but for the
// crash signals and SIGXFSZ (ignored: a write past the limit fails with
// EFBIG instead, and is reported as any failed write).
constexpr int kOtherEndingSignals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,  SIGVTALRM,
                                       SIGPROF, SIGIO,   SIGSYS,  SIGTRAP, SIGSTKFLT};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGPWR};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void on_signal(int sig) {
  if (g_watching.load() && is_stop_signal(sig) && g_stop == 0) {
    g_stop = sig;
    alarm(g_grace.load());
    return;
  }
  // The grace time ran out: end as the stop signal would have.
  const int end = sig == SIGALRM && g_stop != 0 ? static_cast<int>(g_stop) : sig;
  run_emergency_restores();
  std::signal(end, SIG_DFL);
  std::raise(end);
}

}  // namespace

void add_emergency_restore(RestoreFn fn) {
  std::lock_guard<std::mutex> lock(g_mu);
  const int n = g_count.load();
  for (int i = 0; i < n; ++i) {
    if (g_fns[i].load() == fn) return;
  }
  if (n < kMax) {
    g_fns[n].store(fn);
    g_count.store(n + 1);
  }
}

void remove_emergency_restore(RestoreFn fn) {
  std::lock_guard<std::mutex> lock(g_mu);
  const int n = g_count.load();
  for (int i = 0; i < n; ++i) {
    if (g_fns[i].load() == fn) {
      for (int j = i; j + 1 < n; ++j) g_fns[j].store(g_fns[j + 1].load());
      g_count.store(n - 1);
      g_fns[n - 1].store(nullptr);
      return;
    }
  }
}

void run_emergency_restores() {
  for (int i = g_count.load() - 1; i >= 0; --i) {
    RestoreFn fn = g_fns[i].load();
    if (fn) fn();
  }
}

void install_emergency_handlers() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_installed) return;
  g_installed = true;
  std::atexit(run_emergency_restores);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  // A signal that the program was started with ignored (nohup, a shell's
  // background job) stays ignored: whoever started it asked for that.
  auto unless_ignored = [&sa](int sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    sigaction(sig, &sa, nullptr);
  };
  for (int sig : kStopSignals) unless_ignored(sig);
  for (int sig : kOtherEndingSignals) unless_ignored(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) unless_ignored(sig);
  for (int sig : kCrashSignals) sigaction(sig, &sa, nullptr);
  ignore_file_size_signal();
}

void ignore_file_size_signal() {
  std::signal(SIGXFSZ, SIG_IGN);
}

void watch_stop_signals(unsigned grace_seconds) {
  install_emergency_handlers();
  g_grace.store(grace_seconds);
  g_watching.store(true);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
}

int stop_signal() {
  return g_stop;
}
