/*
 * Drives the main menu and its dialogs with scripted keys, then checks the screen, the image, the
 * files and the beep count. When a script runs out, the next key read throws ScriptExhausted, so a
 * test can stop the program while it waits and look at what it shows. A script that ends with the
 * menu's 0 on an unmodified image returns normally instead. The delay boxes, the programming mode
 * dialog, the pictures and the report line are also tested without the menu.
 */
#include "shell/main_menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "image/records.h"
#include "keymap/editor.h"
#include "shell/general_settings.h"
#include "support/headless.h"
#include "support/test_support.h"
#include "ui/picture.h"

namespace {

// dir is declared before run, so it is built first and destroyed last. A.MAP is written from the
// same blank image the session holds, so memory and disk start equal and a save finds a file to
// back up.
struct MenuFixture {
  ScratchDir dir;
  TestRun run;
  explicit MenuFixture(std::string_view keys) : run(keys) {
    make_blank_image(run.img());
    run.session->shell.file_path = "A.MAP";
    write_file("A.MAP", image_bytes(run.img()));
  }
};

TEST(MainMenu, Picture) {
  MenuFixture f("");
  EXPECT_THROW(main_menu(*f.run.session), ScriptExhausted);
  EXPECT_EQ(f.run.text(11, 3, 1), "┌");
  EXPECT_EQ(f.run.text(67, 22, 1), "┘");
  EXPECT_EQ(f.run.text(19, 5, 15), "SETUP MAIN MENU");
  EXPECT_EQ(f.run.text(48, 5, 8), ">> A.MAP");
  EXPECT_EQ(f.run.text(19, 8, 19), "1. Open setup file.");
  EXPECT_EQ(f.run.text(19, 18, 8), "0. Exit.");
  EXPECT_EQ(f.run.text(19, 20, 25), "Enter selection function:");
  EXPECT_EQ(f.run.attr(19, 8), 0x1E);
  EXPECT_EQ(f.run.attr(1, 1), 0x1E);
  EXPECT_EQ(f.run.con.screen_x(), 45);
  EXPECT_EQ(f.run.con.screen_y(), 20);
}

TEST(MainMenu, ExitQuestion) {
  // ends is whether main_menu returns, saved whether A.bak appears. In the row "05<Esc>" the
  // question beeps once, the 5 adds no beep and Esc goes back to the menu, so the script runs out
  // with a count of 1.
  struct Case {
    const char* keys;
    bool modified;
    bool ends;
    bool saved;
  } cases[] = {
      {"0", false, true, false},       {"00", true, true, false},
      {"05<Esc>", true, false, false},  // '5' ignored silently, Esc back to the menu
      {"01<Esc>", true, false, false},  // save box cancelled: menu again
      {"01<Enter>", true, true, true},
  };
  for (const auto& c : cases) {
    MenuFixture f(c.keys);
    if (c.modified) store_setting(f.run.img(), rec::kDelayTime, rec::kTypeDelayTime, 5);
    bool ended = true;
    int beeps_before_script_end = 0;
    try {
      main_menu(*f.run.session);
    } catch (const ScriptExhausted&) {
      ended = false;
      beeps_before_script_end = f.run.fe.beep_count();
    }
    EXPECT_EQ(ended, c.ends) << c.keys;
    EXPECT_EQ(access("A.bak", F_OK) == 0, c.saved) << c.keys;
    if (!c.ends) {
      EXPECT_EQ(beeps_before_script_end, 1) << c.keys;
    }
  }
}

TEST(MainMenu, ExitQuestionText) {
  MenuFixture f("0");
  store_setting(f.run.img(), rec::kDelayTime, rec::kTypeDelayTime, 5);
  EXPECT_THROW(main_menu(*f.run.session), ScriptExhausted);
  EXPECT_EQ(f.run.text(14, 22, 51), "File modified, save changes? (0 --> no, 1 --> yes) ");
}

TEST(MainMenu, UnknownKeysBeepAndRedraw) {
  // Z and q each beep; 0 then leaves without a question because nothing was changed.
  MenuFixture f("Zq0");
  main_menu(*f.run.session);
  EXPECT_EQ(f.run.fe.beep_count(), 2);
}

TEST(MainMenu, FunctionKeyIsOneRefusedKey) {
  // F7's scan code is 'A': it must not open the programming mode dialog.
  MenuFixture f("<F7><F1>0");
  main_menu(*f.run.session);
  EXPECT_EQ(f.run.fe.beep_count(), 2);
  EXPECT_EQ(f.run.session->entry.mode, EntryMode::kKeys);
}

TEST(MainMenu, SaveFromMenu) {
  MenuFixture f("2<Enter>0");
  main_menu(*f.run.session);
  // The image was not changed, so the backup of the old file and the newly saved file hold the
  // same bytes.
  EXPECT_EQ(read_file("A.bak"), read_file("A.MAP"));
}

// A settings dialog's change is one step of the history that the key map
// editor's U takes back; a visit that changes nothing is none.
TEST(MainMenu, SettingsDialogsAreStepsOfTheHistory) {
  // "699<Enter>3U" opens the delay time box, enters 99, opens the key map editor and undoes. A
  // null undone marks a visit that leaves no step.
  struct Case {
    const char* keys;  // the visit, then the key map editor and U
    const char* undone;
  } cases[] = {
      {"699<Enter>3U", "delay time"},
      {"720"
       "3U",
       "country type"},
      {"6<Esc>3U", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    MenuFixture f(c.keys);
    const std::vector<uint8_t> before = image_bytes(f.run.img());
    EXPECT_THROW(main_menu(*f.run.session), ScriptExhausted);
    EXPECT_EQ(image_bytes(f.run.img()), before);
    if (c.undone) {
      // rfind with position 0 can match only at the start of the row, so this is a prefix test.
      EXPECT_EQ(row_text(f.run.con, 24).rfind(std::string(" Undone: ") + c.undone, 0), 0u)
          << row_text(f.run.con, 24);
      EXPECT_EQ(f.run.session->history.redo_label(), c.undone);
      EXPECT_EQ(f.run.fe.beep_count(), 0);
    } else {
      EXPECT_FALSE(f.run.session->history.can_redo());
      EXPECT_EQ(f.run.fe.beep_count(), 1);  // nothing to undo
    }
  }
}

TEST(DelayDialogs, BoxValueAndStore) {
  // flag is the expected modified mark. Entering 255 over 10 sets it; keeping 10, or erasing what
  // was typed, does not. 300 is over the limit, so the first Enter is not accepted and 20 is
  // stored.
  struct Case {
    bool null_delay;
    const char* keys;
    int stored;
    int after;
    int flag;
  } cases[] = {
      {false, "<Enter>", 10, 10, 0},
      {false, "255<Enter>", 10, 255, 1},
      {false, "1<BkSp><Enter>", 10, 10, 0},
      {false, "<Esc>", 10, 10, 0},
      {false, "300<Enter>20<Enter>", 10, 20, 1},
      {true, "<Enter>", 0, 0, 0},
      {true, "7<Enter>", 0, 7, 1},
  };
  for (const auto& c : cases) {
    TestRun run(c.keys);
    make_blank_image(run.img());
    int r = c.null_delay ? rec::kNullDelay : rec::kDelayTime;
    // Written straight into the record's value byte, so modified stays 0 and a 1 afterwards comes
    // from the dialog.
    slot(run.img(), r)[2] = static_cast<uint8_t>(c.stored);
    Choice result = c.null_delay ? null_code_delay_command(run.editor())
                                 : delay_time_dialog(run.con, run.img());
    // The keys are compared as a std::string because == on two char pointers would compare
    // addresses.
    EXPECT_EQ(result, std::string(c.keys) == "<Esc>" ? Choice::kCancelled : Choice::kDone)
        << c.keys;
    EXPECT_EQ(slot(run.img(), r)[2], c.after) << c.keys;
    EXPECT_EQ(run.img().modified, c.flag) << c.keys;
  }
}

TEST(DelayDialogs, ScreenPositions) {
  TestRun run("");
  make_blank_image(run.img());
  slot(run.img(), rec::kDelayTime)[2] = 42;
  // The empty script stops the dialog at its first key, with the stored 42 shown as the field's
  // starting value.
  EXPECT_THROW(delay_time_dialog(run.con, run.img()), ScriptExhausted);
  EXPECT_EQ(run.text(10, 5, 1), "┌");
  EXPECT_EQ(run.text(15, 7, 52), "Define the delay time between characters being sent.");
  EXPECT_EQ(run.text(15, 16, 30), "Please enter a number (0-255):");
  EXPECT_EQ(run.text(45, 16, 2), "42");
  EXPECT_EQ(run.attr(45, 16), 0x6E);
  EXPECT_EQ(run.attr(15, 16), 0x70);

  TestRun null_run("");
  make_blank_image(null_run.img());
  EXPECT_THROW(null_code_delay_command(null_run.editor()), ScriptExhausted);
  EXPECT_EQ(null_run.text(15, 7, 32), "Set the delay time of Null Code.");
  EXPECT_EQ(null_run.text(15, 19, 29), "Please type a number (0-255):");
  EXPECT_EQ(null_run.text(46, 19, 1), "0");
  EXPECT_EQ(null_run.attr(46, 19), 0x6E);
}

TEST(DelayDialogs, NormalisesTheRecord) {
  TestRun run("<Enter>");
  make_blank_image(run.img());
  uint8_t* s = slot(run.img(), rec::kDelayTime);
  // The first two bytes get values that do not belong there, the value byte a 4. Enter keeps the
  // 4, yet the dialog puts 2 and 0x09 back, and modified stays 0 because the value is the same.
  s[0] = 3;
  s[1] = 0x77;
  s[2] = 4;
  delay_time_dialog(run.con, run.img());
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], 0x09);
  EXPECT_EQ(s[2], 4);
  EXPECT_EQ(run.img().modified, 0);
}

