// A scan code source for tests: it plays recorded set-1 bytes.
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/scan_source.h"

// What a scripted capture plays, and what it saw: shared by every source
// the factory opens, so a test can script several entries in a row.
struct ScanScript {
  std::deque<std::vector<uint8_t>> chunks;  // one poll each
  bool locks_known = false;
  LockState locks;
  const char* toggle = nullptr;
  int starts = 0;
  int stops = 0;
  bool running = false;

  // Adds one poll's worth of bytes.
  void add(std::initializer_list<uint8_t> bytes) { chunks.emplace_back(bytes); }
  void add(std::vector<uint8_t> bytes) { chunks.push_back(std::move(bytes)); }
  // Adds the make and then the break of each plain (not E0) make code, one
  // poll per byte.
  void press(std::initializer_list<uint8_t> makes);
};

class ScriptedScanSource : public ScanSource {
 public:
  explicit ScriptedScanSource(ScanScript& s) : s_(s) {}
  const char* name() const override { return "scripted"; }
  bool start() override;
  void stop() override;
  // Throws ScriptExhausted when the script has nothing more: the capture
  // would otherwise wait for ever.
  int poll(uint8_t* out, int cap, int timeout_ms) override;
  bool initial_locks(LockState* out) const override {
    *out = s_.locks;
    return s_.locks_known;
  }
  const char* toggle_key() const override { return s_.toggle; }

 private:
  ScanScript& s_;
  bool started_ = false;
};

class ScriptedScanFactory : public ScanSourceFactory {
 public:
  explicit ScriptedScanFactory(ScanScript& s) : s_(s) {}
  std::unique_ptr<ScanSource> open() override;

 private:
  ScanScript& s_;
};
