// The state of one run of the program, built once by main (and afresh by
// every test) and handed down: each layer's own state, the image they all
// work on, and the exit hooks. Lower layers never see the whole session,
// only the parts their functions take.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "image/setup_file.h"
#include "image/setup_image.h"
#include "keycodes/capture_state.h"
#include "keycodes/entry.h"
#include "keymap/editor.h"
#include "keymap/keymap_state.h"
#include "platform/console.h"
#include "ui/exit.h"

class Printer;
struct DownloadState;

// What main reports once the terminal is given back: a line for standard
// output (how a download from the command line ended), a line for standard
// error (where unsaved changes went), and the stop signal the run ended on
// (0: none), which main then ends the process with.
struct RunEnd {
  std::string out_line;
  std::string err_line;
  int signal = 0;
};

// What the shell itself keeps: the setup file's name and where the run's
// outside resources are.
struct ShellState {
  // The setup file's name on disk (UTF-8, any length; empty: none chosen
  // yet). The screens show it through shown_name (shell/file_names.h).
  std::string file_path;
  // What was last read from or written to a setup file, to tell at a save
  // whether another program changed it since.
  DiskCopy disk;
  // The installed factory copy of "DEFAULT.MAP", read when the current
  // directory has none (empty: no such copy).
  std::string factory_path;
  // The printer of the report's "1=Printer" (main wires the real one).
  Printer* printer = nullptr;
  // The maker of the printed report (a PDF) of an image for the file at a
  // path, titled: the layers below main cannot draw, so main hands down the
  // tool's. Empty: the printer gets the text.
  std::function<std::string(const SetupImage& img, const std::string& path,
                            const std::string& title)>
      report_pdf;
  RunEnd end;
};

struct Session {
  explicit Session(Console& c);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Console& con;
  SetupImage image;
  // The steps made on the image since it was loaded.
  EditHistory history;
  ShellState shell;
  KeymapState keymap;
  EntryState entry;
  CaptureState capture;
  // Behind a pointer, so that only the shell's files that start a download
  // depend on the download layer's state.
  std::unique_ptr<DownloadState> download;
  // Released by to_exit, last added first (serial ports, capture sources).
  ExitHooks exit_hooks;

  EntryContext entry_context() { return {con, image, capture, entry}; }
  EditorContext editor_context() {
    return {con, image, history, keymap, capture, entry, exit_hooks};
  }
};

// Ends the run (see ui/exit.h) with what the session holds.
[[noreturn]] inline void to_exit(Session& session, int status) {
  to_exit(session.con, session.exit_hooks, status);
}
