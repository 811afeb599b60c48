/*
 * Drives the key cap selection with scripted keystrokes and checks the result, the beeps, the
 * screen and the image. An editor fixture draws the key map first, because the selection starts
 * from the saved picture rather than drawing its own. Scripts either run to a result or stop in
 * the middle, which leaves a prompt or question on the screen to be inspected. A second fixture
 * adds a programmed quad for the delete question.
 */
#include "keymap/select.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "keymap/highlight.h"
#include "keymap/key_records.h"
#include "keymap/layout.h"
#include "support/test_support.h"

namespace {

// A blank image on the redrawn picture, as the editor leaves it.
struct Editor : TestRun {
  explicit Editor(std::string_view script = {}) : TestRun(script) {
    make_blank_image(img());
    redraw();
  }
  // Also fills the session's drawn_picture, so it has to be repeated after the image changes.
  void redraw() { draw_key_map(con, img(), session->keymap, 161); }
  // True when a key cap was chosen: then it is in `chosen`.
  bool select() {
    chosen = choose_key_cap(con, img(), session->history, session->keymap, 161);
    return chosen.has_value();
  }
  // Runs the selection until the script runs out.
  void select_until_stuck() { EXPECT_THROW(select(), ScriptExhausted); }
  // Looks at the working slots alone; the modified mark needs its own check.
  bool untouched_since(const SetupImage& before) const {
    return std::memcmp(before.working, session->image.working, sizeof before.working) == 0;
  }
  std::optional<KeyCap> chosen;
};

TEST(ChooseKeyCap, Scripts) {
  struct Case {
    const char* script;
    bool chosen;
    int type;
    std::vector<uint8_t> members;
    int beeps;
    const char* status;  // row 23 at the end
  };
  // Enter is refused with a beep when no location or three locations are in, and the fourth
  // location ends the selection without a further Enter. In 00, FF, A2, a1 the first three lie
  // outside 1..161 and beep, while a1 is 161, the last one. After a refused location one key, such
  // as x or F7, only dismisses the message.
  const Case cases[] = {
      {"<Enter>01<Enter><Enter>", true, 1, {0x01}, 1, " Key cap type: Single"},
      {"0A<Enter>8A<Enter><Enter>", true, 2, {0x0A, 0x8A}, 0, " Key cap type: Dual  "},
      {"01<Enter>02<Enter>0B<Enter><Enter>0C<Enter>",
       true,
       4,
       {0x01, 0x02, 0x0B, 0x0C},
       1,
       " Key cap type: Quad  "},
      {"24<Enter>25<Enter>2B<Enter>2A<Enter>",
       true,
       4,
       {0x24, 0x25, 0x2B, 0x2A},
       0,
       " Key cap type: Quad  "},
      {"00<Enter>FF<Enter>A2<Enter>a1<Enter><Enter>", true, 1, {0xA1}, 3, " Key cap type: Single"},
      {"30<Enter><Enter>", true, 1, {0x30}, 0, " Key cap type: Single"},
      // Refused second locations: not a neighbour, the same one, QWERTY.
      {"01<Enter>03<Enter>x02<Enter><Enter>", true, 2, {0x01, 0x02}, 1, " Key cap type: Dual  "},
      {"05<Enter>05<Enter> 0F<Enter><Enter>", true, 2, {0x05, 0x0F}, 1, " Key cap type: Dual  "},
      {"30<Enter>31<Enter><F7><Enter>", true, 1, {0x30}, 1, " Key cap type: Single"},
      // Each entry is tested with the ones before it: a diagonal second is refused.
      {"24<Enter>2B<Enter>x25<Enter><Enter>", true, 2, {0x24, 0x25}, 1, " Key cap type: Dual  "},
      {"24<Enter>2A<Enter>2C<Enter>x25<Enter>2B<Enter>",
       true,
       4,
       {0x24, 0x2A, 0x25, 0x2B},
       1,
       " Key cap type: Quad  "},
      {"<Esc>", false, 0, {}, 0, " Key cap type: Single"},
      {"01<Enter>02<Enter><Esc>", false, 0, {}, 0, " Key cap type: Dual  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Editor e(c.script);
    EXPECT_EQ(e.select(), c.chosen) << e.screen();
    // No key may be left over: this proves that a quad ends on its fourth location and that a
    // dismissing key is not taken as input.
    EXPECT_TRUE(e.fe.script_done());
    EXPECT_EQ(e.fe.beep_count(), c.beeps);
    // 21 columns are the 15 of the label and the 6 of the padded type name.
    EXPECT_EQ(e.text(1, 23, 21), c.status);
    if (!c.chosen) continue;
    EXPECT_EQ(e.chosen->size, c.type);
    for (size_t i = 0; i < c.members.size(); ++i) {
      EXPECT_EQ(e.chosen->members[i], c.members[i]);
    }
    const int first = c.members[0];
    // The first cell must show the attribute for the whole key cap's size, not the one it got as a
    // single location.
    EXPECT_EQ(e.attr(x_position_table()[first - 1], y_position_table()[first - 1]),
              paint_attr(disp::kSelected, c.type));
    EXPECT_TRUE(e.img().modified == 0);
  }
}

TEST(ChooseKeyCap, PromptLines) {
  struct Case {
    const char* script;
    int row;
    const char* text;
    uint8_t a;
  };
  const Case cases[] = {
      {"", 23, " Key cap type: Single", 0x1E},
      {"", 24, " Enter key location number: ", 0x70},
      {"", 25, " Enter= Done   ESC=Cancel", 0x70},
      {"01<Enter>", 24, " Enter another key number: ", 0x70},
      {"01<Enter>0B<Enter>", 23, " Key cap type: Dual  ", 0x1E},
      {"01<Enter>03<Enter>", 25, " Illegal seletion, hit any key to re-select...", 0x70},
      {"01<Enter>03<Enter>", 24, "", 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.script << " row " << c.row);
    Editor e(c.script);
    // The script ends where the next key is awaited, so the screen still shows that prompt.
    e.select_until_stuck();
    const std::string text = c.text;
    // One column more than the text must be blank, so nothing of a longer earlier line remains.
    EXPECT_EQ(e.text(1, c.row, static_cast<int>(text.size()) + 1), text + " ");
    EXPECT_EQ(e.attr(80, c.row), c.a);  // the line is cleared in its attribute
  }
}

struct ProgrammedQuad : Editor {
  explicit ProgrammedQuad(std::string_view script) : Editor(script) {
    set_group(img(), 0, quad, {4});
    set_group(img(), 1, quad, {5, 6});
    img().modified = 0;
    // The base constructor drew the blank image; without a second drawing the saved picture would
    // not show the quad.
    redraw();
  }
  const std::vector<uint8_t> quad = {0x24, 0x25, 0x2A, 0x2B};
};

TEST(ChooseKeyCap, NotEmptyQuestion) {
  ProgrammedQuad q("2A<Enter>");
  q.select_until_stuck();
  const std::string question = " Key is not empty, delete it ? (1 -- Yes, 0 -- No)";
  EXPECT_EQ(q.text(1, 25, static_cast<int>(question.size())), question);
  EXPECT_EQ(q.attr(1, 25), 0x70);
  EXPECT_EQ(q.text(1, 24, 30), std::string(30, ' '));
  EXPECT_EQ(q.fe.beep_count(), 1);
}

TEST(ChooseKeyCap, YesResetsTheWholeKeyCapAtOnce) {
  ProgrammedQuad q("2A<Enter>x1<Esc>");
  EXPECT_FALSE(q.select());
  // One beep comes with the question, the other from x, which is neither 0 nor 1.
  EXPECT_EQ(q.fe.beep_count(), 2);
  for (int v = 0; v < 4; ++v) {
    // Only 2A was typed, but all four members are reset at all four levels, and the Esc that
    // follows does not bring them back.
    for (int loc : q.quad) EXPECT_EQ(record(q.img(), v * 161 + loc - 1), reset_record(v, loc));
  }
  EXPECT_EQ(q.img().modified, 1);
  // The accepted location stays highlighted in the saved picture.
  const uint8_t* cell = q.session->keymap.drawn_picture + 2 * ((10 - 1) * 80 + 53 - 1);
  EXPECT_EQ(cell[0], '2');
  // The attribute of a single selected location, since each one is saved before the key cap is
  // painted as a whole.
  EXPECT_EQ(cell[1], 0xAF);
}

TEST(ChooseKeyCap, NoKeepsTheKeyCapAndAsksAgain) {
  ProgrammedQuad q("2A<Enter>0<Esc>");
  SetupImage before = q.img();
  EXPECT_FALSE(q.select());
  EXPECT_TRUE(q.untouched_since(before));
  EXPECT_EQ(q.img().modified, 0);

  // The two literals join: the first 0 answers the question, and 01 is the next location number.
  ProgrammedQuad q2(
      "2A<Enter>0"
      "01<Enter><Enter>");
  ASSERT_TRUE(q2.select());
  // The declined 2A took no place, so 01 is the first member.
  EXPECT_EQ(q2.chosen->members[0], 0x01);
}

TEST(ChooseKeyCap, YesThenGoesOn) {
  // The 1 answers the question and 2B is the next number. No second question comes for 2B, because
  // deleting 2A's key cap emptied it too.
  ProgrammedQuad q("2A<Enter>12B<Enter><Enter>");
  ASSERT_TRUE(q.select());
  EXPECT_EQ(q.chosen->size, 2);
  EXPECT_EQ(q.chosen->members[0], 0x2A);
  EXPECT_EQ(q.chosen->members[1], 0x2B);
  // The dual shows as one key in the selected colour.
  for (int c = 52; c <= 58; ++c) EXPECT_EQ(q.attr(c, 10), 0xCF) << c;
}

}  // namespace
