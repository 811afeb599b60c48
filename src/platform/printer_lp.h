// The report printer on Linux: the print service's `lp` command (CUPS), run
// without a shell, with the report on its standard input.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/printer.h"

// How long the print command may run before it is stopped. `lp` returns as
// soon as the scheduler has the job; this bounds a scheduler that never answers.
inline constexpr int kLpTimeLimitMs = 30000;

// Splits `text` into words as a shell would, without expanding anything:
// blanks separate words, '...' and "..." quote, a backslash keeps the next
// character. False with `error` set on an unclosed quote.
bool split_words(std::string_view text, std::vector<std::string>& words, std::string& error);

// The request id in what `lp` said on its standard output ("request id is
// shop-12 (1 file(s))", in any language): the first word of the form
// NAME-NUMBER, else the first line as it is.
std::string request_id(std::string_view lp_output);

// Runs `argv` (no shell) in a session of its own with nothing on its
// standard input, and collects up to 64 KiB of its standard output; stops it
// after `time_limit_ms`. True when it ended with status 0 in time.
bool command_output(const std::vector<std::string>& argv, int time_limit_ms, std::string& out);

class LpPrinter : public Printer {
 public:
  struct Settings {
    // The program and its own arguments; the job's arguments follow them.
    std::vector<std::string> command{"lp"};
    // The printed report (`-o document-format=application/pdf`); UTF-8 text
    // (`-o document-format=text/plain`); or the PC bytes as a raw job
    // (`-o raw`), for a queue to a printer with the PC character set.
    enum class Form { kPdf, kText, kRaw };
    Form form = Form::kPdf;
    int time_limit_ms = kLpTimeLimitMs;
  };

  // SETUP161_LP (the command, split into words; default "lp") and
  // SETUP161_PRINT ("pdf", the default, "text" or "raw"). A malformed setting
  // makes every print fail with a line that says what is wrong.
  static LpPrinter from_environment();

  explicit LpPrinter(Settings settings, std::string setting_error = {})
      : settings_(std::move(settings)), setting_error_(std::move(setting_error)) {}

  // Runs the command with its words, then `-t TITLE` and the document format,
  // and the document on its standard input. The command runs in a session of
  // its own (it can neither read nor take the terminal); a cancel or the time
  // limit ends it and everything it started. A queue that refuses the PDF
  // gets the text, and the result's note says so.
  PrintResult print(const PrintJob& job, const PrintPoll& poll) override;

  // The queue the command names with -d, "" for lp's default.
  std::string destination() const;

  Settings& settings() { return settings_; }
  const std::string& setting_error() const { return setting_error_; }

 private:
  PrintResult run(const std::string& title, const char* format, std::string_view doc,
                  const PrintPoll& poll);

  Settings settings_;
  std::string setting_error_;
};
