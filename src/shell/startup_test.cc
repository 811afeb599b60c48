/*
 * Runs load_first_setup_file against a scripted keyboard and a readable screen, in a scratch
 * directory. Each test builds a fixture from the keys to be typed, puts the files it needs on
 * disk, calls load and then looks at the exit status, the file name, the image or the screen. A
 * script that runs out throws ScriptExhausted, which the screen tests use to stop the loop at a
 * prompt and read what is drawn there.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "image/records.h"
#include "support/test_support.h"

namespace {

struct StartupFixture {
  ScratchDir dir;
  TestRun run;
  explicit StartupFixture(std::string_view keys) : run(keys) {}
  void write_default() {
    // A second run supplies the blank image, so the run under test keeps its own image untouched
    // until it loads the file.
    TestRun t;
    make_blank_image(t.img());
    write_file("DEFAULT.MAP", image_bytes(t.img()));
  }
  // Gives -1 when the load returned normally with a file open, otherwise the status it left with:
  // 0 from the name prompt, 1 from the not-found choice.
  int load(const char* name = "") {
    run.session->shell.file_path = name;
    return exit_status_of([&] { load_first_setup_file(*run.session); });
  }
};

TEST(Startup, TitleScreenAndPrompt) {
  StartupFixture f("");
  // load_first_setup_file sets no colour itself; run_setup161 does that before calling it, so the
  // test has to do the same for the attribute check below.
  f.run.con.textattr(0x1E);
  EXPECT_THROW(f.load(), ScriptExhausted);
  EXPECT_EQ(f.run.text(22, 7, 32), "     PROGRAMMABLE KEYBOARD      ");
  EXPECT_EQ(f.run.text(22, 9, 32), "   Setup Program version 5.3    ");
  EXPECT_EQ(f.run.text(15, 14, 34), "Enter setup file name to be used :");
  EXPECT_EQ(f.run.text(15, 16, 39), "[Enter] to use default factory setting,");
  EXPECT_EQ(f.run.text(15, 17, 14), "[ESC] to exit.");
  EXPECT_EQ(f.run.attr(1, 1), 0x1E);
  // The cursor waits at the start of the name field, column 50 of row 14.
  EXPECT_EQ(f.run.con.screen_x(), 50);
  EXPECT_EQ(f.run.con.screen_y(), 14);
}

TEST(Startup, EnterOpensDefault) {
  StartupFixture f("<Enter>");
  f.write_default();
  EXPECT_EQ(f.load(), -1);
  EXPECT_EQ(f.run.session->shell.file_path, "DEFAULT.MAP");
  // Byte 2 of a setting record is its value, after the length and the type.
  EXPECT_EQ(f.run.img().working[rec::kRepeat][2], 1);
}

TEST(Startup, FactoryCopyStandsInForMissingDefault) {
  StartupFixture f("<Enter>");
  f.run.session->shell.factory_path = factory_file_path();
  EXPECT_EQ(f.load(), -1);
  EXPECT_EQ(f.run.session->shell.file_path, "DEFAULT.MAP");
  EXPECT_EQ(image_bytes(f.run.img()), read_file(factory_file_path()));
}

TEST(Startup, EscAtPromptEndsWithZero) {
  StartupFixture f("<Esc>");
  EXPECT_EQ(f.load(), 0);
}

TEST(Startup, FileNotFoundChoice) {
  struct Case {
    const char* keys;
    bool default_exists;
    int status;
    const char* name_after;
  } cases[] = {
      {"1", true, -1, "DEFAULT.MAP"},
      {"<Esc>", true, 1, "NONE.MAP"},
      {"0<Enter>", true, -1, "DEFAULT.MAP"},
      {"x1", true, -1, "DEFAULT.MAP"},  // other keys try the same name again
      {"11<Esc>", false, 1, "DEFAULT.MAP"},
  };
  for (const auto& c : cases) {
    StartupFixture f(c.keys);
    if (c.default_exists) f.write_default();
    EXPECT_EQ(f.load("NONE.MAP"), c.status) << c.keys;
    // The name is compared only after a successful load, so name_after has no effect in the rows
    // that end with status 1.
    if (c.status < 0) {
      EXPECT_EQ(f.run.session->shell.file_path, c.name_after) << c.keys;
    }
    // Catches a load that finishes with fewer prompts than the row expects; one with more would
    // run out of keys and throw.
    EXPECT_TRUE(f.run.fe.script_done()) << c.keys;
  }
}

TEST(Startup, FileNotFoundBlockWithoutTitle) {
  StartupFixture f("");
  EXPECT_THROW(f.load("NONE.MAP"), ScriptExhausted);
  EXPECT_EQ(f.run.text(15, 19, 15), "File not found!");
  EXPECT_EQ(f.run.text(15, 20, 33), "Hit '0' to enter file name again,");
  EXPECT_EQ(f.run.text(15, 21, 40), "    '1' to use default factory settings,");
  EXPECT_EQ(f.run.text(15, 22, 18), "    'ESC' to exit.");
  // The title's place stays blank because a name was given, so the prompt branch was skipped.
  EXPECT_EQ(f.run.text(22, 7, 32), std::string(32, ' '));
  EXPECT_EQ(f.run.fe.beep_count(), 1);
}

TEST(Startup, WhatIsNoRegularFileIsTheNotFoundChoice) {
  // A directory, a FIFO (no wait for a writer) and a device: all "not found".
  for (const char* name : {"sub", "FIFO", "/dev/zero"}) {
    StartupFixture f("");
    std::filesystem::create_directory("sub");
    ASSERT_EQ(mkfifo("FIFO", 0644), 0);
    EXPECT_THROW(f.load(name), ScriptExhausted) << name;
    EXPECT_EQ(f.run.text(15, 19, 15), "File not found!") << name;
    StartupFixture g("<Esc>");
    std::filesystem::create_directory("sub");
    EXPECT_EQ(g.load(name), 1) << name;
  }
}

TEST(Startup, ACommandLinePathOfAnyLengthLoads) {
  StartupFixture f("");
  std::filesystem::create_directories("keys/shop");
  TestRun t;
  make_blank_image(t.img());
  write_file("keys/shop/SHOP-2024.MAP", image_bytes(t.img()));
  // An absolute path, far longer than the 16-byte buffer of the name prompt, which a name from the
  // command line does not pass through.
  const std::string path = std::filesystem::current_path().string() + "/keys/shop/SHOP-2024.MAP";
  EXPECT_EQ(f.load(path.c_str()), -1);
  EXPECT_EQ(f.run.session->shell.file_path, path);
  EXPECT_EQ(image_bytes(f.run.img()), image_bytes(t.img()));
}

TEST(Startup, DamagedFileEndsWithOne) {
  // At the not-found choice 'x' would only try again and then run out of keys, so status 1 shows
  // that a damaged file leaves another way.
  StartupFixture f("x");
  write_file("BAD.MAP", {5, 1, 2});
  EXPECT_EQ(f.load("BAD.MAP"), 1);
}

}  // namespace
