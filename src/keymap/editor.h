// The key map editor: the picture with its command line, and the operations
// on the working image behind it (edit, add, move, delete, clear all, Null
// Code delay, repeat, level).
#pragma once
#include "image/setup_image.h"
#include "keycodes/capture_state.h"
#include "keycodes/entry.h"
#include "keymap/edits.h"
#include "keymap/keymap_state.h"
#include "platform/console.h"
#include "ui/dialog.h"
#include "ui/exit.h"

// What the editor works with: the console, the image and its edit history
// (every change an operation makes is one step of it), its own state, what
// the key code entry needs, and the exit hooks for the way out on a damaged
// key cap.
struct EditorContext {
  Console& con;
  SetupImage& image;
  EditHistory& history;
  KeymapState& keymap;
  CaptureState& capture;
  EntryState& entry;
  ExitHooks& exit_hooks;

  EntryContext entry_context() const { return {con, image, capture, entry}; }
};

// The editor, until the operator leaves it. Besides the keys of its command
// line, 'U' undoes the last step of the history and 'R' makes it again. A stored dual or quad key
// cap that breaks the geometry rule ends the program with status 1.
void key_map_editor(const EditorContext& ctx);

// The operations of its command line, each until the operator leaves it.
void edit_command(const EditorContext& ctx, int count);
void move_command(const EditorContext& ctx, int count);
void delete_command(const EditorContext& ctx);
void clear_all_command(const EditorContext& ctx);
void repeat_command(const EditorContext& ctx);
// The Null Code delay (record 655).
Choice null_code_delay_command(const EditorContext& ctx);
// kDone: the level of `km` is the one chosen; kCancelled: it stays.
Choice level_command(Console& con, KeymapState& km);
