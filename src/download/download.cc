#include "download/download.h"

#include <cstdio>
#include <string>

#include "download/connector.h"
#include "download/download_screen.h"
#include "download/frame.h"
#include "download/serial_driver.h"
#include "download/serial_exchange.h"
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

// One command and its reply on the port in use, on the console's clock. The
// PC keyboard is tested in every poll: a key ends the wait at once and stays
// unread for the prompt that follows.
int exchange(Ctx& ctx, const uint8_t* bytes, size_t n) {
  Console& con = ctx.con;
  DownloadState& dl = ctx.dl;
  const SerialAnswer a = serial_exchange(
      com_line(dl), dl, bytes, n, exchange_bounds(dl), [&con] { return con.now_ms(); },
      [&con] { return con.kbhit(); });
  switch (a) {
    case SerialAnswer::kAccepted:
      return 0;
    case SerialAnswer::kNoReply:
      return 1;
    case SerialAnswer::kErrorReply:
      con.cprintf("\nerror message : %s\n", reinterpret_cast<const char*>(dl.rx_buf));
      return -1;
    case SerialAnswer::kPortError:
      show_line_error(con, dl.error);
      return -1;
    case SerialAnswer::kStopped:
      return -1;
  }
  return -1;
}

int open_port(Ctx& ctx, int port) {
  return port == 2 ? set_com2(ctx) : set_com1(ctx);
}

}  // namespace

int send_combuf(Ctx& ctx, const char* buf) {
  uint8_t line[256 + 3];
  return exchange(ctx, line, frame_line_bytes(buf, line));
}

int enter_setup(Ctx& ctx, int) {
  DownloadState& dl = ctx.dl;
  if (!com_ready(dl) && open_port(ctx, dl.com_port + 1) != 0) {
    show_line_error(ctx.con, ctx.dl.error);
    return -1;
  }
  static const uint8_t kEnterSetup[2] = {0x00, 0x00};
  return exchange(ctx, kEnterSetup, sizeof kEnterSetup);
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
    download_setup1(ctx, ctx.img.working, kRecords);
  } else {
    download_setup(ctx, ctx.img.working, kRecords);
  }
  return 27;
}
