// Whether the full-screen program can run here at all, asked before the
// terminal front end starts.
#pragma once
#include <string>

// Why it cannot (standard input or output is no terminal, or TERM names no
// terminal curses knows or one without cursor addressing); empty when it can.
std::string terminal_unusable();
