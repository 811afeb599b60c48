// The program's state for one run, grouped by the areas that own it. Every
// dialog takes the Ctx it works on, so that each test starts from a fresh one.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download/download_state.h"
#include "image/setup_image.h"
#include "keycodes/capture_state.h"
#include "platform/console.h"
#include "ui/exit.h"

class Printer;

struct ShellState {
  char filename1[16]{};
  uint8_t hex_mode_flag = 0;
  uint8_t port_232 = 0;
  // The installed factory copy of "DEFAULT.MAP", read when the current
  // directory has none (empty: no such copy).
  std::string factory_path;
  // The printer of the report's "1=Printer" (main wires the real one).
  Printer* printer = nullptr;
};

struct KeymapState {
  uint8_t level = 0;
  uint8_t key_cap_buf = 0;
  uint8_t key_location_buf[5]{};
  uint8_t screen_buf1[22 * 80 * 2]{};
  uint8_t screen_buf3[3 * 80 * 2]{};
};

struct EntryState {
  uint8_t key_code_buf[21]{};
  uint8_t number_buf = 0;
};

struct Ctx {
  explicit Ctx(Console& c) : con(c) {}
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

  Console& con;
  SetupImage img;
  ShellState shell;
  KeymapState km;
  EntryState entry;
  CaptureState cap;
  DownloadState dl;
  // Released by to_exit, last added first (serial ports, capture sources).
  ExitHooks exit_hooks;
};

// Ends the run (see ui/exit.h) with what this state holds.
[[noreturn]] inline void to_exit(Ctx& ctx, int status) {
  to_exit(ctx.con, ctx.exit_hooks, status);
}
