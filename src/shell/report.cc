#include "shell/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "image/file_io.h"
#include "image/records.h"
#include "keycodes/country.h"
#include "keycodes/render.h"
#include "platform/charset.h"
#include "platform/printer.h"
#include "readers/bar_code_options.h"
#include "shell/file_names.h"
#include "ui/dialog.h"
#include "ui/picture.h"

namespace {

const Picture kPrintBox{"print box", 59, 10, R"(
┌─────────────────────────────────────────────────────────┐
│                   Print Setup Data                      │
│                   >                                     │
│                                                         │
│    You can either print the setup data into a file      │
│    (SETUP.PRT), or to the printer.                      │
│                                                         │
│    Select output file:                                  │
│    (0=File  1=Printer  Esc=Cancel)                      │
└─────────────────────────────────────────────────────────┘
)"};

constexpr const char* kRule =
    "\t================================================================\r\n";

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
  char buf[kContentsMax + 64];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) out.append(buf, std::min<size_t>(n, sizeof buf - 1));
}

uint8_t value_of(const SetupImage& img, int r) {
  return slot(img, r)[2];
}

const char* country_name(uint8_t v) {
  return kCountryNames[v < kCountries ? v : 0];
}

const char* pick(uint8_t v, std::initializer_list<const char*> names) {
  return v < names.size() ? names.begin()[v] : " Not defined ";
}

std::string rendering(const SetupImage& img, int r, int start_code, uint8_t country) {
  char text[kContentsMax];
  contents_text(img, r, start_code, country, text);
  return text;
}

struct Level {
  const char* heading;
  const char* underline;
};
constexpr Level kLevels[rec::kLevels] = {
    {"\tKEYBOARD: Normal level\r\n", "\t----------------------\r\n"},
    {"\tKEYBOARD: Shift level\r\n", "\t----------------------\r\n"},
    {"\tKEYBOARD: Ctrl level\r\n", "\t--------------------\r\n"},
    {"\tKEYBOARD: Alt level\r\n", "\t-------------------\r\n"},
};

}  // namespace

std::string setup_report(const SetupImage& img, const char* filename) {
  const uint8_t country = country_type(img);
  std::string out;
  out += "\r\n";
  out += "\t              Velkaron Programmable Keyboard\r\n\r\n";
  out += "\t               Setup file name : ";
  out += filename;
  out += "\r\n";
  out += kRule;
  out += "\r\n";

  out += "\tGENERAL\r\n";
  out += "\t-------\r\n";
  out += "\t\tCountry type    : ";
  out += country_name(country);
  appendf(out, "\r\n\t\tDelay time      : %d ms", value_of(img, rec::kDelayTime));
  appendf(out, "\r\n\t\tNull Code       : %d ms", value_of(img, rec::kNullDelay));
  out += "\r\n\t\tRepeat function : ";
  out += value_of(img, rec::kRepeat) ? "ON" : "OFF";
  out += "\r\n\r\n\r\n";

  out += "\tBAR CODE DECODER\r\n";
  out += "\t----------------\r\n";
  out += "\t\tHeader :" + rendering(img, rec::kBarCodeHeader, 3, country) + "\r\n";
  out += "\t\tSuffix :" + rendering(img, rec::kBarCodeSuffix, 3, country) + "\r\n";
  const uint8_t options = value_of(img, rec::kBarCodeOptions);
  static constexpr const char* kOptionLabels[kBarCodeOptionCount] = {
      "\t\tSend first char. of UPC/EAN     :", "\t\tSend check digit                :",
      "\t\tEnable check digit verification :", "\t\tEnable Code 39 Full ASCII       :",
      "\t\tSend UPC/EAN supplemental code  :",
  };
  for (int i = 0; i < kBarCodeOptionCount; ++i) {
    out += kOptionLabels[i];
    out += bar_code_option_on(options, kBarCodeOptions[i]) ? " YES" : " NO";
    out += "\r\n";
  }
  out += "\r\n\r\n";

  out += "\tMAGNETIC STRIPE READER\r\n";
  out += "\t----------------------\r\n";
  out += "\t\tHeader                  :" + rendering(img, rec::kStripeReaderHeader, 3, country) +
         "\r\n";
  out += "\t\tSeparator               :" + rendering(img, rec::kStripeReaderSeparator, 3, country) +
         "\r\n";
  out += "\t\tSuffix                  :" + rendering(img, rec::kStripeReaderSuffix, 3, country) +
         "\r\n";
  out += "\t\tTrack(s) to read        :";
  out += pick(value_of(img, rec::kTracks),
              {" Any ", " 1 ", " 2 ", " 3 ", " 1 & 2 ", " 2 & 3 ", " All "});
  out += "\r\n";
  out += "\t\tTrack(s) sequence format:";
  out += pick(value_of(img, rec::kSequence),
              {" 1-2-3 ", " 1-3-2 ", " 2-1-3 ", " 2-3-1 ", " 3-1-2 ", " 3-2-1 "});
  out += "\r\n";
  out += "\t\tStrip start and end sentinel:";
  out += pick(value_of(img, rec::kStrip), {" No ", " Yes "});
  out += "\r\n\r\n\r\n";

  for (int v = 0; v < rec::kLevels; ++v) {
    out += kLevels[v].heading;
    out += kLevels[v].underline;
    for (int loc = 1; loc <= kLocations; ++loc) {
      // Every level takes the key cap size from the Normal-level record.
      const int k = slot(img, rec::key_record(0, loc))[rec::kKeyCapSize];
      appendf(out, "\r\n\t\t%2X :", loc);
      out += rendering(img, rec::key_record(v, loc), k + 4, country);
    }
    out += "\r\n\r\n";
  }
  out += kRule;
  return out;
}

