#include "shell/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/file_io.h"
#include "image/records.h"
#include "image/settings.h"
#include "keycodes/render.h"
#include "platform/charset.h"
#include "platform/printer.h"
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

// `label` padded with blanks to `width`, then a colon.
std::string padded(const char* label, int width) {
  std::string out = label;
  if (static_cast<int>(out.size()) < width)
    out.append(static_cast<size_t>(width) - out.size(), ' ');
  return out + ":";
}

// The rows of the settings of one group, each label padded to `width` (the
// general ones read "label : value", the reader ones "label: value" with the
// value's own blanks).
void setting_rows(std::vector<ReportRow>& rows, const SetupImage& img, SettingSection group,
                  int width, bool blank_after_colon) {
  for (const Setting& s : settings()) {
    if (s.group != group || s.kind == SettingKind::kOptions) continue;
    rows.push_back({padded(s.label, width),
                    (blank_after_colon ? " " : "") + value_shown(s, setting_value(img, s.record))});
  }
}

std::string rendering(const SetupImage& img, int r, int start_code, uint8_t country) {
  char text[kContentsMax];
  contents_text(img, r, start_code, country, text);
  return text;
}

// The key code list rows of one group: the label padded to `width`, a colon
// and the rendering.
void list_rows(std::vector<ReportRow>& rows, const SetupImage& img, SettingSection group, int width,
               uint8_t country) {
  for (const CodeListRecord& l : code_lists()) {
    if (l.group != group) continue;
    rows.push_back(
        {padded(l.label, width), rendering(img, l.record, CodeListView::kFirstCode, country)});
  }
}

}  // namespace

ReportContent report_content(const SetupImage& img, std::string_view file_name) {
  const uint8_t country = country_type(img);
  ReportContent c;
  c.file_name = file_name;
  c.country = country;
  c.country_name = value_shown(*setting_of(rec::kCountry), setting_value(img, rec::kCountry));

  ReportSection general{"GENERAL", "-------", {}};
  setting_rows(general.rows, img, SettingSection::kGeneral, 16, true);
  c.settings.push_back(std::move(general));

  ReportSection bar_code{"BAR CODE DECODER", "----------------", {}};
  list_rows(bar_code.rows, img, SettingSection::kBarCode, 7, country);
  const uint8_t options = setting_value(img, rec::kBarCodeOptions);
  for (const BarCodeOption& o : kBarCodeOptions) {
    bar_code.rows.push_back({padded(o.label, 32), bar_code_option_on(options, o) ? " YES" : " NO"});
  }
  c.settings.push_back(std::move(bar_code));

  ReportSection stripe{"MAGNETIC STRIPE READER", "----------------------", {}};
  list_rows(stripe.rows, img, SettingSection::kStripe, 24, country);
  setting_rows(stripe.rows, img, SettingSection::kStripe, 24, false);
  c.settings.push_back(std::move(stripe));

  c.keys.resize(kLocations);
  for (int loc = 1; loc <= kLocations; ++loc) {
    ReportKey& key = c.keys[static_cast<size_t>(loc - 1)];
    key.location = loc;
    // Every level takes the key cap size from the Normal-level record.
    key.cap_size = key_record_view(img, 0, loc).cap_size();
    key.cap = key_cap_at(img, 0, loc);
    char label[8];
    std::snprintf(label, sizeof label, "%2X :", loc);
    for (int v = 0; v < rec::kLevels; ++v) {
      key.renderings[v] =
          rendering(img, rec::key_record(v, loc), KeyRecordView::first_code(key.cap_size), country);
      c.levels[v].rows.push_back({label, key.renderings[v]});
    }
  }
  return c;
}

std::string setup_report(const SetupImage& img, const char* filename) {
  const ReportContent c = report_content(img, filename);
  std::string out;
  out += "\r\n";
  out += "\t              ";
  out += c.heading;
  out += "\r\n\r\n";
  out += "\t               Setup file name : ";
  out += c.file_name;
  out += "\r\n";
  out += kRule;
  out += "\r\n";
  auto heading = [&out](const ReportSection& s) {
    out += "\t";
    out += s.title;
    out += "\r\n\t";
    out += s.underline;
    out += "\r\n";
  };
  auto rows = [&out](const ReportSection& s) {
    for (const ReportRow& row : s.rows) out += "\t\t" + row.label + row.value + "\r\n";
  };
  for (const ReportSection& s : c.settings) {
    heading(s);
    rows(s);
    out += "\r\n\r\n";
  }
  for (const ReportSection& s : c.levels) {
    heading(s);
    out += "\r\n";
    rows(s);
    out += "\r\n";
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
Choice print_report(Console& con, const ShellState& shell, const SetupImage& img,
                    const std::string& name, const std::string& pc_form) {
  Printer* printer = shell.printer;
  if (!printer) {
    report_failure(con, print_failure_line("No printer is set up."));
    return Choice::kDone;
  }
  const std::string title = pc::to_utf8(name);
  const std::string text = report_utf8(img, title);
  bool notice = false;
  PrintJob job{title, text, pc_form};
  if (shell.report_pdf) job.pdf = [&] { return shell.report_pdf(img, shell.file_path, title); };
  const PrintResult r = printer->print(job, [&](int elapsed_ms) {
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
  if (r.status == PrintResult::kPrinted && !r.note.empty()) {
    report_failure(con, print_failure_line(r.note));
  }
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

  return print_report(con, shell, session.image, name, report);
}
