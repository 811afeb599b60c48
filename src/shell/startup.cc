/*
 * Takes a run from its accepted command line to its exit. run_setup161 resets the session, then
 * load_first_setup_file asks for names until a file opens or the operator leaves, and control goes
 * on to the command-line download or the main menu. The file name in session.shell is the shared
 * state: an empty one brings up the title and prompt, any other is tried at once. Every way out
 * goes through to_exit, except a stop request, which run_setup161 catches.
 */
#include "shell/startup.h"

#include <string>

#include "download/download.h"
#include "image/setup_file.h"
#include "keymap/layout.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/main_menu.h"
#include "shell/recovery.h"
#include "ui/dialog.h"
#include "ui/exit.h"
#include "ui/fields.h"

void load_first_setup_file(Session& session) {
  Console& con = session.con;
  std::string& path = session.shell.file_path;
  for (;;) {
    full_window(con);
    con.clrscr();
    // A name from the command line, or one being tried again, skips the title and goes straight to
    // the open.
    if (path.empty()) {
      con.gotoxy(22, 7);
      con.cputs("     PROGRAMMABLE KEYBOARD      ");
      con.gotoxy(22, 9);
      con.cputs("   Setup Program version 5.3    ");
      con.gotoxy(15, 14);
      con.cputs("Enter setup file name to be used :");
      con.gotoxy(15, 16);
      con.cputs("[Enter] to use default factory setting,");
      con.gotoxy(15, 17);
      con.cputs("[ESC] to exit.");
      char name[16] = {};
      if (edit_file_name(con, name, 50, 14) == NameEntry::kCancelled) to_exit(session, 0);
      path = name[0] == 0 ? kDefaultSetupName : name_on_disk(name);
    }
    if (open_setup_path(session, path)) return;
    warn_beep(con);
    con.gotoxy(15, 19);
    con.cputs("File not found!");
    con.gotoxy(15, 20);
    con.cputs("Hit '0' to enter file name again,");
    con.gotoxy(15, 21);
    con.cputs("    '1' to use default factory settings,");
    con.gotoxy(15, 22);
    con.cputs("    'ESC' to exit.");
    int c = read_key(con);
    // '0' empties the name, so the next pass prompts again. A key not handled here leaves the name
    // alone, and the next pass tries the same file again.
    if (c == '0') {
      path.clear();
    } else if (c == '1') {
      path = kDefaultSetupName;
    } else if (c == kEsc) {
      to_exit(session, 1);
    }
  }
}

namespace {

// The download of "/d:port": it says how it ended in its exit status and in
// a line main prints once the screen is gone.
[[noreturn]] void command_line_download(Session& session, DownloadPort port) {
  // A copy, so that file_name stays valid for the callback and the final report whatever happens
  // to the session's path meanwhile.
  const std::string path = session.shell.file_path;
  const char* file_name = path.c_str();
  RunEnd& end = session.shell.end;
  // Once called, this leaves a report line in the session even if download_image then throws
  // instead of returning.
  const DownloadOutcome o = download_image(session, port, [&](const DownloadOutcome& done) {
    end.out_line = download_report(file_name, done);
    return true;
  });
  end.out_line = download_report(file_name, o);
  // to_exit does not return, so no case falls into the next; only a cancelled download reaches the
  // exit below the switch.
  switch (o.end) {
    case DownloadOutcome::kDone:
      to_exit(session, 0);
    case DownloadOutcome::kFailed:
      to_exit(session, exit_status::kDownloadFailed);
    case DownloadOutcome::kCancelled:
      break;
  }
  to_exit(session, exit_status::kDownloadCancelled);
}

}  // namespace

void run_setup161(Session& session, const CommandLine& cl) {
  try {
    ShellState& shell = session.shell;
    shell.file_path.clear();
    session.image.modified = 0;
    session.con.textattr(0x1E);
    fill_plain_picture(session.keymap);
    // Must be set before the load, which prompts only when the name is empty.
    shell.file_path = cl.filename;
    load_first_setup_file(session);
    recovery_note(session);
    if (cl.has_option) command_line_download(session, static_cast<DownloadPort>(cl.download_port));
    main_menu(session);
    to_exit(session, 0);
  } catch (const StopRequest& stop) {
    end_on_stop(session, stop);
  }
}
