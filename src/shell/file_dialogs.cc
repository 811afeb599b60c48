#include "shell/file_dialogs.h"

#include <cstring>
#include <string>

#include "image/setup_file.h"
#include "ui/exit.h"
#include "ui/fields.h"
#include "ui/picture.h"

namespace {

const Picture kSaveBox{"save box", 57, 8, R"(
┌───────────────────────────────────────────────────────┐
│                                                       │
│    Save setup file and generate backup file with      │
│    '.BAK' extension.                                  │
│                                                       │
│    Enter file name to be saved as:                    │
│    (Esc=Cancel)                                       │
└───────────────────────────────────────────────────────┘
)"};

const Picture kOpenBox{"open box", 59, 6, R"(
┌─────────────────────────────────────────────────────────┐
│                     Open File                           │
│                                                         │
│    Please enter file name to open:                      │
│    (Enter=Default setting, Esc=Cancel)                  │
└─────────────────────────────────────────────────────────┘
)"};

[[noreturn]] void contents_error(Session& session, bool length_byte) {
  Console& con = session.con;
  warn_beep(con);
  con.cputs("\n\n\n\r  File contents error");
  con.cputs(length_byte ? "\n\r  hit any key to exit." : "\n\r  Hit any key to exit.");
  con.getch();
  to_exit(session, 1);
}

}  // namespace

void load_setup_or_exit(Session& session, std::FILE* file) {
  switch (load_setup_file(file, session.image)) {
    case SetupParse::kOk:
      return;
    case SetupParse::kEndsAtLength:
      contents_error(session, true);
    case SetupParse::kEndsInData:
    case SetupParse::kTooLong:
      contents_error(session, false);
  }
}

Choice save_dialog(Session& session, SaveName how) {
  Console& con = session.con;
  char* file_name = session.shell.file_name;
  if (how == SaveName::kAsk) {
    con.textattr(0x70);
    draw_picture(con, 10, 8, 66, 16, kSaveBox);
    if (file_name[0] == 0) std::strcpy(file_name, kDefaultSetupName);
    if (edit_file_name(con, file_name, 38, 6) == NameEntry::kCancelled) return Choice::kCancelled;
  }
  const SaveResult result = save_setup_file(session.image, file_name);
  if (!result.saved()) {
    warn_beep(con);
    std::string msg = " Unable to save " + result.failed_path + ": " + std::strerror(result.error) +
                      ". Hit any key...";
    message_line(con, 25, fit_message(msg));
    wait_key(con);
    return Choice::kCancelled;
  }
  return Choice::kDone;
}

void open_dialog(Session& session) {
  Console& con = session.con;
  char* file_name = session.shell.file_name;
  char name_before[16];
  std::memcpy(name_before, file_name, sizeof name_before);

  if (session.image.modified) {
    con.gotoxy(4, 20);
    warn_beep(con);
    con.cprintf("Save changes in %s? (0 --> no, 1 --> yes) ", file_name);
    for (;;) {
      int c = read_key(con);
      if (c == kEsc) return;
      if (c == '0') {
        session.image.modified = 0;
        break;
      }
      if (c == '1') {
        // A save that failed keeps the changes: do not open over them.
        if (save_dialog(session, SaveName::kCurrent) == Choice::kCancelled) return;
        break;
      }
      warn_beep(con);
    }
  }

  for (;;) {
    con.textattr(0x70);
    draw_picture(con, 10, 8, 68, 14, kOpenBox);
    file_name[0] = 0;
    if (edit_file_name(con, file_name, 38, 4) == NameEntry::kCancelled) {
      std::memcpy(file_name, name_before, sizeof name_before);
      return;
    }
    if (file_name[0] == 0) std::strcpy(file_name, kDefaultSetupName);
    if (std::FILE* f = open_setup_file(file_name, session.shell.factory_path)) {
      load_setup_or_exit(session, f);
      std::fclose(f);
      return;
    }
    warn_beep(con);
    message_line(con, 24, " File not found!");
    message_line(con, 25, " '0'=Re-enter file name, any other key = Cancel  ");
    if (read_key(con) != '0') {
      std::memcpy(file_name, name_before, sizeof name_before);
      return;
    }
  }
}
