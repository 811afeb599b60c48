// The program's state for one run, grouped by the areas that own it. Every
// dialog takes the Ctx it works on, so that each test starts from a fresh one.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download/download_state.h"
#include "keycodes/capture_state.h"
#include "platform/console.h"

class Printer;

inline constexpr int kSlotSize = 27;
inline constexpr int kRecords = 658;
inline constexpr int kLocations = 161;

struct ImageState {
  uint8_t file_buf2[kRecords + 1][kSlotSize]{};  // working image and scratch slot 658
  uint8_t file_buf1[kRecords][kSlotSize]{};      // as last read from or written to a file
  uint8_t change_flag = 0;
};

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
  ImageState img;
  ShellState shell;
  KeymapState km;
  EntryState entry;
  CaptureState cap;
  DownloadState dl;
  // Released by to_exit, last added first (serial ports, capture sources).
  std::vector<std::function<void()>> exit_hooks;
};

// Thrown by to_exit; main catches it after the platform has given the
// terminal back and ends the process with `status`. Tests catch it too.
struct ExitProgram {
  int status;
};
