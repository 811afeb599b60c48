// Recorded key input of each kind of source, and the set-1 bytes (or, for an
// ordinary terminal, the typed keys) it must give.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>
#include <vector>

#include "platform/scan_kitty.h"
#include "platform/scan_set1.h"
#include "platform/scan_xterm.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Comparing text instead of vectors makes a failed test print the bytes as hex. Each byte takes
// two digits and a space, which with the terminating NUL fills the four-byte buffer exactly.
std::string hex(const Bytes& b) {
  std::string s;
  char buf[4];
  for (uint8_t x : b) {
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  return s;
}

// The values equal Set1Encoder::Event, so the test passes them to key() unconverted.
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
  // Each case lists all the bytes expected, in order. Keypad 7 and Home both have make code 0x47,
  // so only the E0 in front of the second shows which key it was. In the case where Alt is let go
  // first, Print Screen still ends with D4, since its form was fixed at the press. Keys without a
  // set-1 code must give an empty result, not a zero byte.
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
    // The encoder remembers held modifiers, and some cases end with one still down, so each case
    // needs a new one.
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

// Decodes the whole input in one call with a new decoder, so no held key or half-read sequence
// passes from one case to the next.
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
  // In "\x1b[97;1:3u", 97 is the key, 1 means no modifiers (the parameter is the bits plus 1) and
  // 3 is a release; a missing event means a press. The protocol's 3 must thus become the encoder's
  // 0. In "\x1b[57361;3u", 3 minus 1 is the Alt bit, so Print Screen gives 54 although no Alt
  // press was seen. The third key field, as in "122::121", names the US key at that position and
  // wins over the character: 121 is y, hence 0x15.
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
  // Two terminal replies surround two key presses. The replies must set their flags and add no
  // bytes, so only left Shift (2A) and a (1E) come out.
  const std::string input = "\x1b[?1u\x1b[57441u\x1b[97:65;2u\x1b[?62c";
  KittyDecoder d;
  Bytes out;
  // One byte per call puts a read boundary at every possible place, so the decoder has to carry
  // unfinished sequences over between calls.
  for (char ch : input) d.feed(reinterpret_cast<const uint8_t*>(&ch), 1, out);
  EXPECT_EQ(hex(out), hex({0x2A, 0x1E}));
  EXPECT_TRUE(d.saw_flags_reply());
  EXPECT_TRUE(d.saw_attributes_reply());
  d.clear_replies();
  EXPECT_FALSE(d.saw_flags_reply());
}

// Without `flush`, an unfinished sequence stays in the decoder and is lost with it; with `flush`,
// it is turned into keys as if the wait for more input had run out.
std::vector<TypedKey> xterm(const std::string& input, bool flush = false) {
  XtermDecoder d;
  std::vector<TypedKey> out;
  d.feed(reinterpret_cast<const uint8_t*>(input.data()), input.size(), out);
  if (flush) d.flush(out);
  return out;
}

// Characters and named keys print differently, so a mix-up of the two shows in the failure text:
// Ctrl+c is "U+0063/4" and a plain Up is "key103/0".
std::string show(const std::vector<TypedKey>& keys) {
  std::string s;
  char buf[48];
  for (const TypedKey& k : keys) {
    // A zero `ch` marks a named key, which is why Ctrl+Space is expected as KEY_SPACE and not as
    // character 0.
    if (k.ch != 0) {
      std::snprintf(buf, sizeof buf, "U+%04X/%d ", static_cast<unsigned>(k.ch), k.mods);
    } else {
      std::snprintf(buf, sizeof buf, "key%d/%d ", k.keycode, k.mods);
    }
    s += buf;
  }
  return s;
}

TypedKey ch(char32_t c, int mods = 0) {
  return {c, 0, mods};
}
TypedKey key(int kc, int mods = 0) {
  return {0, kc, mods};
}

constexpr int kShift = set1::kShift, kAlt = set1::kAlt, kCtrl = set1::kCtrl;

