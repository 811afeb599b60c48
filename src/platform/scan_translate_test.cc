// Recorded key input of each kind of source, and the set-1 bytes it must
// give.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>
#include <vector>

#include "platform/scan_kitty.h"
#include "platform/scan_set1.h"
#include "platform/scan_xterm.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  return s;
}

struct KeyEvent {
  int keycode;
  int value;  // 1 press, 0 release, 2 repeat (as evdev reports them)
};

TEST(LinuxKeycodes, EventsGiveSet1Bytes) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> events;
    Bytes bytes;
  };
  const Case cases[] = {
      {"letter a", {{KEY_A, 1}, {KEY_A, 0}}, {0x1E, 0x9E}},
      {"held letter repeats its make",
       {{KEY_A, 1}, {KEY_A, 2}, {KEY_A, 2}, {KEY_A, 0}},
       {0x1E, 0x1E, 0x1E, 0x9E}},
      {"left and right Shift", {{KEY_LEFTSHIFT, 1}, {KEY_RIGHTSHIFT, 1}}, {0x2A, 0x36}},
      {"right Ctrl", {{KEY_RIGHTCTRL, 1}, {KEY_RIGHTCTRL, 0}}, {0xE0, 0x1D, 0xE0, 0x9D}},
      {"right Alt", {{KEY_RIGHTALT, 1}}, {0xE0, 0x38}},
      {"keypad Enter", {{KEY_KPENTER, 1}}, {0xE0, 0x1C}},
      {"keypad slash", {{KEY_KPSLASH, 1}}, {0xE0, 0x35}},
      {"keypad 7 and Home", {{KEY_KP7, 1}, {KEY_HOME, 1}}, {0x47, 0xE0, 0x47}},
      {"Print Screen",
       {{KEY_SYSRQ, 1}, {KEY_SYSRQ, 0}},
       {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}},
      {"Alt+Print Screen",
       {{KEY_LEFTALT, 1}, {KEY_SYSRQ, 1}, {KEY_SYSRQ, 0}, {KEY_LEFTALT, 0}},
       {0x38, 0x54, 0xD4, 0xB8}},
      {"Alt let go before Print Screen",
       {{KEY_RIGHTALT, 1}, {KEY_SYSRQ, 1}, {KEY_RIGHTALT, 0}, {KEY_SYSRQ, 0}},
       {0xE0, 0x38, 0x54, 0xE0, 0xB8, 0xD4}},
      {"Pause once per press",
       {{KEY_PAUSE, 1}, {KEY_PAUSE, 2}, {KEY_PAUSE, 0}},
       {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {"Ctrl+Pause is Break",
       {{KEY_LEFTCTRL, 1}, {KEY_PAUSE, 1}, {KEY_PAUSE, 0}},
       {0x1D, 0xE0, 0x46, 0xE0, 0xC6}},
      {"extra key and F11, F12", {{KEY_102ND, 1}, {KEY_F11, 1}, {KEY_F12, 1}}, {0x56, 0x57, 0x58}},
      {"Windows and Menu keys",
       {{KEY_LEFTMETA, 1}, {KEY_RIGHTMETA, 1}, {KEY_COMPOSE, 1}},
       {0xE0, 0x5B, 0xE0, 0x5C, 0xE0, 0x5D}},
      {"keys a PC keyboard lacks", {{KEY_F13, 1}, {KEY_MUTE, 1}}, {}},
  };
  for (const Case& c : cases) {
    Set1Encoder enc;
    Bytes out;
    for (const KeyEvent& e : c.events) enc.key(e.keycode, e.value, out);
    EXPECT_EQ(hex(out), hex(c.bytes)) << c.name;
  }
  // The main block and the keypad keep their numbers: keycode = make code.
  for (int kc = 1; kc <= 83; ++kc) {
    set1::Code code = set1::from_linux(kc);
    EXPECT_EQ(code.make, kc);
    EXPECT_FALSE(code.e0);
  }
}

Bytes kitty(const std::string& input) {
  KittyDecoder d;
  Bytes out;
  d.feed(reinterpret_cast<const uint8_t*>(input.data()), input.size(), out);
  return out;
}

TEST(KittyProtocol, EventsGiveSet1Bytes) {
  struct Case {
    const char* name;
    std::string input;
    Bytes bytes;
  };
  const Case cases[] = {
      {"a press and release", "\x1b[97u\x1b[97;1:3u", {0x1E, 0x9E}},
      {"a repeated", "\x1b[97u\x1b[97;1:2u\x1b[97;1:3u", {0x1E, 0x1E, 0x9E}},
      {"Shift+a",
       "\x1b[57441u\x1b[97:65;2u\x1b[97:65;2:3u\x1b[57441;2:3u",
       {0x2A, 0x1E, 0x9E, 0xAA}},
      {"left Shift alone", "\x1b[57441u\x1b[57441;2:3u", {0x2A, 0xAA}},
      {"right Shift alone", "\x1b[57447u\x1b[57447;2:3u", {0x36, 0xB6}},
      {"left and right Ctrl", "\x1b[57442u\x1b[57448;5u", {0x1D, 0xE0, 0x1D}},
      {"left and right Alt",
       "\x1b[57443u\x1b[57449;3u\x1b[57449;3:3u",
       {0x38, 0xE0, 0x38, 0xE0, 0xB8}},
      {"AltGr as right Alt", "\x1b[57453u", {0xE0, 0x38}},
      {"keypad 1 and keypad End", "\x1b[57400u\x1b[57424u", {0x4F, 0x4F}},
      {"keypad Enter and slash", "\x1b[57414u\x1b[57410u", {0xE0, 0x1C, 0xE0, 0x35}},
      {"keypad star, minus, plus, period",
       "\x1b[57411u\x1b[57412u\x1b[57413u\x1b[57409u",
       {0x37, 0x4A, 0x4E, 0x53}},
      {"Pause", "\x1b[57362u\x1b[57362;1:3u", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {"Ctrl+Pause", "\x1b[57442u\x1b[57362;5u", {0x1D, 0xE0, 0x46, 0xE0, 0xC6}},
      {"Print Screen",
       "\x1b[57361u\x1b[57361;1:3u",
       {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}},
      {"Alt+Print Screen",
       "\x1b[57443u\x1b[57361;3u\x1b[57361;3:3u\x1b[57443;3:3u",
       {0x38, 0x54, 0xD4, 0xB8}},
      {"Alt held before the session", "\x1b[57361;3u", {0x54}},
      {"lock keys", "\x1b[57358u\x1b[57360u\x1b[57359u", {0x3A, 0x45, 0x46}},
      {"Enter, Esc, Tab, Backspace", "\x1b[13u\x1b[27u\x1b[9u\x1b[127u", {0x1C, 0x01, 0x0F, 0x0E}},
      {"Up press and release", "\x1b[A\x1b[1;1:3A", {0xE0, 0x48, 0xE0, 0xC8}},
      {"F1, F3, F5, F12", "\x1b[P\x1b[13~\x1b[15~\x1b[24~", {0x3B, 0x3D, 0x3F, 0x58}},
      {"Insert and Delete", "\x1b[2~\x1b[3;1:3~", {0xE0, 0x52, 0xE0, 0xD3}},
      {"national layout: base key named", "\x1b[1092::97u", {0x1E}},
      {"German z is the US y key", "\x1b[122::121u", {0x15}},
      {"replies are no keys", "\x1b[?15u\x1b[?62;22c", {}},
      {"unknown key", "\x1b[57376u", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(kitty(c.input)), hex(c.bytes)) << c.name;
}

TEST(KittyProtocol, SequencesSplitAcrossReadsAndReplies) {
  const std::string input = "\x1b[?1u\x1b[57441u\x1b[97:65;2u\x1b[?62c";
  KittyDecoder d;
  Bytes out;
  for (char ch : input) d.feed(reinterpret_cast<const uint8_t*>(&ch), 1, out);
  EXPECT_EQ(hex(out), hex({0x2A, 0x1E}));
  EXPECT_TRUE(d.saw_flags_reply());
  EXPECT_TRUE(d.saw_attributes_reply());
  d.clear_replies();
  EXPECT_FALSE(d.saw_flags_reply());
}

Bytes xterm(const std::string& input, bool flush = false) {
  XtermDecoder d;
  Bytes out;
  d.feed(reinterpret_cast<const uint8_t*>(input.data()), input.size(), out);
  if (flush) d.flush(out);
  return out;
}

TEST(TerminalBytes, KeysBecomeSynthesizedMakesAndBreaks) {
  struct Case {
    const char* name;
    std::string input;
    Bytes bytes;
  };
  const Case cases[] = {
      {"a", "a", {0x1E, 0x9E}},
      {"A with Shift", "A", {0x2A, 0x1E, 0x9E, 0xAA}},
      {"! with Shift", "!", {0x2A, 0x02, 0x82, 0xAA}},
      {"digits", "65", {0x07, 0x87, 0x06, 0x86}},
      {"Enter, Backspace, Tab", "\r\x7f\t", {0x1C, 0x9C, 0x0E, 0x8E, 0x0F, 0x8F}},
      {"Backspace as Ctrl+H", "\x08", {0x0E, 0x8E}},
      {"Ctrl+C", "\x03", {0x1D, 0x2E, 0xAE, 0x9D}},
      {"Ctrl+N stands for Num Lock", "\x0e", {0x45, 0xC5}},
      {"Alt+x", "\x1bx", {0x38, 0x2D, 0xAD, 0xB8}},
      {"Up, normal and application",
       "\x1b[A\x1bOA",
       {0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x48, 0xE0, 0xC8}},
      {"Ctrl+Up", "\x1b[1;5A", {0x1D, 0xE0, 0x48, 0xE0, 0xC8, 0x9D}},
      {"Shift+Alt+Left", "\x1b[1;4D", {0x2A, 0x38, 0xE0, 0x4B, 0xE0, 0xCB, 0xB8, 0xAA}},
      {"F1 and F12", "\x1bOP\x1b[24~", {0x3B, 0xBB, 0x58, 0xD8}},
      {"Shift+F5", "\x1b[15;2~", {0x2A, 0x3F, 0xBF, 0xAA}},
      {"Ctrl+F1", "\x1b[1;5P", {0x1D, 0x3B, 0xBB, 0x9D}},
      {"Delete and Page Down", "\x1b[3~\x1b[6~", {0xE0, 0x53, 0xE0, 0xD3, 0xE0, 0x51, 0xE0, 0xD1}},
      {"Home and End", "\x1b[H\x1b[4~", {0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0x4F, 0xE0, 0xCF}},
      {"application keypad 1 and Enter", "\x1bOq\x1bOM", {0x4F, 0xCF, 0xE0, 0x1C, 0xE0, 0x9C}},
      {"Shift+Tab", "\x1b[Z", {0x2A, 0x0F, 0x8F, 0xAA}},
      {"modifyOtherKeys Ctrl+a", "\x1b[27;5;97~", {0x1D, 0x1E, 0x9E, 0x9D}},
      {"Linux console F1", "\x1b[[A", {0x3B, 0xBB}},
      {"a character no US key types", "\xc3\xa9", {}},
      {"focus and mouse reports", "\x1b[I\x1b[<0;1;1M", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(xterm(c.input)), hex(c.bytes)) << c.name;
}

TEST(TerminalBytes, EscapeAloneNeedsTheWaitToEnd) {
  XtermDecoder d;
  Bytes out;
  const uint8_t esc = 0x1B;
  d.feed(&esc, 1, out);
  EXPECT_TRUE(d.pending());
  EXPECT_TRUE(out.empty());
  d.flush(out);
  EXPECT_EQ(hex(out), hex({0x01, 0x81}));
  EXPECT_FALSE(d.pending());

  // The rest of a sequence in the next read.
  out.clear();
  d.feed(reinterpret_cast<const uint8_t*>("\x1b["), 2, out);
  EXPECT_TRUE(d.pending());
  d.feed(reinterpret_cast<const uint8_t*>("B"), 1, out);
  EXPECT_EQ(hex(out), hex({0xE0, 0x50, 0xE0, 0xD0}));

  EXPECT_EQ(hex(xterm("\x1b[", true)), hex({0x38, 0x1A, 0x9A, 0xB8}));  // Alt+[
  EXPECT_EQ(hex(xterm("\x1b\x1b", true)), hex({0x01, 0x81, 0x01, 0x81}));
}

}  // namespace
