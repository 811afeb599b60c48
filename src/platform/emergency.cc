#include "platform/emergency.h"

#include <csignal>
#include <initializer_list>
#include <cstdlib>

namespace {

constexpr int kMax = 16;
volatile RestoreFn g_fns[kMax];
volatile sig_atomic_t g_count = 0;
bool g_installed = false;

void on_signal(int sig) {
  run_emergency_restores();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void add_emergency_restore(RestoreFn fn) {
  for (int i = 0; i < g_count; ++i) {
    if (g_fns[i] == fn) return;
  }
  if (g_count < kMax) {
    g_fns[g_count] = fn;
    g_count = g_count + 1;
  }
}

void remove_emergency_restore(RestoreFn fn) {
  for (int i = 0; i < g_count; ++i) {
    if (g_fns[i] == fn) {
      for (int j = i; j + 1 < g_count; ++j) g_fns[j] = g_fns[j + 1];
      g_count = g_count - 1;
      return;
    }
  }
}

void run_emergency_restores() {
  for (int i = g_count - 1; i >= 0; --i) {
    RestoreFn fn = g_fns[i];
    if (fn) fn();
  }
}

void install_emergency_handlers() {
  if (g_installed) return;
  g_installed = true;
  std::atexit(run_emergency_restores);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigaction(sig, &sa, nullptr);
  }
}
