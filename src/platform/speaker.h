// The warning tone when no console front end is running yet (command-line
// errors): the console tone on a Linux virtual console, else the bell on
// the terminal of standard error. Waits for the tone's length.
#pragma once

void beep_without_screen(int hz, int ms);

// Directory of the running program (from /proc/self/exe), with a final '/'.
#include <string>
std::string program_directory();
