// State of the download: the open ports, the keyboard connector, the reply buffer that the receive
// side fills, and the time bounds of the waits.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "download/connector_port.h"
#include "platform/serial.h"

struct DownloadState {
  // Reply state: the receive side appends every byte at rx_count (at most
  // 255 kept, room for the NUL the judgement adds) and raises mbflag at ETX.
  uint8_t rx_buf[256]{};
  uint16_t rx_count = 0;
  uint16_t mbflag = 0;

  // The port in use: 0 COM1, 1 COM2 (the one opened last).
  uint8_t com_port = 0;
  // Open ports by com_port; they stay open until the exit hook closes them.
  std::unique_ptr<SerialLine> com[2];
  bool exit_hook_added = false;

  // The wait for a reply, counted from the moment the frame has left the
  // PC, and the bound on handing one frame to the line.
  int reply_timeout_ms = 1000;
  int send_timeout_ms = 2000;
  // Slice of one poll of the line between two keyboard tests.
  int poll_slice_ms = 5;

  // Why the last open, send or receive failed (one line for the screen).
  std::string error;

  // How a port is opened: the device path of COM1/COM2 is looked up at
  // every open. Tests put a fake device here; empty means the real port.
  std::function<std::unique_ptr<SerialLine>(const std::string& path, std::string& error)> open_line;

  // Bytes that crossed the line in either direction, for the benchmark.
  uint64_t bytes_sent = 0;
  uint64_t bytes_received = 0;

  // The keyboard connector; to_exit gives the keyboard back.
  ConnectorPort kbd;
  bool kbd_exit_hook_added = false;
};
