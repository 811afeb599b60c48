/*
 * Runs the operator's main loop: draw the menu, read one key, hand control to the matching dialog,
 * then draw everything again. The dialogs share one session, whose image, file path, entry mode
 * and download state carry results from one visit to the next. Visits that change settings are
 * wrapped as history steps, and leaving passes through a question when the image is modified. A
 * download collects its outcome through hooks set in the shared download state, and that outcome
 * can be turned into one line of text for the end of the run.
 */
#include "shell/main_menu.h"

#include "download/download.h"
#include "image/records.h"
#include "keycodes/country.h"
#include "keymap/editor.h"
#include "keymap/edits.h"
#include "readers/bar_code.h"
#include "readers/stripe_reader.h"
#include "shell/file_dialogs.h"
#include "shell/file_names.h"
#include "shell/general_settings.h"
#include "shell/report.h"
#include "ui/dialog.h"
#include "ui/picture.h"

namespace {

// The declared size must match the drawn text. The 57 columns fill screen columns 11 to 67; the 20
// rows start at row 3 and end at row 22, one above the window's bottom.
const Picture kMainMenu{"main menu", 57, 20, R"(
┌───────────────────────────────────────────────────────┐
│                                                       │
│       SETUP MAIN MENU                                 │
│       ===============                                 │
│                                                       │
│       1. Open setup file.                             │
│       2. Save setup.                                  │
│       3. Setup key map.                               │
│       4. Setup bar code decoder parameter.            │
│       5. Setup magnetic stripe reader parameter.      │
│       6. Define delay time.                           │
│       7. Select country type.                         │
│       8. Print setup data.                            │
│       9. Download setup to keyboard.                  │
│       A. Select programming mode.                     │
│       0. Exit.                                        │
│                                                       │
│       Enter selection function:                       │
│                                                       │
└───────────────────────────────────────────────────────┘
)"};

const Picture kModeBox{"programming mode box", 59, 20, R"(
┌─────────────────────────────────────────────────────────┐
│                                                         │
│    Select programming mode                              │
│                                                         │
│    Description :                                        │
│                                                         │
│    Usually, users should use normal programming mode    │
│    to define the standard keycode settings. However,    │
│    sometimes if they want to define the settings with   │
│    special scan codes rather than that have been        │
│    defined in standard 101/102 key code sets, they      │
│    can use 'HEX CODE PROGRAMING MODE' to define         │
│    any scan code from hex 00 to hex e7.                 │
│                                                         │
│    0 = Normal Programming Mode                          │
│    1 = Hex Code Programming Mode                        │
│                                                         │
│    Please type a number:                                │
│    (ESC=Cancel)                                         │
└─────────────────────────────────────────────────────────┘
)"};

// The exit choice: true when the menu is to be left. Its question stands
// where the menu has it, also over the download screen.
bool exit_choice(Session& session) {
  Console& con = session.con;
  if (!session.image.modified) return true;
  con.window(11, 3, 67, 23);
  con.textattr(0x1E);
  // Relative to the window just set: column 4, row 20 is screen column 14, row 22, on the menu's
  // bottom border.
  con.gotoxy(4, 20);
  warn_beep(con);
  con.cputs("File modified, save changes? (0 --> no, 1 --> yes) ");
  for (;;) {
    int c = read_key(con);
    // A cancelled or failed save gives false, so the menu goes on and the changes are still in
    // memory.
    if (c == '1') return save_dialog(session, SaveName::kAsk) == Choice::kDone;
    if (c == '0') return true;
    if (c == kEsc) return false;
  }
}

}  // namespace

void programming_mode_dialog(Console& con, EntryState& entry) {
  con.textattr(0x70);
  draw_picture(con, 8, 4, 66, 24, kModeBox);
  con.gotoxy(30, 18);
  for (;;) {
    int c = read_key(con);
    if (c == '0' || c == '1') {
      entry.mode = c == '1' ? EntryMode::kHex : EntryMode::kKeys;
      return;
    }
    if (c == kEsc) return;
    // Any other key is refused with a beep and the wait goes on; the mode changes only on 0 or 1.
    warn_beep(con);
  }
}

