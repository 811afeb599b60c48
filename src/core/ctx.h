// What the download layer is handed until it takes its collaborators one by
// one: the console, the image, the download state, the exit hooks and the
// two shell values it reads and writes. Either a view of a session's parts
// or, built from a console alone, holder of its own.
#pragma once
#include <cstdint>
#include <memory>

#include "download/download_state.h"
#include "image/setup_image.h"
#include "platform/console.h"
#include "ui/exit.h"

struct DownloadShellValues {
  char filename1[16]{};
  uint8_t port_232 = 0;
};

struct Ctx {
 private:
  struct Own {
    SetupImage img;
    DownloadState dl;
    ExitHooks exit_hooks;
  };
  std::unique_ptr<Own> own_;

 public:
  explicit Ctx(Console& c)
      : own_(std::make_unique<Own>()),
        con(c),
        img(own_->img),
        dl(own_->dl),
        exit_hooks(own_->exit_hooks) {}
  Ctx(Console& c, SetupImage& i, DownloadState& d, ExitHooks& h)
      : con(c), img(i), dl(d), exit_hooks(h) {}
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;

  Console& con;
  SetupImage& img;
  DownloadShellValues shell;
  DownloadState& dl;
  ExitHooks& exit_hooks;
};

// Ends the run (see ui/exit.h) with what this state holds.
[[noreturn]] inline void to_exit(Ctx& ctx, int status) {
  to_exit(ctx.con, ctx.exit_hooks, status);
}
