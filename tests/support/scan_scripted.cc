/*
 * Plays scripted scan codes from one shared ScanScript, so sources opened in turn continue the
 * same chunk queue and add to the same counts.
 */
#include "support/scan_scripted.h"

#include <algorithm>

#include "support/headless.h"

void ScanScript::press(std::initializer_list<uint8_t> makes) {
  for (uint8_t m : makes) {
    add({m});
    add({static_cast<uint8_t>(m | 0x80)});
  }
}

bool ScriptedScanSource::start() {
  started_ = true;
  ++s_.starts;
  s_.running = true;
  return true;
}

void ScriptedScanSource::stop() {
  // A stop without a start, or a repeated one, is not counted.
  if (!started_) return;
  started_ = false;
  ++s_.stops;
  s_.running = false;
}

int ScriptedScanSource::poll(uint8_t* out, int cap, int /*timeout_ms*/) {
  if (s_.chunks.empty()) {
    throw ScriptExhausted("the capture waits for scan codes the script does not have");
  }
  std::vector<uint8_t>& c = s_.chunks.front();
  // With cap 2, a 3-byte chunk takes two polls: 2 bytes, then 1.
  int n = std::min<int>(cap, static_cast<int>(c.size()));
  std::copy(c.begin(), c.begin() + n, out);
  c.erase(c.begin(), c.begin() + n);
  if (c.empty()) s_.chunks.pop_front();
  return n;
}

std::unique_ptr<ScanSource> ScriptedScanFactory::open() {
  auto src = std::make_unique<ScriptedScanSource>(s_);
  src->start();
  return src;
}
