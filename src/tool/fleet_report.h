// What the unattended download tells: a progress line per port while it
// runs, and the outcome per port at the end, as text or as JSON.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "tool/fleet.h"

namespace tool {

// How the lines of one progress block share the columns: the same device
// width and bar in each, so that the bars stand one under the other.
struct ProgressLayout {
  int device = 0;       // columns of the device name; 0: left out
  int bar = 0;          // columns inside the brackets; 0: no bar
  bool count = true;    // "212/658"
  bool attempt = true;  // " (try 2)"
};
// The layout of lines of at most `max` columns (0: no limit) whose widest
// state word is `state_width` columns and widest " (try N)" `attempt_width`
// (0: none): the bar narrows and goes first, then the device name narrows,
// then the count goes, then the try; the state word is never cut.
ProgressLayout progress_layout(int device_width, int state_width, int attempt_width, int max);

// "/dev/ttyUSB0  [######              ] 212/658 sending (try 2)".
std::string progress_line(const std::string& device, const ProgressLayout& layout, PortState state,
                          int records, int attempt);
// One line laid out alone, at most `max` columns (0: no limit).
std::string progress_line(const std::string& device, int width, PortState state, int records,
                          int attempt, int max = 0);

// Where the progress goes.
struct ProgressTerminal {
  // Redrawn in place; otherwise a plain line whenever a port changes.
  bool live = false;
  // The terminal's width, for lines that never wrap; 0: no terminal, no limit.
  int width = 0;
  std::string up, clear_eol;  // terminfo cuu1 and el
  int fd = -1;                // asked for the width at every redraw when live
};
// The progress terminal of `fd`: live on a terminal whose terminfo entry
// has cursor up and clear to end of line; plain lines on any other (TERM
// dumb or unknown), fitted to its width; plain lines without a limit when
// `fd` is no terminal.
ProgressTerminal progress_terminal(int fd);
// The width of the terminal on `fd` now, or 0.
int terminal_columns(int fd);

// The progress on a stream, as the terminal allows.
class ProgressView {
 public:
  ProgressView(std::ostream& err, ProgressTerminal term, const Fleet& fleet);
  void update();

 private:
  struct Seen {
    int state = -1, bucket = -1, attempt = -1;
  };
  std::ostream& err_;
  ProgressTerminal term_;
  const Fleet& fleet_;
  int width_;
  // The widest state word and try seen: a bar narrows at most once.
  int state_width_ = 0, attempt_width_ = 0;
  int drawn_ = 0;  // lines drawn by the last live update
  std::vector<Seen> seen_;
};

// One line per port ("DEV: ok", "DEV: failed after 3 attempts: no reply at
// record 0"), then how many keyboards were loaded.
std::string summary_text(const std::vector<PortResult>& results, bool interrupted);
// The same as one JSON object.
std::string summary_json(const std::string& file, const std::vector<PortResult>& results,
                         bool interrupted);

}  // namespace tool
