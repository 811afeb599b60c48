/*
 * Sets signal masks and dispositions for child processes, through spawn attributes or directly in
 * a forked child.
 */
#include "platform/child_signals.h"

#include <csignal>

void default_child_signals(posix_spawnattr_t& attr, short flags) {
  sigset_t none, every;
  sigemptyset(&none);
  sigfillset(&every);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &every);
  // The mask and the default set take effect only with these two flags.
  posix_spawnattr_setflags(
      &attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

void hold_owner_signals() {
  sigset_t every;
  sigfillset(&every);
  sigprocmask(SIG_BLOCK, &every, nullptr);
}
