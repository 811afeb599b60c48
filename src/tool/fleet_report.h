// What the unattended download tells: a progress line per port while it
// runs, and the outcome per port at the end, as text or as JSON.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "tool/fleet.h"

namespace tool {

// "/dev/ttyUSB0  [######              ]  212/658 sending"
std::string progress_line(const std::string& device, int width, PortState state, int records,
                          int attempt);

// The progress on a stream: redrawn in place on a terminal, otherwise a
// plain line whenever a port changes its state or passes another hundred
// records.
class ProgressView {
 public:
  ProgressView(std::ostream& err, bool live, const Fleet& fleet);
  void update();

 private:
  struct Seen {
    int state = -1, bucket = -1, attempt = -1;
  };
  std::ostream& err_;
  bool live_;
  const Fleet& fleet_;
  int width_;
  bool drawn_ = false;
  std::vector<Seen> seen_;
};

// One line per port ("DEV: ok", "DEV: failed after 3 attempts: no reply at
// record 0"), then how many keyboards were loaded.
std::string summary_text(const std::vector<PortResult>& results, bool interrupted);
// The same as one JSON object.
std::string summary_json(const std::string& file, const std::vector<PortResult>& results,
                         bool interrupted);

}  // namespace tool
