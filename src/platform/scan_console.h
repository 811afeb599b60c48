// The console's keys as scan codes: the capture's source when no keyboard
// source is wired (and on the headless console in tests).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/console.h"
#include "platform/scan_source.h"
#include "platform/scan_xterm.h"

// The console's keys as an ordinary terminal's: characters and named keys,
// each with synthesized modifier makes and breaks; Ctrl+N for Num Lock.
class ConsoleKeySource : public ScanSource {
 public:
  explicit ConsoleKeySource(Console& con) : con_(con) {}
  const char* name() const override { return "console"; }
  bool start() override { return true; }
  void stop() override {}
  // Waits for the next key (the console's own wait).
  int poll(uint8_t* out, int cap, int timeout_ms) override;
  const char* toggle_key() const override { return kCodeModeToggleName; }

 private:
  Console& con_;
  XtermDecoder dec_;
  std::vector<uint8_t> buf_;
};
