// A guard process: a small child that does one last thing for its owner
// when the owner dies without saying that it is done (SIGKILL, a crash the
// signal handlers do not survive). The keyboard connector binds its driver
// again this way, a serial port gets its settings back.
//
// The owner and its guard talk over a socket pair, never a pipe: a guard
// that died before its owner is done costs the owner nothing (no SIGPIPE,
// the last word is simply not heard), and a guard that cannot start says
// why before the owner goes on.
#pragma once
#include <sys/types.h>

struct ExitGuard {
  pid_t pid = -1;
  int fd = -1;  // the owner's end of the socket the guard waits on
};

// What the guard does once its owner is gone: async-signal-safe calls only
// (the owner may have had threads). `kept_fd` is the owner's descriptor
// given to start_exit_guard, open in the guard, or -1.
using ExitGuardAction = void (*)(const void* arg, int kept_fd);

// Starts the guard and waits until it stands (it holds its two descriptors
// and nothing else of the owner's). `arg` points into memory that the guard
// reads as it was at this call. `keep_fd` (or -1) stays open in the guard.
// False with errno when it cannot be started: the owner's own reason
// (EMFILE when the owner has no descriptor left, EAGAIN when no process
// may be started) or the one the guard gave before it ended.
bool start_exit_guard(ExitGuardAction action, const void* arg, int keep_fd, ExitGuard& out);

// The owner is done: the guard ends without acting. Async-signal-safe;
// closes the owner's end. Nothing for fd -1; a guard that is gone already
// is no failure.
void exit_guard_done(int fd);

// Reaps the guard after exit_guard_done; `wait` false only looks.
void reap_exit_guard(pid_t pid, bool wait);
