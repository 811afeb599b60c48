/*
 * Supplies set-1 scan bytes without reading a keyboard device, either from a prepared queue of
 * chunks or by turning console keystrokes back into key codes. Both poll methods ignore the
 * timeout, copy out at most `cap` bytes and keep the rest for the next call.
 */
#include "platform/scan_scripted.h"

#include <linux/input-event-codes.h>

#include <algorithm>

#include "platform/headless.h"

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
  // A second stop, or one without start, must not count, so `stops` pairs with `starts`.
  if (!started_) return;
  started_ = false;
  ++s_.stops;
  s_.running = false;
}

int ScriptedScanSource::poll(uint8_t* out, int cap, int /*timeout_ms*/) {
  // An empty script throws instead of returning 0, since a caller that polls until input comes
  // would otherwise loop forever.
  if (s_.chunks.empty()) {
    throw ScriptExhausted("the capture waits for scan codes the script does not have");
  }
  std::vector<uint8_t>& c = s_.chunks.front();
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

namespace {

int keycode_for_scan(int sc) {
  if (sc >= scan::F1 && sc <= scan::F10) return KEY_F1 + (sc - scan::F1);
  switch (sc) {
    case scan::F11:
      return KEY_F11;
    case scan::F12:
      return KEY_F12;
    case scan::Home:
      return KEY_HOME;
    case scan::Up:
      return KEY_UP;
    case scan::PgUp:
      return KEY_PAGEUP;
    case scan::Left:
      return KEY_LEFT;
    case scan::Right:
      return KEY_RIGHT;
    case scan::End:
      return KEY_END;
    case scan::Down:
      return KEY_DOWN;
    case scan::PgDn:
      return KEY_PAGEDOWN;
    case scan::Ins:
      return KEY_INSERT;
    case scan::Del:
      return KEY_DELETE;
    default:
      return 0;
  }
}

}  // namespace

int ConsoleKeySource::poll(uint8_t* out, int cap, int /*timeout_ms*/) {
  while (buf_.empty()) {
    int c = con_.getch();
    if (c == 0) {
      // A 0 from getch announces an extended key whose scan code is the next getch. Keys without a
      // mapping add nothing, so the loop waits for another.
      if (int kc = keycode_for_scan(con_.getch())) dec_.key(kc, 0, buf_);
    } else {
      dec_.character(static_cast<uint32_t>(c), 0, buf_);
    }
  }
  int n = std::min<int>(cap, static_cast<int>(buf_.size()));
  std::copy(buf_.begin(), buf_.begin() + n, out);
  buf_.erase(buf_.begin(), buf_.begin() + n);
  return n;
}
