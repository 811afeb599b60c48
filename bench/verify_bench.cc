// Verify against a keyboard typing at its fastest: delay time 0, a code
// every millisecond, into a kitty terminal on a pseudo-terminal, read by
// the terminal's verify screen. Every key must arrive as exactly the list
// typed (none split or merged) and match its key cap; prints how long each
// key cap took to turn green after the key's last code.
// Usage: verify_bench [keys (default 1000)] [gap between keys, ms (default 220)]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>

#include "image/records.h"
#include "keycodes/legends.h"
#include "platform/scan_linux.h"
#include "support/headless.h"
#include "support/kitty_pty.h"
#include "support/test_support.h"
#include "support/typing_keyboard.h"
#include "tool/verify_screen.h"

namespace {

using Codes = std::vector<uint8_t>;

// Keys a kitty terminal can send, Esc left out (it ends verify).
Codes sendable_keys() {
  Codes out;
  for (int k = 1; k < 128; ++k) {
    const auto key = static_cast<uint8_t>(k);
    if (key != keycode::kEscKey && !kitty_bytes({0, key, true}).empty()) out.push_back(key);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int gap = argc > 2 ? std::atoi(argv[2]) : 220;
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);  // delay time 0, Null Code delay 0
  const int pause = pause_between_keys_ms(*img);

  // A different list on every location at every level: 1 to 8 codes.
  std::mt19937 rng(161);
  const Codes pool = sendable_keys();
  std::vector<Codes> lists;
  std::set<Codes> played;
  for (int level = 0; level < 4; ++level) {
    for (int loc = 1; loc <= kLocations; ++loc) {
      Codes codes;
      do {
        codes.assign(1 + rng() % 8, 0);
        for (uint8_t& x : codes) x = pool[rng() % pool.size()];
      } while (!played.insert(played_codes(codes)).second);
      set_key(*img, level, loc, codes);
    }
  }
  const VerifyResult targets = verify_keys(*img, {}, 0);
  for (const VerifyTarget& t : targets.targets) lists.push_back(t.codes);

  // The keys typed: every target once, then at random.
  std::vector<int> order;
  for (int i = 0; i < keys; ++i) {
    order.push_back(i < static_cast<int>(lists.size()) ? i
                                                       : static_cast<int>(rng() % lists.size()));
  }
  const TypingKeyboard keyboard{1, 0, 0};  // a code every ms
  std::vector<KeyEvent> events;
  int64_t t = 300;
  for (int i : order) t = keyboard.play(lists[i], t + gap, &events);
  events.push_back({t + gap, keycode::kEscKey, true});
  events.push_back({t + gap + 1, keycode::kEscKey, false});
  std::vector<TimedBytes> session;
  for (const KeyEvent& e : events) session.push_back({e.ms, kitty_bytes(e)});

  PtyPair pty;
  if (!pty.ok()) return 1;
  HeadlessConsole screen;
  screen.fe.use_real_clock(true);
  int known = -1;
  FakeKittyTerminal term(pty.master, session);
  Deadline src(make_kitty_source({pty.slave, pty.slave, nullptr, nullptr}, &known),
               static_cast<int>(t / 1000) + 30);
  if (!src.start()) {
    std::fprintf(stderr, "the kitty source did not start\n");
    return 1;
  }
  std::vector<int64_t> latency;  // from the key's last code to its key cap shown green
  size_t shown = 0;
  tool::VerifyRunOptions options;
  options.shown = [&](const VerifyResult& r, const std::vector<KeyEvent>& seen, int64_t now) {
    for (; shown < r.keys.size(); ++shown) latency.push_back(now - seen.back().ms);
  };
  const tool::VerifyOutcome o = run_verify(screen.con, *img, src, options);
  src.stop();

  int wrong = 0;
  const auto& arrived = o.result.keys;
  for (size_t i = 0; i < std::min(arrived.size(), order.size()); ++i) {
    const auto& m = arrived[i].matches;
    if (m.size() != 1 || m[0] != order[i]) ++wrong;
  }
  std::sort(latency.begin(), latency.end());
  auto at = [&](double q) {
    return latency.empty()
               ? -1
               : latency[std::min(latency.size() - 1, static_cast<size_t>(q * latency.size()))];
  };
  std::printf("keys typed:                 %d (%zu distinct lists, a code every ms)\n", keys,
              lists.size());
  std::printf("keys that arrived:          %zu\n", arrived.size());
  std::printf(
      "split, merged or unmatched: %d\n",
      wrong + static_cast<int>(order.size() > arrived.size() ? order.size() - arrived.size()
                                                             : arrived.size() - order.size()));
  std::printf("counter:                    %s\n", verified_counter(o.result).c_str());
  std::printf("pause that ends a key:      %d ms\n", pause);
  std::printf("last code to green, median: %lld ms (%lld ms after the pause)\n",
              static_cast<long long>(at(0.5)), static_cast<long long>(at(0.5) - pause));
  std::printf("last code to green, p99:    %lld ms (%lld ms after the pause)\n",
              static_cast<long long>(at(0.99)), static_cast<long long>(at(0.99) - pause));
  std::printf("last code to green, max:    %lld ms (%lld ms after the pause)\n",
              static_cast<long long>(at(1.0)), static_cast<long long>(at(1.0) - pause));
  const bool ok =
      wrong == 0 && arrived.size() == order.size() && !latency.empty() && at(1.0) - pause <= 50;
  std::printf("%s\n", ok ? "kept up" : "DID NOT KEEP UP");
  return ok ? 0 : 1;
}