TEST(ProgrammingMode, Dialog) {
  // In "x21" the x and the 2 each beep and are refused, then 1 is taken. The rows that set a mode
  // start from the other one, so a dialog that did nothing would fail them.
  struct Case {
    const char* keys;
    EntryMode before;
    EntryMode after;
    int beeps;
  } cases[] = {
      {"1", EntryMode::kKeys, EntryMode::kHex, 0},
      {"0", EntryMode::kHex, EntryMode::kKeys, 0},
      {"<Esc>", EntryMode::kHex, EntryMode::kHex, 0},
      {"x21", EntryMode::kKeys, EntryMode::kHex, 2},
  };
  for (const auto& c : cases) {
    TestRun run(c.keys);
    EntryState& entry = run.session->entry;
    entry.mode = c.before;
    programming_mode_dialog(run.con, entry);
    EXPECT_EQ(entry.mode, c.after) << c.keys;
    EXPECT_EQ(run.fe.beep_count(), c.beeps) << c.keys;
  }
  TestRun shown("");
  EXPECT_THROW(programming_mode_dialog(shown.con, shown.session->entry), ScriptExhausted);
  EXPECT_EQ(shown.text(13, 6, 23), "Select programming mode");
  EXPECT_EQ(shown.text(13, 18, 27), "0 = Normal Programming Mode");
  EXPECT_EQ(shown.con.screen_x(), 37);
  EXPECT_EQ(shown.con.screen_y(), 21);
}

