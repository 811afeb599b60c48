/*
 * Runs the prompts that move a setup file between the disk and the session's images. Opening reads
 * the bytes, loads them and then records them in shell.disk; saving hands that record to
 * plan_setup_save, which reports whether another program has changed the file since. A save is
 * planned in a loop until there is nothing left to ask, and only then written. open_dialog goes
 * through save_dialog first when the operator wants to keep unsaved changes.
 */
#include "shell/file_dialogs.h"

#include <cstring>
#include <string>
#include <vector>

#include "image/setup_file.h"
#include "shell/file_names.h"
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

// Callers rely on this never returning: the switch in load_setup_or_exit has no break after its
// calls. length_byte changes only the case of the h in the last message.
[[noreturn]] void contents_error(Session& session, bool length_byte) {
  Console& con = session.con;
  warn_beep(con);
  con.cputs("\n\n\n\r  File contents error");
  con.cputs(length_byte ? "\n\r  hit any key to exit." : "\n\r  Hit any key to exit.");
  con.getch();
  to_exit(session, 1);
}

// A failure on row 25: the file and the reason, until a key.
void save_failure(Console& con, const SaveResult& result) {
  warn_beep(con);
  // failed_path need not be the name the operator chose: saving X.MAP when X.bak is a directory
  // reports X.bak.
  std::string msg = " Unable to save " + result.failed_path + ": " + file_error_text(result.error) +
                    ". Hit any key...";
  message_line(con, 25, fit_message(msg));
  wait_key(con);
}

// A question on row 25 about the file to save: true for '1'.
bool ask_before_saving(Console& con, const std::string& question) {
  warn_beep(con);
  message_line(con, 25, question);
  for (;;) {
    const int c = read_key(con);
    if (c == '1') return true;
    // Esc counts as a refusal. A key that is none of the three beeps and is read again, so a stray
    // key cannot overwrite a file.
    if (c == '0' || c == kEsc) return false;
    warn_beep(con);
  }
}

}  // namespace

void load_setup_or_exit(Session& session, const std::vector<uint8_t>& bytes) {
  switch (load_setup_bytes(bytes, session.image)) {
    case SetupParse::kOk:
      // The history goes back to the file as loaded, no further.
      session.history.clear();
      return;
    case SetupParse::kEndsAtLength:
      contents_error(session, true);
    case SetupParse::kEndsInData:
    case SetupParse::kTooLong:
      contents_error(session, false);
  }
}

bool open_setup_path(Session& session, const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string read_from;
  // A failed read returns before the session is touched, so open_dialog can offer another try with
  // the old file still in place.
  if (read_setup_file(path, session.shell.factory_path, bytes, &read_from)) return false;
  session.shell.file_path = path;
  load_setup_or_exit(session, bytes);
  // Recorded last, because the move gives away the bytes that loading still needs.
  session.shell.disk = {read_from, std::move(bytes)};
  return true;
}

Choice save_dialog(Session& session, SaveName how) {
  Console& con = session.con;
  ShellState& shell = session.shell;
  std::string path = shell.file_path;
  if (how == SaveName::kAsk) {
    con.textattr(0x70);
    draw_picture(con, 10, 8, 66, 16, kSaveBox);
    if (path.empty()) path = kDefaultSetupName;
    // The name changes only once the save has succeeded.
    const std::string shown = shown_name(path);
    char name[16] = {};
    std::memcpy(name, shown.data(), shown.size());
    // Column 38 and row 6 count from 1 inside the box, whose corner is at 10, 8, so the field
    // starts at screen column 47, row 13.
    const NameEntry entry = edit_file_name(con, name, 38, 6, name_fits_field(path));
    if (entry == NameEntry::kCancelled) return Choice::kCancelled;
    // An unchanged entry keeps the full path: for keys/shop/SHOP-2024.MAP the field holds
    // ...HOP-2024.MAP, which must not become a file name.
    if (entry == NameEntry::kAccepted && shown != name) path = name_on_disk(name);
  }
  // The lock is let go while the operator answers; the save then looks
  // again, and asks again if the file changed once more meanwhile.
  SavePlan plan;
  // Local to one call, so a later save of a read-only file asks again.
  bool read_only_ok = false;
  std::vector<uint8_t> overwrite;  // the other program's version the operator let go
  bool asked = false;
  SaveResult result;
  for (;;) {
    result = plan_setup_save(path, shell.disk, plan, read_only_ok);
    if (result.error == kReadOnly) {
      if (!ask_before_saving(
              con, " " + shown_name(path) + " is read-only: 1=Save all the same, 0=Cancel ")) {
        return Choice::kCancelled;
      }
      read_only_ok = true;
      continue;
    }
    // Leaves the loop on an error, on a file nobody else changed, or when the disk still holds
    // exactly the version the operator agreed to overwrite.
    if (!result.saved() || !plan.changed_elsewhere || (asked && plan.on_disk == overwrite)) break;
    plan.lock.release();
    if (!ask_before_saving(con, " " + shown_name(path) +
                                    " was changed by another program: 1=Overwrite, 0=Cancel ")) {
      return Choice::kCancelled;
    }
    overwrite = plan.on_disk;
    asked = true;
  }
  if (result.saved()) result = save_setup_file(session.image, plan, shell.disk);
  if (!result.saved()) {
    save_failure(con, result);
    return Choice::kCancelled;
  }
  shell.file_path = path;
  return Choice::kDone;
}

void open_dialog(Session& session) {
  Console& con = session.con;
  ShellState& shell = session.shell;

  if (session.image.modified) {
    con.gotoxy(4, 20);
    warn_beep(con);
    con.cprintf("Save changes in %s? (0 --> no, 1 --> yes) ", shown_name(shell.file_path).c_str());
    for (;;) {
      int c = read_key(con);
      if (c == kEsc) return;
      if (c == '0') {
        // Cleared before a file is chosen, so cancelling the open box afterwards leaves the old
        // image loaded but no longer marked as changed.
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
    char name[16] = {};
    if (edit_file_name(con, name, 38, 4) == NameEntry::kCancelled) return;
    if (open_setup_path(session, name[0] == 0 ? kDefaultSetupName : name_on_disk(name))) return;
    warn_beep(con);
    message_line(con, 24, " File not found!");
    message_line(con, 25, " '0'=Re-enter file name, any other key = Cancel  ");
    if (read_key(con) != '0') return;
  }
}
