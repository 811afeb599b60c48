// qemu_typing_plan: what the typing keyboard presses for a verify scenario,
// for the harness to deliver through QMP (scan numbers) or the guest's
// uinput keyboard (Linux key codes). Every list of the setup file's text
// form that can be verified, each once, GAP_MS after the one before, as the
// keyboard plays it with the file's delays.
// Usage: qemu_typing_plan TEXT_FORM GAP_MS
// Output: one line per event, "ms scan-number linux-keycode press(1|0)".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "image/records.h"
#include "support/typing_keyboard.h"
#include "tool/model.h"
#include "tool/text_form.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qemu_typing_plan TEXT_FORM GAP_MS\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  tool::SetupModel model;
  std::vector<std::string> errors;
  std::vector<uint8_t> trailing;
  auto img = std::make_unique<SetupImage>();
  if (!in || !tool::parse_text(text.str(), model, errors) ||
      !tool::image_of(model, *img, trailing, errors)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], errors.empty() ? "cannot read" : errors[0].c_str());
    return 2;
  }
  auto setting = [&](int r) { return slot(*img, r)[0] >= 2 ? slot(*img, r)[2] : 0; };
  const TypingKeyboard keyboard{setting(rec::kDelayTime), setting(rec::kNullDelay), 30};
  const int gap = std::atoi(argv[2]);
  std::vector<KeyEvent> events;
  int64_t t = 0;
  for (const VerifyTarget& target : verify_keys(*img, {}, 0).targets) {
    if (!target.played.empty()) t = keyboard.play(target.codes, t + gap, &events);
  }
  for (const KeyEvent& e : events) {
    std::printf("%lld %d %d %d\n", static_cast<long long>(e.ms), scan_number_of_key(e.key),
                linux_keycode_of_key(e.key), e.press ? 1 : 0);
  }
  return 0;
}
