#include "download/connector_download.h"

#include "download/connector_transfer.h"
#include "download/download_screen.h"
#include "ui/dialog.h"

namespace {

// The message of a failed step in the status window, and the device's own
// reason, if it failed, on the bottom row.
void show_failure(Console& con, const StepAnswer& a) {
  if (!a.message.empty()) con.cprintf("%s", a.message.c_str());
  if (!a.reason.empty()) show_line_error(con, a.reason);
  con.present();
}

}  // namespace

void connector_download(Console& con, ExitHooks& hooks, DownloadState& dl,
                        const uint8_t (*records)[kSlotSize], int count) {
  ConnectorPort& port = dl.connector;
  // The port's waits run on the console's clock.
  if (!port.now_ms) port.now_ms = [&con] { return con.now_ms(); };
  if (!dl.connector_release_hooked) {
    dl.connector_release_hooked = true;
    hooks.push_back([&port] { connector_give_back(port); });
  }
  TransferHooks h;
  h.attempt_started = [&con] { status_text(con, kInCommunication); };
  h.step_started = [&con](const TransferStep& step) {
    if (step.phase != Phase::kRecord) return;
    show_record_number(con, step.record);
    con.present();
  };
  h.not_accepted = [&con](const StepAnswer& a) {
    // A byte without an answer has nothing to show.
    if (a.step.phase == Phase::kEnterSetup && a.answer == Answer::kNoReply) return;
    show_failure(con, a);
  };
  h.retry = [&con](const StepAnswer& a) {
    // The keyboard is back with the PC here. A failed exchange has its
    // message read first, with the bottom row saying that a key is awaited
    // (a silent keyboard shows nothing else); a keyboard that could not be
    // taken has its cause on the bottom row already.
    if (a.step.phase != Phase::kOpen) {
      const std::string what = a.answer == Answer::kNoReply ? "the keyboard did not answer"
                               : !a.reason.empty()          ? a.reason
                                                            : "the keyboard reported an error";
      wait_key_saying(con, what, a.reason);
    }
    if (!retry_prompt(con)) return false;
    status_text(con, kInCommunicationAgain);
    return true;
  };
  for (;;) {
    const TransferResult r = connector_transfer(port, records, count, h);
    if (dl.transfer_ended) dl.transfer_ended(r.done, r.done ? unconfirmed_steps(r) : "");
    if (!r.done) return;
    status_text(con, "download successful!");
    con.gotoxy(3, 2);
    con.delay(1);
    con.cputs("Hit '1' to download another keyboard, [Esc] to exit.");
    for (;;) {
      const int c = read_choice(con);
      if (c == kEsc) return;
      if (c == '1') break;
      warn_beep(con);
    }
  }
}
