// The one way out of the program once its command line has been accepted.
#pragma once
#include <functional>
#include <vector>

#include "platform/console.h"

// What the run holds that must be released on the way out (serial ports,
// capture sources), released last added first.
using ExitHooks = std::vector<std::function<void()>>;

// Thrown by to_exit; main catches it after the platform has given the
// terminal back and ends the process with `status`. Tests catch it too.
struct ExitProgram {
  int status;
};

// Runs the exit hooks, restores the start-up attribute, clears the screen,
// and ends the run with `status` by throwing ExitProgram. Does not return.
[[noreturn]] void to_exit(Console& con, ExitHooks& hooks, int status);
