// State of the download dialog: the open COM ports and the exchanges on the
// one in use, and the keyboard connector.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "download/connector_exchange.h"
#include "download/serial_exchange.h"
#include "platform/serial.h"

enum class ComPort { kCom1, kCom2 };

struct DownloadState {
  // COM1 and COM2 by ComPort; they stay open until the exit hook closes them.
  std::unique_ptr<SerialLine> com[2];
  // The port in use, the one opened last.
  ComPort com_in_use = ComPort::kCom1;
  // The port the last open was for, also when it failed.
  ComPort com_tried = ComPort::kCom1;
  bool com_release_hooked = false;
  // How a port is opened: the device path of COM1/COM2 is looked up at
  // every open. Tests put a fake device here; empty means the real port.
  std::function<std::unique_ptr<SerialLine>(const std::string& path, std::string& error)> open_line;
  // The exchanges on the port in use: their bounds, the reply, why the last
  // open, send or receive failed, and the bytes that crossed the line.
  SerialSession serial;

  // The keyboard connector.
  ConnectorPort connector;
  bool connector_release_hooked = false;

  // What the caller of the dialog is told and asked: how each transfer
  // ended (true: the keyboard took the image; `unconfirmed` then names the
  // steps it took without confirming them, see unconfirmed_steps), and,
  // once a serial download succeeded, whether the program may end now
  // (false: the dialog returns instead). Empty: nothing is told, and the
  // program ends.
  std::function<void(bool taken, const std::string& unconfirmed)> transfer_ended;
  std::function<bool()> may_end;
};
