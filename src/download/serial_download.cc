#include "download/serial_download.h"

#include <string>

#include "download/com_ports.h"
#include "download/download_screen.h"
#include "download/serial_transfer.h"

namespace {

// The step as the status window counted it: records from 1 (the
// enter-setup step comes before record 1).
std::string screen_step(const TransferStep& step) {
  switch (step.phase) {
    case Phase::kRecord:
      return "at record " + std::to_string(step.record + 1);
    case Phase::kEndFrame:
      return "at the end frame";
    case Phase::kOpen:
    case Phase::kEnterSetup:
      break;
  }
  return "before record 1";
}

}  // namespace

void serial_download(Console& con, ExitHooks& hooks, DownloadState& dl,
                     const uint8_t (*records)[kSlotSize], int count) {
  SerialSession& session = dl.serial;
  // The waits run on the console's clock; a key stays unread for the prompt.
  session.now_ms = [&con] { return con.now_ms(); };
  session.stop = [&con] { return con.kbhit(); };
  // The waits sleep until the reply, their end or input from the PC
  // keyboard (which kbhit then looks at).
  session.stop_fd = con.input_fd();
  const SerialOpen open = [&](std::string& error) -> SerialLine* {
    if (!com_ready(dl) && !open_com(hooks, dl, dl.com_in_use)) {
      error = dl.serial.error;
      return nullptr;
    }
    return com_line(dl);
  };
  TransferHooks h;
  h.attempt_started = [&con] { status_text(con, kInCommunication); };
  h.step_started = [&con](const TransferStep& step) {
    if (step.phase == Phase::kRecord) show_record_number(con, step.record);
  };
  h.not_accepted = [&con](const StepAnswer& a) {
    if (a.answer == Answer::kErrorReply) {
      con.cprintf("\nerror message : %s\n", a.message.c_str());
    } else if (a.gone) {
      show_line_error(con, went_away_text(a.device, screen_step(a.step), a.reason));
    } else if (a.answer == Answer::kPortError || a.answer == Answer::kStrayReply) {
      show_line_error(con, a.reason);
    }
  };
  h.retry = [&con, &dl](const StepAnswer&) {
    release_lost_com(dl);
    if (!retry_prompt(con)) return false;
    status_text(con, kInCommunicationAgain);
    return true;
  };
  const TransferResult r = serial_transfer(open, session, records, count, h);
  if (dl.transfer_ended) dl.transfer_ended(r.done, r.done ? unconfirmed_steps(r) : "");
  if (!r.done) return;
  status_text(con, "download successful!");
  con.present();
  if (dl.may_end && !dl.may_end()) return;
  to_exit(con, hooks, 0);
}
