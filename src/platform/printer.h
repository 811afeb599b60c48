// The system's print service, standing in for the PC's printer port.
#pragma once
#include <functional>
#include <string>
#include <string_view>

// One report for the printer, in all of its forms; the printer sends the
// one its setting asks for.
struct PrintJob {
  std::string title;      // the job's name in the queue: the setup file
  std::string_view text;  // UTF-8 with LF line ends, what print services render
  std::string_view pc;    // the PC character set with CR LF, for a raw queue
  // The report laid out for paper, as a PDF: made only when it is sent
  // (empty: there is none, and the text goes instead).
  std::function<std::string()> pdf = nullptr;
};

struct PrintResult {
  enum Status { kPrinted, kFailed, kCancelled };
  Status status = kFailed;
  std::string request;  // kPrinted: the service's request id ("shop-12"), if it said one
  std::string message;  // kFailed: one line for the operator, in UTF-8
  std::string note;     // kPrinted: a line for the operator when another form went
};

// Called about every 50 ms while the print command runs, with the time it has
// run so far; false stops it (the operator cancelled).
using PrintPoll = std::function<bool(int elapsed_ms)>;

class Printer {
 public:
  virtual ~Printer() = default;
  virtual PrintResult print(const PrintJob& job, const PrintPoll& poll) = 0;
};
