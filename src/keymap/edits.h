// The edits of a setup image that every front end offers -- a key's code
// list, joining and splitting key caps, move, delete, clear all, the key map
// settings -- and the edit history that undoes and redoes them. Each edit
// checks everything before it changes a byte: a refused edit leaves the
// image as it was and answers what was wrong.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/setup_image.h"

// Key codes a key takes at most; key_code_limit (keycodes/entry.h) holds a
// quad key cap to what its records have room for.
inline constexpr int kKeyCodeLimit = 20;

// Why an edit was refused; empty: it was made.
using Refusal = std::string;

// Names of levels 0..3 ("Normal", "Shift", "Ctrl", "Alt") and of a location
// as the program shows it (two hex digits).
const char* level_name(int level);
std::string location_name(int loc);
// The names of the steps, as both front ends show them: "key 15 Normal"
// (a key's list), "add 24 25 Shift", "join 24 25", "split 24", "move 15 to
// 16", "delete key 15 all levels", "clear all Normal", a setting's subject.
std::string key_label(int loc, int level);
std::string add_label(const std::vector<int>& locations, int level);
std::string join_label(const std::vector<int>& locations);
std::string split_label(int loc);
std::string move_label(int s, int t);
std::string delete_label(int loc, int level);
std::string clear_all_label(int level);
std::string setting_label(int r);

// The key's list at `level`: key numbers, or a hex list whose first code is
// the hex marker (255) followed by scan codes below E8. The list goes to
// every member of the key cap of `loc`, within its code limit (20 codes, 19
// for a quad key cap, the marker counted). An empty list empties the level.
Refusal set_key_codes(SetupImage& img, int loc, int level, const std::vector<int>& codes);
// What is wrong with `codes` as a list of at most `limit` codes (the hex
// marker counted) in the image's country type; empty when nothing is.
Refusal key_codes_refusal(const SetupImage& img, const std::vector<int>& codes, int limit);
// The key cap of `locations` (one, two or four) made afresh with `codes` at
// `level`: a location that is programmed or in another key cap is reset at
// every level first, as Add does after its question.
Refusal add_key_cap(SetupImage& img, const std::vector<int>& locations, int level,
                    const std::vector<int>& codes);
// A reader's header, separator or suffix (records 646..650) to `codes`.
Refusal set_code_list(SetupImage& img, int r, const std::vector<int>& codes);
// Bar code option `option` (0..4, kBarCodeOptions) on or off.
Refusal set_bar_code_option(SetupImage& img, int option, bool on);

// Joins two or four neighbouring single keys into one dual or quad key cap.
// The first location's codes at every level become the key cap's; the
// others must have none.
Refusal join_key_cap(SetupImage& img, const std::vector<int>& locations);
// Splits the dual or quad key cap of `loc` into single keys; its first
// member keeps the codes.
Refusal split_key_cap(SetupImage& img, int loc);

// Target t takes source s's codes at every level as a single key of its own;
// s becomes an empty single key. Both must be single keys, s not empty.
Refusal move_key(SetupImage& img, int s, int t);
// Empties the key cap of `loc` at `level` (0..3), or with kAnyLevel
// dissolves it into empty single keys.
Refusal delete_key(SetupImage& img, int loc, int level);
// The same for every location outside the typewriter block.
Refusal clear_all_keys(SetupImage& img, int level);
// The 60 locations of the typewriter block, which Clear all leaves alone.
bool in_qwerty_portion(int n);

// Settings record r (image/settings.h) to `value`, within the setting's
// range.
Refusal set_setting_value(SetupImage& img, int r, int value);

// The steps made on an image since it was loaded, each the records it
// changed as they were before and after, so that an undo costs what its
// step changed, however long the history. A save does not end it: an undo
// after a save makes the image modified again.
class EditHistory {
 public:
  EditHistory();
  ~EditHistory();
  EditHistory(const EditHistory&) = delete;
  EditHistory& operator=(const EditHistory&) = delete;

  // Runs `edit` on `img` as one step named `label`. A refusal restores the
  // image and records nothing; an edit that changes no record records
  // nothing either. Cuts off whatever could be redone.
  template <typename Edit>
  Refusal apply(SetupImage& img, const std::string& label, Edit&& edit) {
    begin(img);
    Refusal refusal = edit(img);
    finish(img, label, refusal);
    return refusal;
  }

  bool can_undo() const;
  bool can_redo() const;
  // The label of the step an undo or redo would take back or make again;
  // empty when there is none.
  std::string undo_label() const;
  std::string redo_label() const;
  // Each false, with nothing changed, when there is no such step.
  bool undo(SetupImage& img);
  bool redo(SetupImage& img);
  // Steps that can be undone.
  size_t size() const;
  // Forgets every step: the image is another one now.
  void clear();

 private:
  struct Step;
  void begin(const SetupImage& img);
  void finish(SetupImage& img, const std::string& label, const Refusal& refusal);

  std::vector<Step> steps_;
  size_t done_ = 0;  // steps_[0..done_) are made, the rest can be redone
  std::unique_ptr<SetupImage> before_;
};
