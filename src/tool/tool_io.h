// What every part of setup161-tool writes to and ends with: the two output
// streams and the exit statuses. A header of its own, so that the writers
// below the subcommands need not include the program (tool/cli.h).
#pragma once
#include <iosfwd>

namespace tool {

// Exit statuses.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusNo = 1;   // a check found problems, a diff found differences
inline constexpr int kStatusBad = 2;  // bad usage, unreadable input, a failed write

struct ToolIo {
  std::ostream& out;
  std::ostream& err;  // messages (the program starts each line with "setup161-tool: ")
  // Where the progress display goes, unprefixed; null: to err. The same
  // stream buffer as err underneath, so that the two keep their order.
  std::ostream* progress = nullptr;
};

}  // namespace tool
