/*
 * Draws the download dialog, settles which port to use and hands the image's working records to
 * the connector or the serial download. The serial path needs its port opened first, while the
 * connector is taken later by its own transfer. The text for steps a finished transfer passed over
 * is also built here.
 */
#include "download/download.h"

#include "download/com_ports.h"
#include "download/connector_download.h"
#include "download/download_screen.h"
#include "download/serial_download.h"
#include "ui/picture.h"

namespace {

const Picture kDownloadBox{"download box", 59, 15, R"(
┌─────────────────────────────────────────────────────────┐
│                                                         │
│            Download setup file to keyboard.             │
│                                                         │
│                                                         │
│                                                         │
│   Please set the keyboard's transmission parameters to  │
│   9600 bps, no parity, 8 data bits, 2 stop bits.        │
│   DIP switch setting is:                                │
│                                                         │
│       1,2,3,4 -- any  5 -- on  6 -- off  7,8 -- on      │
│                                                         │
│    Select COM port to use:                              │
│    (0=COM1, 1=COM2, 2=Keyboard Interface, Esc=Cancel)   │
└─────────────────────────────────────────────────────────┘
)"};

}  // namespace

// A port other than kAsk skips the question, though the box is still drawn. Returns nullopt on
// Esc, or when the operator declines to retry a COM port that would not open.
std::optional<DownloadPort> download(Console& con, ExitHooks& hooks, const SetupImage& img,
                                     DownloadState& dl, const char* file_name, DownloadPort port) {
  con.clrscr();
  con.window(10, 5, 68, 25);
  con.clrscr();
  draw_picture(con, 10, 5, 68, 25, kDownloadBox);
  con.gotoxy(20, 5);
  con.cprintf("File : %s", file_name);
  con.gotoxy(30, 13);

  if (port == DownloadPort::kAsk) {
    // The choice keys are one less than the port numbers.
    for (;;) {
      const int c = read_choice(con);
      if (c == kEsc) return std::nullopt;
      // Relies on the enumerators' values: '0' gives 1 and '2' gives 3. Other keys are ignored and
      // the loop reads again.
      if (c >= '0' && c <= '2') {
        con.putch(static_cast<uint8_t>(c));
        port = static_cast<DownloadPort>(c - '0' + 1);
        break;
      }
    }
  }
  if (port == DownloadPort::kCom1 || port == DownloadPort::kCom2) {
    const ComPort com = port == DownloadPort::kCom2 ? ComPort::kCom2 : ComPort::kCom1;
    while (!open_com(hooks, dl, com)) {
      show_line_error(con, dl.serial.error);
      if (!retry_prompt(con)) return std::nullopt;
    }
  }
  if (port == DownloadPort::kConnector) {
    connector_download(con, hooks, dl, img.working, kRecords);
  } else {
    serial_download(con, hooks, dl, img.working, kRecords);
  }
  // Names the port used, not success: a transfer the operator cancelled ends here too.
  return port;
}

// Empty when every step was accepted. A silent record 8 and a refused end frame give "did not
// answer record 8, refused the end frame".
std::string unconfirmed_steps(const TransferResult& r) {
  std::string out;
  auto add = [&out](const StepAnswer& a) {
    if (a.answer == Answer::kAccepted) return;
    const std::string step = a.step.phase == Phase::kRecord
                                 ? "record " + std::to_string(a.step.record)
                                 : "the end frame";
    out += out.empty() ? "" : ", ";
    out += (a.answer == Answer::kNoReply ? "did not answer " : "refused ") + step;
  };
  for (const StepAnswer& a : r.passed_over) add(a);
  add(r.end_frame);
  return out;
}
