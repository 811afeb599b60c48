// The setup report of main menu choice 8: the whole working image as text,
// into "SETUP.PRT" or to the printer.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "image/records.h"
#include "image/setup_image.h"
#include "shell/session.h"
#include "ui/dialog.h"

inline constexpr const char* kReportFileName = "SETUP.PRT";

// What the report says, in its order. The text report and the printed
// (PDF) report are both written from this, so a line added here shows in
// both. Texts are in the PC character set, as the report file holds them.
struct ReportRow {
  std::string label;  // as the text report pads it: "Delay time      :"
  std::string value;  // what follows the label there: " 25 ms", a rendering
};

struct ReportSection {
  const char* title;      // "GENERAL"
  const char* underline;  // "-------"
  std::vector<ReportRow> rows;
};

// One key location and what it sends at each level.
struct ReportKey {
  int location = 0;                      // 1..161
  int cap_size = 0;                      // byte k of its Normal-level record, as stored
  KeyCap cap;                            // the key cap the location belongs to
  std::string renderings[rec::kLevels];  // "" for a level that sends nothing
};

struct ReportContent {
  const char* heading = "Velkaron Programmable Keyboard";
  std::string file_name;                // as given
  uint8_t country = 0;                  // the country type whose legends the renderings use
  std::string country_name;             // the stored country type as the report prints it
  std::vector<ReportSection> settings;  // general, bar code decoder, stripe reader
  // The key map's sections, one per level; the text report lists every
  // location under each.
  ReportSection levels[rec::kLevels] = {
      {"KEYBOARD: Normal level", "----------------------", {}},
      {"KEYBOARD: Shift level", "----------------------", {}},
      {"KEYBOARD: Ctrl level", "--------------------", {}},
      {"KEYBOARD: Alt level", "-------------------", {}},
  };
  std::vector<ReportKey> keys;  // every location, in order
};

ReportContent report_content(const SetupImage& img, std::string_view file_name);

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
