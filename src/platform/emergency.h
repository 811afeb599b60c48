// Things that must be put back however the program ends: the terminal, the
// keyboard mode, serial ports, the keyboard connector. Each owner registers
// a restore function; they run on a normal exit, on the fatal signals and
// on a crash. Restore functions must be async-signal-safe and idempotent.
#pragma once

using RestoreFn = void (*)();

void add_emergency_restore(RestoreFn fn);
void remove_emergency_restore(RestoreFn fn);
// Runs every registered restore function, last registered first.
void run_emergency_restores();
// Installs the handlers for every signal whose default action ends the
// process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGXCPU, the
// timers, the real-time signals, ..., and the crash signals): they restore
// and then re-raise with the default action. A signal ignored since the
// start stays ignored (the crash signals aside). SIGXFSZ is ignored (see
// ignore_file_size_signal). Also registers run_emergency_restores with
// atexit. Safe to call more than once.
void install_emergency_handlers();

// A write past the file size limit (ulimit -f) fails with EFBIG, reported
// like a full disk, instead of ending the process unseen.
void ignore_file_size_signal();

// How long a program that watches for a stop has to end in order before
// it is ended as without watching.
inline constexpr unsigned kStopGraceSeconds = 10;

// For a program whose loop ends the run in order (the full-screen program
// keeps unsaved work): from now on the first SIGINT, SIGTERM, SIGHUP,
// SIGXCPU or SIGPWR only notes the signal, which stop_signal() then returns; nothing is restored
// at signal time. A second one, or kStopGraceSeconds without the program
// having ended, restores and ends the program as the first signal would
// have. Installs the handlers too. `grace_seconds` is for tests.
void watch_stop_signals(unsigned grace_seconds = kStopGraceSeconds);
// The signal that asked the watching program to stop; 0 for none.
int stop_signal();
