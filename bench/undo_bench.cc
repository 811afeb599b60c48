// How long an undo and a redo take as the edit history grows: a history of
// mixed steps (a key's list at every level, a move, a setting, a delete, now
// and then a Clear all) is built to a depth, then one last step (20 codes on
// location 15 at Normal) is undone and redone 2,000 times; the median of
// each is printed, for the history alone (as the full-screen editor uses it)
// and through the served file of setup161-tool serve (the snapshot the
// page reads made anew each time). The undo of the 1,000th step should cost
// what the undo of the first does.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/records.h"
#include "image/setup_file.h"
#include "keymap/edits.h"
#include "keymap/key_records.h"
#include "support/test_support.h"
#include "tool/serve_file.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 2000;

// Step i of the mixed history.
Refusal mixed_step(SetupImage& img, int i) {
  const int loc = 1 + (i * 37) % 161;
  switch (i % 10) {
    case 3:
      return set_setting_value(img, rec::kNullDelay, i % 256);
    case 5:
      return move_key(img, loc, 1 + (loc % 161));
    case 7:
      return delete_key(img, loc, kAnyLevel);
    case 9:
      if (i % 100 == 99) return clear_all_keys(img, kAnyLevel);
      [[fallthrough]];
    default:
      return set_key_codes(img, loc, i % 4, {31 + i % 20, 32, 33 + i % 7});
  }
}

const std::vector<int> kLastCodes(20, 31);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename Fn>
double time_ns(Fn&& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// Median undo and redo of the last of `depth` steps in the history alone.
void history_alone(int depth, double& undo_ns, double& redo_ns) {
  auto img = std::make_unique<SetupImage>();
  make_blank_image(*img);
  EditHistory h;
  for (int i = 0; i + 1 < depth; ++i) {
    h.apply(*img, "step", [i](SetupImage& m) { return mixed_step(m, i); });
  }
  h.apply(*img, "last", [](SetupImage& m) { return set_key_codes(m, 0x15, 0, kLastCodes); });
  std::vector<double> undo, redo;
  for (int r = 0; r < kRepeats; ++r) {
    undo.push_back(time_ns([&] {
      if (!h.undo(*img)) std::abort();
    }));
    redo.push_back(time_ns([&] {
      if (!h.redo(*img)) std::abort();
    }));
  }
  undo_ns = median(undo);
  redo_ns = median(redo);
}

// The same through serve's file, its snapshot published after each.
double through_serve(const std::string& path, int depth) {
  tool::ServedFile file(path);
  std::string error;
  if (!file.load(error)) {
    std::fprintf(stderr, "undo_bench: %s\n", error.c_str());
    std::exit(1);
  }
  for (int i = 0; i + 1 < depth; ++i) {
    file.edit("step", [i](SetupImage& m) { return mixed_step(m, i); });
  }
  file.edit("last", [](SetupImage& m) { return set_key_codes(m, 0x15, 0, kLastCodes); });
  std::vector<double> undo;
  for (int r = 0; r < kRepeats / 4; ++r) {
    undo.push_back(time_ns([&] {
      if (!file.undo()) std::abort();
    }));
    if (!file.redo()) std::abort();
  }
  return median(undo);
}

}  // namespace

int main() {
  char dir[] = "/tmp/undo_bench.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string path = std::string(dir) + "/BENCH.MAP";
  {
    auto img = std::make_unique<SetupImage>();
    make_blank_image(*img);
    const std::vector<uint8_t> bytes = image_bytes(*img);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  std::printf("Undo and redo of the last step (20 codes on 15 Normal), median of %d\n", kRepeats);
  std::printf("%8s  %12s  %12s  %16s\n", "steps", "undo (ns)", "redo (ns)", "serve undo (us)");
  double first = 0, thousandth = 0;
  for (int depth : {1, 10, 100, 1000, 10000}) {
    double undo_ns = 0, redo_ns = 0;
    history_alone(depth, undo_ns, redo_ns);
    const double serve_us = through_serve(path, depth) / 1000.0;
    std::printf("%8d  %12.0f  %12.0f  %16.1f\n", depth, undo_ns, redo_ns, serve_us);
    if (depth == 1) first = undo_ns;
    if (depth == 1000) thousandth = undo_ns;
  }
  // The first step's undo is back at the file as loaded: it compares the
  // whole image with what was saved, which a deeper one stops early.
  std::printf("undo of the 1,000th step: %.0f ns; of the first: %.0f ns\n", thousandth, first);
  unlink(path.c_str());
  unlink((std::string(dir) + "/BENCH.bak").c_str());
  rmdir(dir);
  return 0;
}
