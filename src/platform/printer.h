// The system's print service, standing in for the PC's printer port.
#pragma once
#include <string>
#include <string_view>

class Printer {
 public:
  virtual ~Printer() = default;
  // Hands `bytes` to the printer as raw data. False with `error` set (a
  // line for the operator) when it could not be printed.
  virtual bool print(std::string_view bytes, std::string& error) = 0;
};