const char* port_name(DownloadPort port) {
  switch (port) {
    case DownloadPort::kCom1:
      return "COM1";
    case DownloadPort::kCom2:
      return "COM2";
    case DownloadPort::kConnector:
      return "keyboard connector";
    case DownloadPort::kAsk:
      break;
  }
  return "";
}

DownloadOutcome download_image(Session& session, DownloadPort port, const MayEnd& may_end) {
  DownloadState& dl = *session.download;
  DownloadOutcome o;
  bool any_ended = false, last_taken = false;
  // Reads com_in_use at each call rather than once up front, since the port may be picked inside
  // the dialog.
  const auto serial_port = [&dl] {
    return dl.com_in_use == ComPort::kCom2 ? DownloadPort::kCom2 : DownloadPort::kCom1;
  };
  // The hooks hold this call's locals: gone again however the dialog ends.
  struct Unhook {
    DownloadState& dl;
    ~Unhook() {
      dl.transfer_ended = nullptr;
      dl.may_end = nullptr;
    }
  } unhook{dl};
  // Tallies the transfers. If three keyboards take the image and the second and third leave steps
  // unconfirmed, keyboards is 3, unconfirmed 2 and first_unconfirmed 2, and the text kept is the
  // second's. The count goes up before it is copied, so numbering starts at 1.
  dl.transfer_ended = [&](bool taken, const std::string& unconfirmed) {
    any_ended = true;
    last_taken = taken;
    if (!taken) return;
    ++o.keyboards;
    if (unconfirmed.empty()) return;
    if (o.unconfirmed++ == 0) {
      o.first_unconfirmed = o.keyboards;
      o.unconfirmed_steps = unconfirmed;
    }
  };
  // The outcome is filled in before may_end sees it, because the main menu's callback builds the
  // report line from it. Without a callback the answer is yes.
  dl.may_end = [&] {
    o.end = DownloadOutcome::kDone;
    o.port = port_name(serial_port());
    return !may_end || may_end(o);
  };
  // The errors live in the session's download state and outlast a call. One left from an earlier
  // failed open would make a plain cancel below come out as kFailed.
  dl.serial.error.clear();
  dl.connector.error.clear();
  const std::optional<DownloadPort> used =
      download(session.con, session.exit_hooks, session.image, dl,
               shown_name(session.shell.file_path).c_str(), port);
  if (!used) {
    // Left at the port choice, or after the port could not be opened.
    o.end = dl.serial.error.empty() ? DownloadOutcome::kCancelled : DownloadOutcome::kFailed;
    o.reason = dl.serial.error;
    // The port the failed open was for: none is in use yet.
    if (o.end == DownloadOutcome::kFailed) {
      o.port =
          port_name(dl.com_tried == ComPort::kCom2 ? DownloadPort::kCom2 : DownloadPort::kCom1);
    }
    return o;
  }
  o.port = port_name(*used == DownloadPort::kConnector ? *used : serial_port());
  // No transfer ended: o.end stays as it is, kCancelled unless the may_end hook has run.
  if (!any_ended) return o;
  // The last transfer decides. If one keyboard takes the image and the next does not, the result
  // is kFailed with keyboards at 1, which the report adds as "took it before".
  o.end = last_taken ? DownloadOutcome::kDone : DownloadOutcome::kFailed;
  if (o.end == DownloadOutcome::kFailed) {
    o.reason = *used == DownloadPort::kConnector ? dl.connector.error : dl.serial.error;
    if (o.reason.empty()) o.reason = "the keyboard did not take the image";
  }
  return o;
}

