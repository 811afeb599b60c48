#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <ncursesw/curses.h>

namespace {

TEST(TerminalKeys, WhatCursesReadsBecomesTheProgramsKey) {
  struct Case {
    const char* name;
    bool function_key;
    uint32_t ch;
    int key;
  };
  const Case cases[] = {
      {"Backspace as DEL", false, 0x7F, kBackspace},
      {"Backspace as Ctrl+H", false, 0x08, kBackspace},
      {"Backspace from terminfo", true, KEY_BACKSPACE, kBackspace},
      {"Enter as CR", false, '\r', kEnter},
      {"Enter as LF", false, '\n', kEnter},
      {"keypad Enter", true, KEY_ENTER, kEnter},
      {"Esc", false, 0x1B, kEsc},
      {"a", false, 'a', 'a'},
      {"a character of the PC set", false, U'ä', 0x84},
      {"a character the PC set lacks", false, U'€', -1},
      {"F1", true, static_cast<uint32_t>(KEY_F(1)), kExtendedKey | scan::F1},
      {"F12", true, static_cast<uint32_t>(KEY_F(12)), kExtendedKey | scan::F12},
      {"Page Down", true, KEY_NPAGE, kExtendedKey | scan::PgDn},
      {"a key the program has none for", true, KEY_MOUSE, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_terminal_key(c.function_key, c.ch), c.key) << c.name;
  }
}

}  // namespace
