// Shared test fakes: a session on the headless console, image
// fixtures built from the record layouts, and a scratch directory.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/session.h"
#include "support/headless.h"

// A fresh session on a headless console with a key script.
struct TestRun {
  explicit TestRun(std::string_view script = {})
      : fe(script), con(fe), session(std::make_unique<Session>(con)) {}
  Headless fe;
  Console con;
  std::unique_ptr<Session> session;

  SetupImage& img() { return session->image; }
  EntryContext entry() { return session->entry_context(); }
  EditorContext editor() { return session->editor_context(); }
  std::string screen() const { return screen_dump(con); }
  std::string text(int x, int y, int len) const { return text_at(con, x, y, len); }
  uint8_t attr(int x, int y) const { return attr_at(con, x, y); }
};

// Runs `fn` and returns the exit status it ended the run with, or -1 when it
// returned normally.
template <typename Fn>
int exit_status_of(Fn&& fn) {
  try {
    fn();
  } catch (const ExitProgram& e) {
    return e.status;
  }
  return -1;
}

// Runs `fn` until the key script runs out, leaving the screen as the program
// left it while waiting; a test failure when `fn` returned first.
template <typename Fn>
void run_until_keys_end(Fn&& fn) {
  try {
    fn();
    ADD_FAILURE() << "returned before the script ran out";
  } catch (const ScriptExhausted&) {
  }
}

// An image in which every location is a reset single key cap at every level
// and the settings records hold the factory values (record 644 and the lists
// with the factory record types). Fills both images.
void make_blank_image(SetupImage& img);

// Sets the codes of `loc` at `level` as a single key cap.
void set_key(SetupImage& img, int level, int loc, std::vector<uint8_t> codes);
// Makes `members` one key cap at all levels, with `codes` at `level`.
void set_group(SetupImage& img, int level, std::vector<uint8_t> members,
               std::vector<uint8_t> codes);

// Record `r` of the working image: its length byte and data.
std::vector<uint8_t> record(const SetupImage& img, int r);
// A location's record as the reset writes it: a single key cap of `loc` with
// no codes, of the record type of `level` (0 Normal .. 3 Alt).
std::vector<uint8_t> reset_record(int level, int loc);

// The setup file bytes of the working image.
std::vector<uint8_t> image_bytes(const SetupImage& img);
std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// The shipped factory file of the source tree.
std::string factory_file_path();

// A fresh directory that becomes the current directory for the test's
// life; the previous one comes back afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_;
};