TEST(MainMenu, ModeKeysOpenTheModeDialog) {
  for (const char* keys : {"a1"
                           "0",
                           "A1"
                           "0"}) {
    // The closing 0 returns without a question, which also shows that the mode is not a change to
    // the image.
    MenuFixture f(keys);
    main_menu(*f.run.session);
    EXPECT_EQ(f.run.session->entry.mode, EntryMode::kHex) << keys;
  }
}

TEST(Pictures, EveryPictureHasItsDeclaredSize) {
  // Without this an empty list would pass, since the loop would check nothing.
  ASSERT_FALSE(Picture::all().empty());
  for (const Picture* p : Picture::all()) {
    EXPECT_EQ(p->problem(), "") << p->name();
    // One byte per cell, although a border character takes several bytes in UTF-8: the main menu's
    // 57 by 20 cells make 1140.
    EXPECT_EQ(p->bytes().size(), static_cast<size_t>(p->width() * p->height())) << p->name();
  }
}

}  // namespace

namespace {

// The line a download from the command line ends with, for each outcome.
TEST(DownloadReport, SaysHowTheDownloadEnded) {
  using O = DownloadOutcome;
  // The outcomes are filled by position. The three numbers are keyboards, unconfirmed and
  // first_unconfirmed, all int, so reordering those members would swap them without a compile
  // error.
  struct Case {
    DownloadOutcome o;
    const char* want;
  } cases[] = {
      {{O::kDone, "COM1", "", 1, 0, 0, ""}, "download successful: KEYS.MAP to COM1"},
      {{O::kDone, "keyboard connector", "", 3, 0, 0, ""},
       "download successful: KEYS.MAP to keyboard connector (3 keyboards)"},
      {{O::kFailed, "COM2", "cannot open /dev/ttyS1: Permission denied (join group dialout)", 0, 0,
        0, ""},
       "download failed: KEYS.MAP to COM2: cannot open /dev/ttyS1: Permission denied (join group "
       "dialout)"},
      {{O::kFailed, "keyboard connector", "the keyboard did not take the image", 1, 0, 0, ""},
       "download failed: KEYS.MAP to keyboard connector: the keyboard did not take the image (1 "
       "keyboard took it before)"},
      {{O::kCancelled, "", "", 0, 0, 0, ""}, "download cancelled: KEYS.MAP was not sent"},
      // Taken, but not every step confirmed: the line says which.
      {{O::kDone, "COM1", "", 1, 1, 1, "refused the end frame"},
       "download successful: KEYS.MAP to COM1, but the keyboard refused the end frame"},
      {{O::kDone, "keyboard connector", "", 3, 2, 2, "refused record 657"},
       "download successful: KEYS.MAP to keyboard connector (3 keyboards), but keyboard 2 "
       "refused record 657 (and 1 more)"},
  };
  for (const Case& c : cases) EXPECT_EQ(download_report("KEYS.MAP", c.o), c.want);
}

}  // namespace