std::string report_utf8(const SetupImage& img, std::string_view name) {
  const std::string pc = setup_report(img, "");
  const std::string_view mark = "Setup file name : ";
  const size_t at = pc.find(mark);
  const size_t name_at = at == std::string::npos ? std::string::npos : at + mark.size();
  std::string out;
  out.reserve(pc.size() + pc.size() / 8);
  for (size_t i = 0; i < pc.size(); ++i) {
    if (i == name_at) out += name;
    const auto b = static_cast<uint8_t>(pc[i]);
    if (b == '\r' && i + 1 < pc.size() && pc[i + 1] == '\n') continue;
    // Tabs and line ends stay; legend bytes (and the legends' section sign
    // 0x15) become their characters.
    if (b >= 0x80 || b == 0x15) {
      out += pc::to_utf8(b);
    } else {
      out += pc[i];
    }
  }
  return out;
}

std::string text_file_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (char c : bytes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

namespace {

// A failure line on row 25; a key returns to the menu.
void report_failure(Console& con, const std::string& text) {
  full_window(con);
  con.gotoxy(1, 25);
  con.clreol();
  warn_beep(con);
  con.cputs(std::string_view(text).substr(0, Console::kCols - 1));
  wait_key(con);
}

// The PC bytes of a line the print service wrote (UTF-8, in the operator's
// language); what the PC set cannot show becomes '?'.
std::string screen_bytes(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = pc::decode_utf8(utf8, i);
    const int b = c >= 0x20 && c < 0x7F ? static_cast<int>(c) : pc::from_unicode(c);
    out += b > 0 ? static_cast<char>(b) : '?';
  }
  return out;
}

// A print failure as one whole row-25 line: the message and the key prompt;
// a message too long for both keeps the row to itself, one too long for the
// row ends at the last word that fits.
std::string print_failure_line(std::string_view message) {
  constexpr size_t kWidth = Console::kCols - 1;
  const std::string text = screen_bytes(message);
  std::string line = " " + text + " Hit any key...";
  if (line.size() <= kWidth) return line;
  line = " " + text;
  if (line.size() <= kWidth) return line;
  size_t cut = line.rfind(' ', kWidth - 3);
  if (cut == 0 || cut == std::string::npos) cut = kWidth - 3;
  return line.substr(0, cut) + "...";
}

// "SETUP.PRT" through the writer of the setup files: replaced whole or not
// at all, its mode kept; a name of the program's own, so a link there is
// replaced, never written through. False when it cannot be created at all,
// with `written` false when it failed on the way.
bool write_report_file(const std::string& bytes, bool& written) {
  std::vector<FileWrite> files(1);
  files[0].bytes.assign(bytes.begin(), bytes.end());
  written = false;
  WriteLock lock;
  if (plan_locked_write(kReportFileName, files[0].target, lock, NameKind::kOwn)) return false;
  size_t failed = 0;
  written = !write_files(files, failed);
  return true;
}

// "1=Printer": the report to the print service, in both forms (the printer's
// setting picks one). While the print command runs, Esc stops it; after a
// while row 25 says so.
Choice print_report(Console& con, Printer* printer, const SetupImage& img, const std::string& name,
                    const std::string& pc_form) {
  if (!printer) {
    report_failure(con, print_failure_line("No printer is set up."));
    return Choice::kDone;
  }
  const std::string title = pc::to_utf8(name);
  const std::string text = report_utf8(img, title);
  bool notice = false;
  const PrintResult r = printer->print({title, text, pc_form}, [&](int elapsed_ms) {
    if (!notice && elapsed_ms >= kPrintNoticeMs) {
      message_line(con, 25, " Printing... Esc=Cancel");
      con.present();
      notice = true;
    }
    // Other keys are dropped: the menu redraws itself before it reads any.
    while (con.kbhit()) {
      if (read_key(con) == kEsc) return false;
    }
    return true;
  });
  if (r.status == PrintResult::kCancelled) return Choice::kCancelled;
  if (r.status == PrintResult::kFailed) report_failure(con, print_failure_line(r.message));
  return Choice::kDone;
}

}  // namespace

Choice print_dialog(Session& session) {
  Console& con = session.con;
  const ShellState& shell = session.shell;
  int c;
  for (;;) {
    con.textattr(attr::kBox);
    draw_picture(con, 10, 8, 68, 19, kPrintBox);
    con.gotoxy(23, 3);
    con.cputs(shown_name(shell.file_path));
    con.gotoxy(26, 8);
    c = read_key(con);
    if (c == kEsc) return Choice::kCancelled;
    if (c == '0' || c == '1') break;
    warn_beep(con);
  }

  const std::string name = name_in_code_page(shell.file_path);
  const std::string report = setup_report(session.image, name.c_str());
  if (c == '0') {
    bool written = false;
    if (!write_report_file(text_file_bytes(report), written)) {
      report_failure(con, " Unable to create print file! Hit any key...");
    } else if (!written) {
      report_failure(con, " Unable to write print file! Hit any key...");
    }
    return Choice::kDone;
  }

  return print_report(con, shell.printer, session.image, name, report);
}
