/*
 * Exercises the console model through a headless front end that plays a key script and counts
 * bells. The write and window tests read cells back in screen coordinates, while gotoxy and wherex
 * use window coordinates, so expected positions have to add the window's offset. The key tests
 * check the order in which codes come out, and the last test checks the character table against
 * its reverse search.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/charset.h"
#include "support/headless.h"

namespace {

TEST(ConsoleWrite, WritesAtCursorInCurrentAttribute) {
  HeadlessConsole h;
  h.con.textattr(0x1E);
  h.con.gotoxy(5, 3);
  h.con.cputs("abc");
  EXPECT_EQ(text_at(h.con, 5, 3, 3), "abc");
  EXPECT_EQ(attr_at(h.con, 6, 3), 0x1E);
  EXPECT_EQ(attr_at(h.con, 8, 3), 0x07);  // untouched cell keeps the start-up attribute
  EXPECT_EQ(h.con.wherex(), 8);
  EXPECT_EQ(h.con.wherey(), 3);
}

TEST(ConsoleWrite, WrapsAtWindowEdgeAndPositionsAreWindowRelative) {
  HeadlessConsole h;
  h.con.window(11, 3, 15, 6);  // 5 columns wide
  // Column 4 of the window is screen column 14: a and b fill 14 and 15, then c and d go to 11 and
  // 12 one row down.
  h.con.gotoxy(4, 1);
  h.con.cputs("abcd");
  EXPECT_EQ(text_at(h.con, 14, 3, 2), "ab");
  EXPECT_EQ(text_at(h.con, 11, 4, 2), "cd");
  EXPECT_EQ(h.con.wherex(), 3);
  EXPECT_EQ(h.con.wherey(), 2);
  EXPECT_EQ(text_at(h.con, 16, 3, 1), " ");  // nothing outside the window
}

TEST(ConsoleWrite, PictureOfWindowWidthFillsRowsWithoutScrolling) {
  HeadlessConsole h;
  h.con.window(1, 1, 4, 3);  // one row taller than the 4x2 picture
  h.con.cputs("abcdefgh");
  EXPECT_EQ(text_at(h.con, 1, 1, 4), "abcd");
  EXPECT_EQ(text_at(h.con, 1, 2, 4), "efgh");
  // h fills the last column of row 2 and wraps at once. The spare third row takes the cursor,
  // where a window of two rows would have scrolled.
  EXPECT_EQ(h.con.wherey(), 3);
}

TEST(ConsoleWrite, WritingPastLastRowScrollsOnlyTheWindow) {
  HeadlessConsole h;
  h.con.gotoxy(1, 1);
  h.con.cputs("outside");
  h.con.window(1, 2, 3, 3);
  h.con.textattr(0x70);
  // f fills the bottom right cell and scrolls the window, so abc is lost and g starts the new row.
  h.con.cputs("abcdefg");  // 7 characters in a 3x2 window
  EXPECT_EQ(text_at(h.con, 1, 1, 7), "outside");
  EXPECT_EQ(text_at(h.con, 1, 2, 3), "def");
  EXPECT_EQ(text_at(h.con, 1, 3, 3), "g  ");
  EXPECT_EQ(attr_at(h.con, 3, 3), 0x70);  // the new line takes the current attribute
}

TEST(ConsoleWrite, ControlCharacters) {
  HeadlessConsole h;
  h.con.window(3, 2, 20, 5);
  h.con.gotoxy(5, 1);
  // a starts at screen column 7 (3 + 5 - 1), and b leaves the cursor at 9, where c lands one row
  // lower.
  h.con.cputs("ab\ncd");  // line feed keeps the column
  EXPECT_EQ(text_at(h.con, 7, 2, 2), "ab");
  EXPECT_EQ(text_at(h.con, 9, 3, 2), "cd");
  h.con.cputs("\rX");
  EXPECT_EQ(text_at(h.con, 3, 3, 1), "X");
  h.con.gotoxy(1, 4);
  h.con.cputs("\b\bY");  // not past the window's edge
  EXPECT_EQ(text_at(h.con, 3, 5, 1), "Y");
  // The space wipes Z, and the second \b steps back onto its cell, column 2 of the window.
  h.con.cputs("Z\b \b");
  EXPECT_EQ(text_at(h.con, 4, 5, 1), " ");
  EXPECT_EQ(h.con.wherex(), 2);
  h.con.putch('\a');
  EXPECT_EQ(h.fe.bells(), 1);
  EXPECT_EQ(text_at(h.con, 4, 5, 1), " ");
}

TEST(ConsoleWrite, FormattedText) {
  HeadlessConsole h;
  h.con.cprintf(">> %s %3d|%02x", "NAME", 7, 0x1e);
  EXPECT_EQ(text_at(h.con, 1, 1, 14), ">> NAME   7|1e");
  std::string longer(300, 'x');
  h.con.gotoxy(1, 10);
  // Three full rows take 240 of the 300 characters, so the last 60 end on row 13.
  h.con.cprintf("%s", longer.c_str());
  EXPECT_EQ(text_at(h.con, 1, 13, 60), std::string(60, 'x'));
  EXPECT_EQ(text_at(h.con, 61, 13, 1), " ");
}

TEST(ConsoleWindow, InvalidWindowsAndPositionsAreIgnored) {
  HeadlessConsole h;
  h.con.window(10, 5, 20, 8);
  // The three calls fail in turn on a left edge below 1, a left edge beyond the right one, and a
  // right edge beyond column 80.
  h.con.window(0, 1, 10, 10);
  h.con.window(10, 10, 5, 12);
  h.con.window(1, 1, 81, 25);
  EXPECT_EQ(h.con.win_left(), 10);
  EXPECT_EQ(h.con.win_bottom(), 8);
  h.con.gotoxy(3, 2);
  h.con.gotoxy(12, 1);  // column 12 of an 11-wide window
  h.con.gotoxy(1, 5);
  EXPECT_EQ(h.con.wherex(), 3);
  EXPECT_EQ(h.con.wherey(), 2);
}

TEST(ConsoleWindow, ClearsUseCurrentAttributeInsideWindow) {
  HeadlessConsole h;
  h.con.textattr(0x1E);
  h.con.clrscr();
  h.con.window(5, 5, 10, 6);
  h.con.textattr(0x70);
  h.con.clrscr();
  EXPECT_EQ(attr_at(h.con, 5, 5), 0x70);
  EXPECT_EQ(attr_at(h.con, 10, 6), 0x70);
  EXPECT_EQ(attr_at(h.con, 11, 6), 0x1E);
  EXPECT_EQ(attr_at(h.con, 5, 7), 0x1E);

  h.con.window(1, 1, 80, 25);
  h.con.gotoxy(1, 20);
  // Fills row 20 in attribute 0x70; the wrap moves the cursor to row 21 without a scroll.
  h.con.cputs(std::string(80, 'q'));
  h.con.gotoxy(30, 20);
  h.con.textattr(0x6E);
  h.con.clreol();
  EXPECT_EQ(text_at(h.con, 29, 20, 2), "q ");
  EXPECT_EQ(attr_at(h.con, 80, 20), 0x6E);
  EXPECT_EQ(attr_at(h.con, 29, 20), 0x70);
  EXPECT_EQ(h.con.wherex(), 30);  // clearing does not move the cursor
  h.con.normvideo();
  EXPECT_EQ(h.con.textattr(), Console::kStartupAttr);
}

TEST(ConsoleWindow, SavedRectangleRestoresCharactersAndAttributes) {
  HeadlessConsole h;
  h.con.textattr(0x1F);
  h.con.gotoxy(1, 24);
  h.con.cputs("row 24");
  h.con.gotoxy(75, 25);
  h.con.cputs("end");
  uint8_t saved[2 * 80 * 2];
  h.con.gettext(1, 24, 80, 25, saved);
  EXPECT_EQ(saved[0], 'r');
  EXPECT_EQ(saved[1], 0x1F);
  h.con.textattr(0x70);
  h.con.clrscr();
  h.con.puttext(1, 24, 80, 25, saved);
  EXPECT_EQ(text_at(h.con, 1, 24, 6), "row 24");
  EXPECT_EQ(text_at(h.con, 75, 25, 3), "end");
  EXPECT_EQ(attr_at(h.con, 2, 24), 0x1F);
  // Cells that were not written before the save come back with the start-up attribute, while row
  // 23, outside the rectangle, keeps that of the clear.
  EXPECT_EQ(attr_at(h.con, 10, 24), 0x07);
  EXPECT_EQ(attr_at(h.con, 10, 23), 0x70);
}

TEST(ConsoleKeys, FunctionKeysReadAsZeroAndScanCode) {
  HeadlessConsole h("a<F1><Enter><Up><F12><BkSp><Esc>");
  std::vector<int> got;
  // Seven keys give ten codes, since the three function and cursor keys read as pairs.
  for (int i = 0; i < 10; ++i) got.push_back(h.con.getch());
  EXPECT_EQ(got, (std::vector<int>{'a', 0, 0x3B, kEnter, 0, 0x48, 0, 0x86, kBackspace, kEsc}));
}

TEST(ConsoleKeys, PushBackAndWaitingKeys) {
  HeadlessConsole h("xy<Del>");
  EXPECT_TRUE(h.con.kbhit());
  EXPECT_TRUE(h.con.kbhit());  // testing does not consume
  EXPECT_EQ(h.con.getch(), 'x');
  h.con.ungetch('q');
  EXPECT_EQ(h.con.getch(), 'q');
  EXPECT_EQ(h.con.getch(), 'y');
  // Reads Del ahead and splits it: 0 goes to the push-back slot and 0x53 to the pending one.
  EXPECT_TRUE(h.con.kbhit());
  EXPECT_EQ(h.con.getch(), 0);
  h.con.ungetch(0);  // pushed back between the pair
  EXPECT_EQ(h.con.getch(), 0);
  EXPECT_EQ(h.con.getch(), 0x53);
  EXPECT_FALSE(h.con.kbhit());
}

TEST(ConsoleKeys, ExhaustedScriptFailsWithTheScreen) {
  HeadlessConsole h("a");
  h.con.cputs("where am I");
  h.con.getch();
  try {
    h.con.getch();
    FAIL() << "no exception";
  } catch (const ScriptExhausted& e) {
    // The exception text carries the screen, so a stuck script shows where it stopped.
    EXPECT_NE(std::string(e.what()).find("where am I"), std::string::npos);
  }
}

TEST(ConsoleKeys, HeldKeysWaitOnTheClock) {
  HeadlessConsole h("a<Wait500>b");
  EXPECT_EQ(h.con.getch(), 'a');
  EXPECT_FALSE(h.con.kbhit());
  h.con.delay(499);
  EXPECT_FALSE(h.con.kbhit());
  h.con.delay(1);
  EXPECT_TRUE(h.con.kbhit());
  EXPECT_EQ(h.con.getch(), 'b');
}

TEST(ConsoleKeys, KeyNotation) {
  // <lt> gives the bracket that otherwise opens a key name, and é becomes its PC byte.
  EXPECT_EQ(parse_keys("<lt><0x41><Tab><Space>é"), (std::vector<int>{'<', 'A', 9, ' ', 0x82}));
}

TEST(Charset, EveryByteHasOneCharacterAndBack) {
  struct Case {
    uint8_t byte;
    const char* shown;
  };
  const Case cases[] = {
      {0x11, "◄"}, {0x15, "§"}, {0x18, "↑"}, {0x19, "↓"}, {0x1A, "→"}, {0x1B, "←"}, {0xC9, "╔"},
      {0xCD, "═"}, {0xB3, "│"}, {0xDA, "┌"}, {0x9C, "£"}, {0xE1, "ß"}, {0xEF, "´"}, {0xF5, "§"},
      {0xF9, "¨"}, {0xFC, "³"}, {0xFD, "²"}, {0xF8, "°"}, {0x7F, "⌂"}, {'A', "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(pc::to_utf8(c.byte), c.shown) << int(c.byte);
  // Starts at 1 because byte 0 shows as a space, which maps back to 0x20. 0x15 is left out because
  // its sign maps to 0xF5 by default.
  for (int b = 1; b < 256; ++b) {
    if (b == 0x15 || b == 0xFF) continue;
    EXPECT_EQ(pc::from_unicode(pc::kToUnicode[b]), b) << b;
  }
  EXPECT_EQ(pc::from_utf8("§"), "\xF5");
  EXPECT_EQ(pc::from_utf8("§", 0x15), "\x15");
  EXPECT_EQ(pc::from_utf8("┌─┐"), "\xDA\xC4\xBF");
}

}  // namespace
