// COM1 and COM2 of the download dialog, opened on their devices and kept
// open until the program ends.
#pragma once

#include "download/download_state.h"
#include "ui/exit.h"

// Opens the port for the download, or takes it again when it is still open
// (pending input discarded); it becomes the port in use. A port that is gone
// is opened afresh. The first open adds the release of both ports to
// `hooks`. False, with dl.serial.error naming the device and the reason,
// when it cannot be opened.
bool open_com(ExitHooks& hooks, DownloadState& dl, ComPort port);

// The port in use; null when it is not open.
SerialLine* com_line(DownloadState& dl);
// True when the port in use is open and has not gone away.
bool com_ready(const DownloadState& dl);

// Closes the port in use when it went away: the kernel gives a device that
// comes back (a USB adapter plugged in again) its old name only once nobody
// holds the lost one open.
void release_lost_com(DownloadState& dl);

// Closes both ports (their settings restored); nothing for one not open.
void close_com_ports(DownloadState& dl);
