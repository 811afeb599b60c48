// Fuzzes the key contents rendering, the contents line and the report over
// arbitrary setup images: whatever a setup file holds, nothing may read or
// write outside a table, a slot or a text buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "keycodes/render.h"
#include "shell/report.h"
#include "support/headless.h"

namespace {

struct Run {
  Headless fe;
  Console con{fe};
  SetupImage img;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Run* run = new Run;
  SetupImage& img = run->img;
  // The input is read as a setup file whose length bytes are believed
  // whatever they say; what is left over fills the scratch slot.
  std::memset(img.working, 0, sizeof img.working);
  size_t i = 0;
  for (int r = 0; r < kRecords && i < size; ++r) {
    const uint8_t len = data[i++];
    img.working[r][0] = len;
    const size_t n = std::min<size_t>({len, kSlotSize - 1, size - i});
    std::memcpy(img.working[r] + 1, data + i, n);
    i += std::min<size_t>(len, size - i);
  }
  if (i < size) std::memcpy(img.working[kRecords], data + i, std::min<size_t>(size - i, kSlotSize));

  // Texts land in exactly kContentsMax bytes, so a write past them is caught.
  auto text = std::make_unique<char[]>(kContentsMax);
  const uint8_t country = country_type(img);
  for (int r = 0; r <= 658; ++r) {
    const uint8_t* s = img.working[r];
    for (int start : {1, 3, s[2] + 4, static_cast<int>(s[1])}) {
      contents_text(img, r, start, country, text.get());
      if (std::strlen(text.get()) >= static_cast<size_t>(kContentsMax)) __builtin_trap();
    }
  }
  for (uint8_t level = 0; level < 4; ++level) {
    for (int c = 1; c <= kLocations; ++c) {
      const KeyCap cap = show_contents_line(run->con, img, level, c, 23, "Current contents");
      if (cap.size < 1 || cap.size > 4) __builtin_trap();
    }
  }
  std::string name(reinterpret_cast<const char*>(data), std::min<size_t>(size, 15));
  std::string report = setup_report(img, name.c_str());
  text_file_bytes(report);
  return 0;
}
