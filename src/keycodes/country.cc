#include "keycodes/country.h"

#include <initializer_list>
#include <string>

#include "image/records.h"
#include "image/settings.h"
#include "keycodes/render.h"
#include "ui/dialog.h"
#include "ui/picture.h"

namespace {

// The reference layout of the USA keyboard; every other layout is this one
// with some rows replaced.
constexpr const char* kUsa = R"(
┌──────────────────────────────────────────────────────────────────────────────┐
│ ╔═══╗ ╔══╦══╦══╦══╗ ╔══╦══╦══╦══╗ ╔══╦═══╦═══╦═══╗  ╔═══╦═══╦═══╗            │
│ ║Esc║ ║F1║F2║F3║F4║ ║F5║F6║F7║F8║ ║F9║F10║F11║F12║  ║Prt║Scr║Pau║  PC/AT 101 │
│ ║ 90║ ║70║65║71║66║ ║72║67║73║68║ ║74║ 69║ 75║ 76║  ║ 77║100║ 79║     USA    │
│ ╚═══╝ ╚══╩══╩══╩══╝ ╚══╩══╩══╩══╝ ╚══╩═══╩═══╩═══╝  ╚═══╩═══╩═══╝            │
│ ╔══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╗ ╔══╦══╦══╗ ╔═══╦═══╦═══╦═══╗  │
│ ║`~│1!│2@│3#│4$│5%│6^│7&│8*│9(│0)│-_│=+│\|│◄─║ ║In║Hm║Pu║ ║Num║ / ║ * ║ - ║  │
│ ║ 1│ 2│ 3│ 4│ 5│ 6│ 7│ 8│ 9│10│11│12│13│14│15║ ║80║82║84║ ║ 95║112║106║107║  │
│ ╠══╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧══╣ ╠══╬══╬══╣ ╠═══╬═══╬═══╬═══╣  │
│ ║TAB │Q │W │E │R │T │Y │U │I │O │P │[{│]}│   ║ ║De║Ed║Pd║ ║ 7 ║ 8 ║ 9 ║   ║  │
│ ║ 16 │17│18│19│20│21│22│23│24│25│26│27│28│   ║ ║81║83║85║ ║ 91║ 96║101║ + ║  │
│ ╠════╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╛   ║ ╚══╩══╩══╝ ╠═══╬═══╬═══╣   ║  │
│ ║Caps │A │S │D │F │G │H │J │K │L │;:│'"│Enter║            ║ 4 ║ 5 ║ 6 ║108║  │
│ ║ 64  │31│32│33│34│35│36│37│38│39│40│41│  43 ║            ║ 92║ 97║102║   ║  │
│ ╠═════╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧═════╣    ╔══╗    ╠═══╬═══╬═══╬═══╣  │
│ ║Shift │Z │X │C │V │B │N │M │,<│.>│/?│ Shift ║    ║↑ ║    ║ 1 ║ 2 ║ 3 ║   ║  │
│ ║  44  │46│47│48│49│50│51│52│53│54│55│   57  ║    ║86║    ║ 93║ 98║103║Ent║  │
│ ╠════╤═╧╤═╧═╤╧══╧══╧══╧══╧══╧══╧═╤╧══╪══╤════╣ ╔══╬══╬══╗ ╠═══╩═══╬═══╣   ║  │
│ ║Ctrl│  │Alt│       SPACE        │Alt│  │Ctrl║ ║← ║↓ ║→ ║ ║   0   ║ . ║109║  │
│ ║ 30 │  │ 58│         61         │110│  │ 111║ ║88║87║89║ ║   99  ║104║   ║  │
│ ╚════╧══╧═══╧════════════════════╧═══╧══╧════╝ ╚══╩══╩══╝ ╚═══════╩═══╩═══╝  │
└──────────────────────────────────────────────────────────────────────────────┘
)";

// One replaced row. Numbers count from 1 at the top border; the text carries no line break,
// because derive keeps the one already there.
struct Row {
  int number;  // 1..22
  const char* text;
};

// Applies the lists in order, so a later list wins where both name a row: Italy takes row 17 from
// kExtraKey and then replaces it to name the keypad Enter key in Italian. The layout table passes
// c_str() of the returned temporary, which is gone once the table is built, so a Picture has to
// take its text over while it is constructed.
std::string derive(std::initializer_list<std::initializer_list<Row>> changes) {
  std::string text(kUsa + 1);  // without the leading line break
  for (const auto& rows : changes) {
    for (const Row& row : rows) {
      size_t start = 0;
      // Rows are found by their line breaks and not by a fixed length, because the box characters
      // and national letters take several bytes each. Row 4 is reached by skipping three breaks.
      // Nothing checks the number, so it has to be a row that exists.
      for (int n = 1; n < row.number; ++n) start = text.find('\n', start) + 1;
      size_t end = text.find('\n', start);
      // The new row may be longer or shorter in bytes than the old one. The break at end lies
      // outside the replaced range and keeps the rows apart.
      text.replace(start, end - start, row.text);
    }
  }
  return text;
}

// The six layouts with the extra key 45 narrow the left Shift key for it.
constexpr std::initializer_list<Row> kExtraKey = {
    {15, R"(│ ╠═══╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧═════╣    ╔══╗    ╠═══╬═══╬═══╬═══╣  │)"},
    {17, R"(│ ║ 44│45│46│47│48│49│50│51│52│53│54│55│   57  ║    ║86║    ║ 93║ 98║103║Ent║  │)"},
    {18, R"(│ ╠═══╧╤═╧╤═╧═╤╧══╧══╧══╧══╧══╧══╧═╤╧══╪══╤════╣ ╔══╬══╬══╗ ╠═══╩═══╬═══╣   ║  │)"},
};

// clang-format off
const Picture kLayouts[kCountries] = {
  Picture{"USA layout", 80, 22, kUsa},
  Picture{"UK layout", 80, 22, derive({{
      {4, R"(│ ║ 90║ ║70║65║71║66║ ║72║67║73║68║ ║74║ 69║ 75║ 76║  ║ 77║100║ 79║     UK     │)"},
      {7, R"(│ ║\|│1!│2"│3£│4$│5%│6^│7&│8*│9(│0)│-_│=+│#~│◄─║ ║In║Hm║Pu║ ║Num║ / ║ * ║ - ║  │)"},
      {13, R"(│ ║Caps │A │S │D │F │G │H │J │K │L │;:│'@│Enter║            ║ 4 ║ 5 ║ 6 ║108║  │)"},
  }}).c_str()},
  Picture{"Germany layout", 80, 22, derive({kExtraKey, {
      {4, R"(│ ║ 90║ ║70║65║71║66║ ║72║67║73║68║ ║74║ 69║ 75║ 76║  ║ 77║100║ 79║  W.GERMANY │)"},
      {7, R"(│ ║^°│1!│2"│3#│4$│5%│6&│7/│8(│9)│0=│ß?│'`│#'│◄─║ ║Eg║P1║Pu║ ║Num║ / ║ * ║ - ║  │)"},
      {10, R"(│ ║TAB │Q │W │E │R │T │Z │U │I │O │P │Ü │+*│   ║ ║Ef║Ed║Pd║ ║ 7 ║ 8 ║ 9 ║   ║  │)"},
      {13, R"(│ ║Caps │A │S │D │F │G │H │J │K │L │Ö │Ä │Enter║            ║ 4 ║ 5 ║ 6 ║108║  │)"},
      {16, R"(│ ║Sht│<>│Y │X │C │V │B │N │M │,;│.:│-_│ Shift ║    ║↑ ║    ║ 1 ║ 2 ║ 3 ║   ║  │)"},
  }}).c_str()},
  // Key 14 shifted shows the section sign of the control range here.
  Picture{"Italy layout", 80, 22, derive({kExtraKey, {
      {4, R"(│ ║ 90║ ║70║65║71║66║ ║72║67║73║68║ ║74║ 69║ 75║ 76║  ║ 77║100║ 79║    ITALY   │)"},
      {7, R"(│ ║\|│1!│2"│3£│4$│5%│6&│7/│8(│9)│0=│'?│ì^│ù§│◄─║ ║In║Hm║Pu║ ║Num║ / ║ * ║ - ║  │)"},
      {10, R"(│ ║TAB │Q │W │E │R │T │Y │U │I │O │P │èé│+*│   ║ ║Ca║Fi║Pd║ ║ 7 ║ 8 ║ 9 ║   ║  │)"},
      {13, R"(│ ║Caps │A │S │D │F │G │H │J │K │L │òç│à°│Invio║            ║ 4 ║ 5 ║ 6 ║108║  │)"},
      {16, R"(│ ║Sht│<>│Z │X │C │V │B │N │M │,;│.:│-_│ Shift ║    ║↑ ║    ║ 1 ║ 2 ║ 3 ║   ║  │)"},
      {17, R"(│ ║ 44│45│46│47│48│49│50│51│52│53│54│55│   57  ║    ║86║    ║ 93║ 98║103║Inv║  │)"},
  }}).c_str(), 0x15},
  Picture{"France layout", 80, 22, derive({kExtraKey, {
      {4, R"(│ ║ 90║ ║70║65║71║66║ ║72║67║73║68║ ║74║ 69║ 75║ 76║  ║ 77║100║ 79║   FRANCE   │)"},
      {7, R"(│ ║² │&1│é2│"3│'4│(5│-6│è7│_8│ç9│à0│)°│=+│*µ│◄─║ ║In║Hm║Pu║ ║Num║ / ║ * ║ - ║  │)"},
      {10, R"(│ ║TAB │A │Z │E │R │T │Y │U │I │O │P │^¨│$£│   ║ ║Su║Fi║Pd║ ║ 7 ║ 8 ║ 9 ║   ║  │)"},
      {13, R"(│ ║Caps │Q │S │D │F │G │H │J │K │L │M │ù%│Entré║            ║ 4 ║ 5 ║ 6 ║108║  │)"},
      {16, R"(│ ║Sht│<>│W │X │C │V │B │N │,?│;.│:/│! │ Shift ║    ║↑ ║    ║ 1 ║ 2 ║ 3 ║   ║  │)"},
  }}).c_str()},
  Picture{"Switzerland layout", 80, 22, derive({kExtraKey, {
      {3, R"(│ ║Esc║ ║F1║F2║F3║F4║ ║F5║F6║F7║F8║ ║F9║F10║F11║F12║  ║Psc║Scl║Pau║  PC/AT 101 │)"},
      {4, R"(│ ║ 90║ ║70║65║71║66║ ║72║67║73║68║ ║74║ 69║ 75║ 76║  ║ 77║100║ 79║ SWITZERLAND│)"},
      {7, R"(│ ║§°│1+│2"│3*│4ç│5%│6&│7/│8(│9)│0=│'?│^`│$£│◄─║ ║In║Hm║Pu║ ║Num║ / ║ * ║ - ║  │)"},
      {10, R"(│ ║TAB │Q │W │E │R │T │Z │U │I │O │P │üè│¨!│   ║ ║De║Ed║Pd║ ║ 7 ║ 8 ║ 9 ║   ║  │)"},
      {13, R"(│ ║Caps │A │S │D │F │G │H │J │K │L │öé│äà│Enter║            ║ 4 ║ 5 ║ 6 ║108║  │)"},
      {16, R"(│ ║Sht│<>│Y │X │C │V │B │N │M │,;│.:│-_│ Shift ║    ║↑ ║    ║ 1 ║ 2 ║ 3 ║   ║  │)"},
  }}).c_str()},
  Picture{"Belgium layout", 80, 22, derive({kExtraKey, {
      {4, R"(│ ║ 90║ ║70║65║71║66║ ║72║67║73║68║ ║74║ 69║ 75║ 76║  ║ 77║100║ 79║   BELGIUM  │)"},
      {7, R"(│ ║²³│&1│é2│"3│'4│(5│§6│è7│!8│ç9│à0│)°│-_│µ£│◄─║ ║In║Hm║Pu║ ║Num║ / ║ * ║ - ║  │)"},
      {10, R"(│ ║TAB │A │Z │E │R │T │Y │U │I │O │P │^¨│$*│   ║ ║De║Ed║Pd║ ║ 7 ║ 8 ║ 9 ║   ║  │)"},
      {13, R"(│ ║Caps │Q │S │D │F │G │H │J │K │L │M │ù%│Enter║            ║ 4 ║ 5 ║ 6 ║108║  │)"},
      {16, R"(│ ║Sht│<>│W │X │C │V │B │N │,?│;.│:/│=+│ Shift ║    ║↑ ║    ║ 1 ║ 2 ║ 3 ║   ║  │)"},
  }}).c_str()},
  Picture{"Spain layout", 80, 22, derive({kExtraKey, {
      {3, R"(│ ║Esc║ ║F1║F2║F3║F4║ ║F5║F6║F7║F8║ ║F9║F10║F11║F12║  ║Psc║Scl║Pau║  PC/AT 101 │)"},
      {4, R"(│ ║ 90║ ║70║65║71║66║ ║72║67║73║68║ ║74║ 69║ 75║ 76║  ║ 77║100║ 79║    SPAIN   │)"},
      {7, R"(│ ║ºª│1!│2"│3·│4$│5%│6&│7/│8(│9)│0=│'?│¡¿│çÇ│◄─║ ║In║Hm║Pu║ ║Num║ / ║ * ║ - ║  │)"},
      {10, R"(│ ║TAB │Q │W │E │R │T │Y │U │I │O │P │`^│+*│   ║ ║Su║Fi║Pd║ ║ 7 ║ 8 ║ 9 ║   ║  │)"},
      {13, R"(│ ║Caps │A │S │D │F │G │H │J │K │L │Ñ │´¨│Intro║            ║ 4 ║ 5 ║ 6 ║108║  │)"},
      {16, R"(│ ║Sht│<>│Z │X │C │V │B │N │M │,;│.:│-_│ Shift ║    ║↑ ║    ║ 1 ║ 2 ║ 3 ║   ║  │)"},
      {17, R"(│ ║ 44│45│46│47│48│49│50│51│52│53│54│55│   57  ║    ║86║    ║ 93║ 98║103║Int║  │)"},
  }}).c_str()},
};
// clang-format on

}  // namespace

const Picture& country_picture(int country) {
  return kLayouts[country >= 0 && country < kCountries ? country : 0];
}

void draw_country_layout(Console& con, int country) {
  con.textattr(attr::kScreen);
  con.clrscr();
  full_window(con);
  con.clrscr();
  draw_picture(con, 1, 1, Console::kCols, Console::kRows, country_picture(country));
}

namespace {

constexpr const char* kMenu[kCountries] = {
    " 1-USA         ", " 2-UK          ", " 3-Germany     ", " 4-Italy       ",
    " 5-France      ", " 6-Switzerland ", " 7-Belgium     ", " 8-Spain       ",
};

// Expects the full window, which draw_country_layout leaves active, since rows 24 and 25 are
// addressed directly.
void draw_country_menu(Console& con) {
  con.textattr(attr::kBox);
  con.gotoxy(1, 24);
  con.cputs(" 0-Exit ");
  for (int i = 0; i < kCountries; ++i) {
    // Two rows of four entries, 16 columns apart: entry 5, Switzerland, goes to column 12 + 16 =
    // 28 of row 25. The labels are 15 wide, which leaves one column of background between them.
    con.gotoxy(12 + 16 * (i % 4), 24 + i / 4);
    con.cputs(kMenu[i]);
  }
}

}  // namespace

void country_type_dialog(Console& con, SetupImage& img) {
  // A stored value above 7 shows as USA and stays as it is unless chosen anew.
  uint8_t choice = country_type(img);
  for (;;) {
    draw_country_layout(con, choice);
    draw_country_menu(con);
    for (;;) {
      int c = read_key(con);
      if (c >= '1' && c <= '8') {
        choice = static_cast<uint8_t>(c - '1');
        break;
      }
      if (c == '0' || c == kEsc) {
        store_setting(img, rec::kCountry, choice);
        return;
      }
      warn_beep(con);
    }
  }
}
