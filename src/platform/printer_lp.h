// The report printer on Linux: the print service's `lp` command, fed the
// report as raw data on its standard input.
#pragma once
#include <string>
#include <string_view>

#include "platform/printer.h"

class LpPrinter : public Printer {
 public:
  // The program to run: `command`, else $SETUP161_LP, else "lp" from PATH.
  // It always gets the arguments "-o raw -".
  explicit LpPrinter(std::string command = {});

  bool print(std::string_view bytes, std::string& error) override;

  const std::string& command() const { return command_; }

 private:
  std::string command_;
};
