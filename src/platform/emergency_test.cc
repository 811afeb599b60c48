#include "platform/emergency.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

}  // namespace
