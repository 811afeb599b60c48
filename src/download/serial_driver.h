// The serial side of the download: COM1 and COM2 opened on their devices,
// and the receive side that collects the keyboard's replies into rx_buf.
// Frames go to the line whole (serial_exchange.h), not byte by byte.
#pragma once
#include <cstdint>

#include "core/ctx.h"

// Open COM1 / COM2 for the download, or take it again when it is still open
// (pending input discarded); the port becomes the one in use. A port
// that is gone is opened afresh. The first open adds the release of both
// ports to the exit hooks. 0, or -1 with ctx.dl.error naming the device and
// the reason.
int set_com1(Ctx& ctx);
int set_com2(Ctx& ctx);

// The receive side: stores each byte at rx_buf[rx_count] while fewer than
// 255 are kept (later ones are dropped), and raises mbflag at ETX.
void rcv_232(DownloadState& dl, const uint8_t* bytes, int n);

// The port in use; null when it is not open.
SerialLine* com_line(DownloadState& dl);
// True when the port in use is open and has not gone away.
bool com_ready(const DownloadState& dl);

// Close COM1 / COM2 (their settings restored); nothing when not open.
void disCOM1(DownloadState& dl);
void disCOM2(DownloadState& dl);