TEST(TerminalBytes, BytesGiveWhatWasTyped) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<TypedKey> typed;
  };
  // Control bytes map back to their letter: 0x03 plus 0x60 is 'c', with kCtrl. Some have a fixed
  // meaning instead: 0x08 is Backspace and 0x0E is Num Lock. Sequence modifiers are the parameter
  // minus 1, so "1;4D" gives 3, Shift and Alt, with Left. The NUL input needs an explicit length,
  // or the string would be empty. The cut-short character is written as two literals because
  // "\xc3a" would read the 'a' as another hex digit.
  const Case cases[] = {
      {"a", "a", {ch('a')}},
      {"capital and shifted characters as they are", "A!~", {ch('A'), ch('!'), ch('~')}},
      {"digits", "65", {ch('6'), ch('5')}},
      {"Enter, Backspace, Tab", "\r\x7f\t", {key(KEY_ENTER), key(KEY_BACKSPACE), key(KEY_TAB)}},
      {"Backspace as Ctrl+H", "\x08", {key(KEY_BACKSPACE)}},
      {"space bar", " ", {key(KEY_SPACE)}},
      {"Ctrl+C and Ctrl+Z", "\x03\x1a", {ch('c', kCtrl), ch('z', kCtrl)}},
      {"Ctrl+Space", std::string("\0", 1), {key(KEY_SPACE, kCtrl)}},
      {"the other control bytes",
       "\x1c\x1d\x1e\x1f",
       {ch('\\', kCtrl), ch(']', kCtrl), ch('6', kCtrl), ch('-', kCtrl)}},
      {"Ctrl+N stands for Num Lock", "\x0e", {key(KEY_NUMLOCK)}},
      {"Ctrl+N as modifyOtherKeys", "\x1b[27;5;110~", {key(KEY_NUMLOCK)}},
      {"Alt+x", "\x1bx", {ch('x', kAlt)}},
      {"Alt+Ctrl+c", "\x1b\x03", {ch('c', kCtrl | kAlt)}},
      {"German letters in UTF-8", "zyöß-", {ch('z'), ch('y'), ch(U'ö'), ch(U'ß'), ch('-')}},
      {"two, three and four bytes", "£€😀", {ch(U'£'), ch(U'€'), ch(U'😀')}},
      {"Alt and a UTF-8 character", "\x1b\xc3\xa4", {ch(U'ä', kAlt)}},
      {"bytes that are no UTF-8", "\xff\x80", {ch(0xFFFD), ch(0xFFFD)}},
      {"a character cut short",
       "\xc3"
       "a",
       {ch(0xFFFD), ch('a')}},
      {"Up, normal and application", "\x1b[A\x1bOA", {key(KEY_UP), key(KEY_UP)}},
      {"Ctrl+Up", "\x1b[1;5A", {key(KEY_UP, kCtrl)}},
      {"Shift+Alt+Left", "\x1b[1;4D", {key(KEY_LEFT, kShift | kAlt)}},
      {"F1 and F12", "\x1bOP\x1b[24~", {key(KEY_F1), key(KEY_F12)}},
      {"Shift+F5", "\x1b[15;2~", {key(KEY_F5, kShift)}},
      {"Ctrl+F1", "\x1b[1;5P", {key(KEY_F1, kCtrl)}},
      {"Delete and Page Down", "\x1b[3~\x1b[6~", {key(KEY_DELETE), key(KEY_PAGEDOWN)}},
      {"Home and End", "\x1b[H\x1b[4~", {key(KEY_HOME), key(KEY_END)}},
      {"application keypad 1 and Enter", "\x1bOq\x1bOM", {key(KEY_KP1), key(KEY_KPENTER)}},
      {"Shift+Tab", "\x1b[Z", {key(KEY_TAB, kShift)}},
      {"modifyOtherKeys Ctrl+a", "\x1b[27;5;97~", {ch('a', kCtrl)}},
      {"CSI u character", "\x1b[233u", {ch(U'é')}},
      {"Linux console F1", "\x1b[[A", {key(KEY_F1)}},
      {"focus and mouse reports", "\x1b[I\x1b[<0;1;1M", {}},
  };
  // No flush here: each input must decode completely from the bytes given, without waiting for a
  // timeout.
  for (const Case& c : cases) EXPECT_EQ(show(xterm(c.input)), show(c.typed)) << c.name;
}

TEST(TerminalBytes, EscapeAloneNeedsTheWaitToEnd) {
  XtermDecoder d;
  std::vector<TypedKey> out;
  const uint8_t esc = 0x1B;
  d.feed(&esc, 1, out);
  // A lone ESC may be the Esc key or the start of a sequence, so nothing is reported until flush()
  // settles it as the key.
  EXPECT_TRUE(d.pending());
  EXPECT_TRUE(out.empty());
  d.flush(out);
  EXPECT_EQ(show(out), show({key(KEY_ESC)}));
  EXPECT_FALSE(d.pending());

  // The rest of a sequence, or of a character, in the next read.
  out.clear();
  // The same ESC followed by '[' is still undecided; the 'B' in the next read completes Down, and
  // no separate Esc may appear.
  d.feed(reinterpret_cast<const uint8_t*>("\x1b["), 2, out);
  EXPECT_TRUE(d.pending());
  d.feed(reinterpret_cast<const uint8_t*>("B"), 1, out);
  EXPECT_EQ(show(out), show({key(KEY_DOWN)}));
  out.clear();
  d.feed(reinterpret_cast<const uint8_t*>("\xc3"), 1, out);
  // UTF-8 characters wait in the same way: 0xC3 announces a second byte, and 0xB6 completes
  // U+00F6.
  EXPECT_TRUE(d.pending());
  d.feed(reinterpret_cast<const uint8_t*>("\xb6"), 1, out);
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(show(out), show({ch(U'ö')}));

  // Flushing has to account for all that was held back. ESC and '[' become Alt+[, two ESC bytes
  // become two Esc keys, and two bytes of an unfinished three-byte character become a single
  // U+FFFD.
  EXPECT_EQ(show(xterm("\x1b[", true)), show({ch('[', kAlt)}));
  EXPECT_EQ(show(xterm("\x1b\x1b", true)), show({key(KEY_ESC), key(KEY_ESC)}));
  EXPECT_EQ(show(xterm("\xe2\x82", true)), show({ch(0xFFFD)}));
}

}  // namespace
