// The console's keys as scan codes: the capture's source when no keyboard
// source is wired (and on the headless console in tests).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/console.h"
#include "platform/scan_source.h"
#include "platform/scan_xterm.h"

// The console's keys as an ordinary terminal's: characters (PC bytes) and
// named keys, as typed keys; Ctrl+N for Num Lock.
class ConsoleKeySource : public ScanSource {
 public:
  explicit ConsoleKeySource(Console& con) : con_(con) {}
  const char* name() const override { return "console"; }
  bool start() override { return true; }
  void stop() override {}
  // It sees characters: no scan codes.
  int poll(uint8_t* /*out*/, int /*cap*/, int /*timeout_ms*/) override { return 0; }
  bool sees_characters() const override { return true; }
  // Waits for the next key (the console's own wait).
  int poll_typed(TypedKey* out, int cap, int timeout_ms) override;
  const char* toggle_key() const override { return kCodeModeToggleName; }

 private:
  Console& con_;
  std::vector<TypedKey> buf_;
};
