// The main menu and the programming mode dialog.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "shell/session.h"

// Runs the menu until the operator leaves it.
void main_menu(Session& session);

// '0' normal, '1' hex code programming mode, Esc leaves it as it is.
void programming_mode_dialog(Console& con, EntryState& entry);

enum class DownloadPort : uint8_t;  // download/download.h

// How a download dialog ended, for the caller to report.
struct DownloadOutcome {
  enum End { kCancelled, kFailed, kDone } end = kCancelled;
  std::string port;    // "COM1", "COM2", "keyboard connector"; empty: none was chosen
  std::string reason;  // why it failed
  int keyboards = 0;   // keyboards that took the image
  // Of those, the ones that took it without confirming every step (a
  // refused end frame, the connector's last records), the first of them by
  // its number, and what it left unconfirmed.
  int unconfirmed = 0;
  int first_unconfirmed = 0;
  std::string unconfirmed_steps;
};

// Asked once a serial download succeeded, before the program ends: false
// keeps it running and download_image returns.
using MayEnd = std::function<bool(const DownloadOutcome&)>;

// The download dialog of the download layer with the session's console,
// exit hooks, image, download state and file name, on `port`. A successful
// serial download ends the program (status 0) when `may_end` agrees.
DownloadOutcome download_image(Session& session, DownloadPort port, const MayEnd& may_end);

// The one line that tells how a download of `file_name` ended; a keyboard
// that took the image without confirming every step is named after ", but".
std::string download_report(const char* file_name, const DownloadOutcome& o);
