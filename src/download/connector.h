// The download through the PC's keyboard connector: the keyboard taken from
// the PC while the program talks to it, every byte answered, every frame
// judged, and one keyboard after another loaded with the same image.
#pragma once
#include <cstdint>

#include "core/ctx.h"

// Takes the keyboard from the PC. 0, or -1 with the cause shown on the
// bottom row (nothing is left taken then).
int disable_kbd_int(Ctx& ctx);
// Gives the keyboard back, so that the operator's keys reach the PC.
void enable_kbd_int(Ctx& ctx);

// Sends one byte and waits for its answer: 0xFA accepted, 0xFE error (its
// message shown), 0xFB no answer.
uint8_t sendkbd(Ctx& ctx, uint8_t c);
// Sends the frame text, its check characters and ETX, and waits for the
// verdict. 0 accepted, -1 any failure.
int send_combuf1(Ctx& ctx, const char* buf);
// The enter-setup byte 0x88. 0 accepted, -1 not.
int senter_setup1(Ctx& ctx, int arg);

// The download of records 0 .. dl_file_size - 1 into as many keyboards as
// the operator loads. Returns 0 when the operator cancels or leaves.
int download_setup1(Ctx& ctx, const uint8_t (*file_buf)[kSlotSize], int dl_file_size);