std::string download_report(const char* file_name, const DownloadOutcome& o) {
  std::string line;
  switch (o.end) {
    case DownloadOutcome::kDone:
      line = std::string("download successful: ") + file_name + " to " + o.port;
      if (o.keyboards > 1) line += " (" + std::to_string(o.keyboards) + " keyboards)";
      if (o.unconfirmed > 0) {
        line += o.keyboards > 1 ? ", but keyboard " + std::to_string(o.first_unconfirmed) + " "
                                : ", but the keyboard ";
        line += o.unconfirmed_steps;
        // The first one is already described, so 2 unconfirmed reads "(and 1 more)".
        if (o.unconfirmed > 1) line += " (and " + std::to_string(o.unconfirmed - 1) + " more)";
      }
      return line;
    case DownloadOutcome::kFailed:
      line = std::string("download failed: ") + file_name + " to " + o.port + ": " + o.reason;
      if (o.keyboards > 0) {
        line += " (" + std::to_string(o.keyboards) +
                (o.keyboards == 1 ? " keyboard" : " keyboards") + " took it before)";
      }
      return line;
    case DownloadOutcome::kCancelled:
      break;
  }
  return std::string("download cancelled: ") + file_name + " was not sent";
}

// A visit of a settings menu or dialog is one step of the session's
// history, as every key map edit is: U in the key map editor takes it back.
template <typename Visit>
void as_one_step(Session& session, const std::string& label, Visit&& visit) {
  // The callback ignores the image it is given because the visit works on session.image itself. It
  // returns an empty Refusal even after a cancelled dialog; a visit that leaves the image
  // unchanged adds no step.
  session.history.apply(session.image, label, [&](SetupImage&) {
    visit();
    return Refusal{};
  });
}

void main_menu(Session& session) {
  Console& con = session.con;
  for (;;) {
    // Set again on each round, since a dialog may leave its own colour and window. The whole
    // screen is cleared before the window is narrowed to the menu, so nothing of a larger dialog
    // remains around it.
    con.textattr(0x1E);
    full_window(con);
    con.clrscr();
    con.window(11, 3, 67, 23);
    con.clrscr();
    draw_picture(con, 11, 3, 67, 23, kMainMenu);
    con.gotoxy(38, 3);
    con.cprintf(">> %s", shown_name(session.shell.file_path).c_str());
    con.gotoxy(35, 18);
    int c = read_key(con);
    switch (c) {
      case '1':
        open_dialog(session);
        break;
      case '2':
        save_dialog(session, SaveName::kAsk);
        break;
      case '3':
        key_map_editor(session.editor_context());
        break;
      case '4':
        as_one_step(session, "bar code decoder", [&] { bar_code_menu(session.entry_context()); });
        break;
      case '5':
        as_one_step(session, "magnetic stripe reader",
                    [&] { stripe_reader_menu(session.entry_context()); });
        break;
      case '6':
        as_one_step(session, setting_label(rec::kDelayTime),
                    [&] { delay_time_dialog(con, session.image); });
        break;
      case '7':
        as_one_step(session, setting_label(rec::kCountry),
                    [&] { country_type_dialog(con, session.image); });
        break;
      case '8':
        print_dialog(session);
        break;
      case '9': {
        // A download that would end the program asks the exit question
        // first; a cancelled or failed save keeps the program here. Ending,
        // it prints the outcome line as "/d:" does, for the file sent.
        const std::string sent = session.shell.file_path;
        // The path was copied before the download because exit_choice can open the save dialog,
        // which asks for a name. The line is set only once the exit is agreed, so a refused exit
        // leaves no report behind.
        download_image(session, DownloadPort::kAsk, [&](const DownloadOutcome& done) {
          if (!exit_choice(session)) return false;
          session.shell.end.out_line = download_report(sent.c_str(), done);
          return true;
        });
        break;
      }
      case 'A':
      case 'a':
        // Not a history step: the mode lives in session.entry, outside the image that the history
        // works on.
        programming_mode_dialog(con, session.entry);
        break;
      case '0':
        // The loop's only return. When the exit is refused, the next round draws over the
        // question.
        if (exit_choice(session)) return;
        break;
      default:
        warn_beep(con);
        break;
    }
  }
}
