// The key map editor: the picture with its command line, and the operations
// on the working image behind it (edit, add, move, delete, clear all, Null
// Code delay, repeat, level).
#pragma once
#include "core/ctx.h"
#include "ui/dialog.h"

// The editor; returns 0 when the operator leaves it. A stored dual or quad
// key cap that breaks the geometry rule ends the program with status 1.
int setup_key_map(Ctx& ctx);

// Each operation returns 27 when it is left.
int modify_function(Ctx& ctx, int count);
int move_function(Ctx& ctx, int count);
int delete_function(Ctx& ctx);
int clear_all_function(Ctx& ctx);
int repeat_function(Ctx& ctx);
// The Null Code delay (record 655).
Choice null_code_delay_function(Ctx& ctx);
// The new level index 0..3, or 27 when the level stays.
int select_level(Ctx& ctx);

// The 60 locations of the typewriter block, which Clear all leaves alone.
bool in_qwerty_portion(int n);
