// The one way out of the program once its command line has been accepted.
#pragma once
#include "core/ctx.h"

// Releases what the run holds (serial ports and the like, through the exit
// hooks), restores the start-up attribute, clears the screen, and ends the
// run with `status` by throwing ExitProgram. Does not return.
[[noreturn]] void to_exit(Ctx& ctx, int status);
