// The download of the working image into the keyboard: the port dialog and
// the chosen download.
#pragma once
#include <cstdint>
#include <optional>

#include "download/download_state.h"
#include "image/setup_image.h"
#include "platform/console.h"
#include "ui/exit.h"

// The transports, numbered as on the command line.
enum class DownloadPort : uint8_t { kAsk = 0, kCom1 = 1, kCom2 = 2, kConnector = 3 };

// The port dialog with the setup file's name `file_name`, and the download
// of the working image on `port` (kAsk: the operator chooses). Returns the
// port the download ran on, or nothing when it was cancelled before (Esc at
// the choice, '0' after a port could not be opened). A successful serial
// download ends the program through to_exit (status 0).
std::optional<DownloadPort> download(Console& con, ExitHooks& hooks, const SetupImage& img,
                                     DownloadState& dl, const char* file_name, DownloadPort port);
