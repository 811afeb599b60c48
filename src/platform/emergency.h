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
// Installs the handlers for SIGINT, SIGTERM, SIGHUP, SIGQUIT and the crash
// signals: they restore and then re-raise with the default action. A stop
// signal ignored since the start stays ignored. Also registers
// run_emergency_restores with atexit. Safe to call more than once.
void install_emergency_handlers();
