#include "download/connector.h"

#include <cstdio>
#include <string>

#include "download/connector_port.h"
#include "download/download_screen.h"
#include "download/frame.h"
#include "ui/dialog.h"

namespace {

// The port's waits run on the console's clock, and to_exit gives the
// keyboard back.
ConnectorPort& port_of(Ctx& ctx) {
  DownloadState& dl = ctx.dl;
  if (!dl.kbd.now_ms) dl.kbd.now_ms = [&con = ctx.con] { return con.now_ms(); };
  if (!dl.kbd_exit_hook_added) {
    dl.kbd_exit_hook_added = true;
    ctx.exit_hooks.push_back([&dl] { kbd_give_back(dl.kbd); });
  }
  return dl.kbd;
}

// The message of a failed exchange in the status window, and the device's
// own reason, if it failed, on the bottom row.
void show(Ctx& ctx, const std::string& message) {
  Console& con = ctx.con;
  if (!message.empty()) con.cprintf("%s", message.c_str());
  ConnectorPort& port = ctx.dl.kbd;
  if (!port.error.empty()) {
    show_line_error(con, port.error);
    port.error.clear();
  }
  con.present();
}

}  // namespace

int disable_kbd_int(Ctx& ctx) {
  ConnectorPort& port = port_of(ctx);
  if (kbd_take(port) == 0) return 0;
  show(ctx, {});
  return -1;
}

void enable_kbd_int(Ctx& ctx) {
  kbd_give_back(port_of(ctx));
}

uint8_t sendkbd(Ctx& ctx, uint8_t c) {
  std::string message;
  const uint8_t r = kbd_send_byte(port_of(ctx), c, message);
  if (r == kbd::kError) show(ctx, message);
  return r;
}

int send_combuf1(Ctx& ctx, const char* buf) {
  std::string message;
  const int r = kbd_send_frame(port_of(ctx), buf, message);
  if (r != 0) show(ctx, message);
  return r;
}

int senter_setup1(Ctx& ctx, int) {
  return sendkbd(ctx, kbd::kEnterSetup) == kbd::kAccepted ? 0 : -1;
}

int download_setup1(Ctx& ctx, const uint8_t (*file_buf)[kSlotSize], int dl_file_size) {
  Console& con = ctx.con;
  uint8_t buf1[80];
  char combuf[256];
  const uint8_t com = 0;
  for (;;) {
    // A transfer: the keyboard is taken for the enter-setup step and the
    // records, and given back before every wait for the operator.
    bool taken = disable_kbd_int(ctx) == 0;
    status_text(con, kInCommunication);
    for (;;) {
      if (taken && senter_setup1(ctx, 1) == 0) break;
      enable_kbd_int(ctx);
      // A keyboard that could not be taken has its cause on the bottom row
      // already; a failed exchange has its message read first.
      if (taken) wait_any_key(con);
      if (error_prompt(ctx) == '0') return com;
      status_text(con, kInCommunicationAgain);
      // Nothing reaches the keyboard unless it is taken again.
      taken = disable_kbd_int(ctx) == 0;
    }
    bool failed = false;
    for (int i = 1; i <= dl_file_size; ++i) {
      t_buf(file_buf[i - 1], buf1);
      std::snprintf(combuf, sizeof combuf, "60%s", reinterpret_cast<const char*>(buf1));
      status_text(con, kInCommunication);
      con.gotoxy(3, 2);
      con.cprintf("%d", i);
      con.present();
      if (send_combuf1(ctx, combuf) == 0) continue;
      // A failure of one of the last two records ends the records: the
      // keyboard has what it needs.
      if (i >= dl_file_size - 1) break;
      failed = true;
      break;
    }
    if (failed) {
      enable_kbd_int(ctx);
      wait_any_key(con);
      if (error_prompt(ctx) == '0') return com;
      status_text(con, kInCommunicationAgain);
      continue;
    }
    send_combuf1(ctx, kEndFrameText);
    status_text(con, "download successful!");
    con.gotoxy(3, 2);
    enable_kbd_int(ctx);
    con.delay(1);
    con.cputs("Hit '1' to download another keyboard, [Esc] to exit.");
    for (;;) {
      const int c = read_choice(con);
      if (c == kEsc) return com;
      if (c == '1') break;
      warn_beep(con);
    }
  }
}
