// The setup report of main menu choice 8: the whole working image as text,
// into "SETUP.PRT" or to the printer.
#pragma once
#include <string>
#include <string_view>

#include "image/setup_image.h"
#include "shell/session.h"
#include "ui/dialog.h"

inline constexpr const char* kReportFileName = "SETUP.PRT";

// The report of `img` for the setup file `filename`, with CR LF line ends
// (what the printer receives).
std::string setup_report(const SetupImage& img, const char* filename);

// The report as UTF-8 text with LF line ends, for terminals and print
// services: the legends in their Unicode characters, `name` (UTF-8) as given.
std::string report_utf8(const SetupImage& img, std::string_view name);

// The bytes a text-mode file holds for `bytes`: every LF written as CR LF,
// so the report's CR LF ends arrive in "SETUP.PRT" as CR CR LF.
std::string text_file_bytes(std::string_view bytes);

// How long the print command runs before row 25 says that Esc cancels it.
inline constexpr int kPrintNoticeMs = 1000;

// The print box and the report. kCancelled: nothing written (Esc in the box,
// or while the print command ran); kDone: the report was written or handed
// to the print service, or a message said why it was not.
Choice print_dialog(Session& session);
