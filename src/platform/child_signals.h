// A program this one starts gets the signal settings any program expects,
// not this one's: what is ignored here (a closed pipe, a file size limit)
// or caught is back at its default there, and nothing is blocked.
#pragma once
#include <spawn.h>

// Sets `attr` (initialised by the caller) so, with `flags` added
// (POSIX_SPAWN_SETSID, say).
void default_child_signals(posix_spawnattr_t& attr, short flags = 0);

// In a child forked to watch over this process (it does not exec): none of
// the owner's handlers may run there, on a copy of the owner's state as it
// was at the fork. Every signal is held from now on (sigwait still takes
// the ones the child waits for); a fault still ends the child plainly.
void hold_owner_signals();
