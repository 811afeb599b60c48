#include "download/download.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "download/connector.h"
#include "download/download_screen.h"
#include "download/frame.h"
#include "download/serial_driver.h"
#include "ui/dialog.h"
#include "ui/exit.h"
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

// Collects what arrived while no reply was awaited, so that the reset
// before the next command discards it.
void drain_stale_input(Ctx& ctx) {
  while (poll232(ctx, 0) > 0) {
  }
}

void reset_reply(DownloadState& dl) {
  dl.rx_count = 0;
  dl.mbflag = 0;
}

// The reply wait, bounded in time from the moment the command has left the
// line. The PC keyboard is tested in every poll: a key ends the wait at once
// and stays unread for the prompt that follows.
int wait_reply(Ctx& ctx) {
  Console& con = ctx.con;
  DownloadState& dl = ctx.dl;
  const uint64_t end = con.now_ms() + com_output_pending_ms(dl) + dl.reply_timeout_ms;
  for (;;) {
    if (con.kbhit()) return -1;
    if (dl.mbflag == 1) {
      dl.mbflag = 0;
      dl.rx_buf[dl.rx_count] = 0;
      if (reply_accepted(dl.rx_buf, dl.rx_count)) return 0;
      con.cprintf("\nerror message : %s\n", reinterpret_cast<const char*>(dl.rx_buf));
      return -1;
    }
    const uint64_t now = con.now_ms();
    if (now >= end) return 1;
    const int slice = static_cast<int>(std::min<uint64_t>(end - now, dl.poll_slice_ms));
    if (poll232(ctx, slice) < 0) {
      show_line_error(ctx.con, ctx.dl.error);
      return -1;
    }
  }
}

int send_and_wait(Ctx& ctx) {
  if (flush232(ctx) != 0) {
    show_line_error(ctx.con, ctx.dl.error);
    return -1;
  }
  return wait_reply(ctx);
}

int open_port(Ctx& ctx, int port) {
  return port == 2 ? set_com2(ctx) : set_com1(ctx);
}

}  // namespace

int send_combuf(Ctx& ctx, const char* buf) {
  DownloadState& dl = ctx.dl;
  drain_stale_input(ctx);
  reset_reply(dl);
  uint8_t line[256 + 3];
  const size_t n = frame_line_bytes(buf, line);
  for (size_t i = 0; i < n; ++i) send232(ctx, line[i]);
  return send_and_wait(ctx);
}

int enter_setup(Ctx& ctx, int) {
  DownloadState& dl = ctx.dl;
  if (!com_ready(dl) && open_port(ctx, dl.com_port + 1) != 0) {
    show_line_error(ctx.con, ctx.dl.error);
    return -1;
  }
  drain_stale_input(ctx);
  reset_reply(dl);
  send232(ctx, 0x00);
  send232(ctx, 0x00);
  return send_and_wait(ctx);
}

int download_setup(Ctx& ctx, const uint8_t (*file_buf)[kSlotSize], int dl_file_size) {
  Console& con = ctx.con;
  uint8_t buf1[80];
  char combuf[256];
  const uint8_t com = 0;
  for (;;) {
    status_text(con, kInCommunication);
    while (enter_setup(ctx, 1) == -1) {
      if (error_prompt(ctx) == '0') return com;
      status_text(con, kInCommunicationAgain);
    }
    bool failed = false;
    for (int i = 1; i <= dl_file_size && !failed; ++i) {
      t_buf(file_buf[i - 1], buf1);
      std::snprintf(combuf, sizeof combuf, "60%s", reinterpret_cast<const char*>(buf1));
      status_text(con, kInCommunication);
      con.gotoxy(3, 2);
      con.cprintf("%d", i);
      failed = send_combuf(ctx, combuf) != 0;
    }
    if (!failed) break;
    if (error_prompt(ctx) == '0') return com;
    status_text(con, kInCommunicationAgain);
  }
  send_combuf(ctx, kEndFrameText);
  status_text(con, "download successful!");
  con.present();
  to_exit(ctx, 0);
}

int download(Ctx& ctx, uint8_t portnum) {
  Console& con = ctx.con;
  con.clrscr();
  con.window(10, 5, 68, 25);
  con.clrscr();
  draw_picture(con, 10, 5, 68, 25, kDownloadBox);
  con.gotoxy(20, 5);
  con.cprintf("File : %s", ctx.shell.filename1);
  con.gotoxy(30, 13);

  int port = portnum;
  if (port == 0) {
    for (;;) {
      const int c = read_choice(con);
      if (c == kEsc) return 27;
      if (c >= '0' && c <= '2') {
        con.putch(static_cast<uint8_t>(c));
        port = c - '0' + 1;
        break;
      }
    }
  }
  if (port == 1 || port == 2) {
    while (open_port(ctx, port) != 0) {
      show_line_error(ctx.con, ctx.dl.error);
      if (error_prompt(ctx) == '0') return 27;
    }
  }
  ctx.shell.port_232 = static_cast<uint8_t>(port);
  if (ctx.shell.port_232 == 3) {
    download_setup1(ctx, ctx.img.file_buf2, kRecords);
  } else {
    download_setup(ctx, ctx.img.file_buf2, kRecords);
  }
  return 27;
}
