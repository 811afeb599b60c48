#include "keymap/layout.h"

#include <cstring>

#include "platform/hex_digit.h"

namespace {

// Every cell is the run between two vertical separators that holds a
// location's two hex digits; the tables below are read from here.
const char kKeyLayout[] = R"(
┌──────────────────────────────────────────────────────────────────────────────┐
│  ╔══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╗         │
│  ║01│02│03│04│05│06│07│08│09│0A│8A│8B│8C│8D│8E│8F│90│91│92│93│94│95║  Brimel │
│  ╠══╪══╪══╪══╪══╪══╪══╪══╪══╪══╪══╪══╪══╪══╪══╪══╪══╪══╪══╪══╪══╪══╣   161   │
│  ║0B│0C│0D│0E│0F│10│11│12│13│14│96│97│98│99│9A│9B│9C│9D│9E│9F│A0│A1║ keyboard│
│  ╚══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╝         │
│  ╔══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╗ ╔═══╦═══╦═══╦═══╗ ╔═══╦═══╗  │
│  ║15│16│17│18│19│1A│1B│1C│1D│1E│1F│20│21│22│23║ ║ 24║ 25║ 26║ 27║ ║ 28║ 29║  │
│  ╚══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╧══╝ ╠═══╬═══╬═══╬═══╣ ╠═══╬═══╣  │
│                                                 ║ 2A║ 2B║ 2C║ 2D║ ║ 2E║ 2F║  │
│  ╔══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╤══╗ ╠═══╬═══╬═══╬═══╣ ╠═══╬═══╣  │
│  ║30│31│32│33│34│35│36│37│38│39│3A│3B│3C│3D│3E║ ║ 3F║ 40║ 41║ 42║ ║ 43║ 44║  │
│  ╠══╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧═╤╧══╣ ╠═══╬═══╬═══╬═══╣ ╠═══╬═══╣  │
│  ║ 45 │46│47│48│49│4A│4B│4C│4D│4E│4F│50│51│   ║ ║ 52║ 53║ 54║ 55║ ║ 56║ 57║  │
│  ╠════╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╛   ║ ╠═══╬═══╬═══╬═══╣ ╠═══╬═══╣  │
│  ║ 58  │59│5A│5B│5C│5D│5E│5F│60│61│62│63│  64 ║ ║ 65║ 66║ 67║ 68║ ║ 69║ 6A║  │
│  ╠═════╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧╤═╧═════╣ ╠═══╬═══╬═══╬═══╣ ╠═══╬═══╣  │
│  ║  6B  │6C│6D│6E│6F│70│71│72│73│74│75│   76  ║ ║ 77║ 78║ 79║ 7A║ ║ 7B║ 7C║  │
│  ╠════╤═╧╤═╧══╪══╧══╧══╧══╧══╧══╧╤═╧══╪══╤════╣ ╠═══╬═══╬═══╬═══╣ ╠═══╬═══╣  │
│  ║ 7D │7E│ 7F │        80        │ 81 │82│ 83 ║ ║ 84║ 85║ 86║ 87║ ║ 88║ 89║  │
│  ╚════╧══╧════╧══════════════════╧════╧══╧════╝ ╚═══╩═══╩═══╩═══╝ ╚═══╩═══╝  │
└──────────────────────────────────────────────────────────────────────────────┘
)";

constexpr uint8_t kThinBar = 0xB3;    // │
constexpr uint8_t kDoubleBar = 0xBA;  // ║

// The groups of locations that can share key caps, as rows of a grid: a
// location's neighbours are the ones beside it in its row and the ones in
// the same place of the rows before and after it in the same block. The
// QWERTY portion is in no block: its locations take single key caps only.
struct Run {
  uint8_t first, last;
};
struct BlockRow {
  int block;
  Run runs[2];
};
constexpr BlockRow kBlocks[] = {
    // Two-row block; each row joins across 0A-8A and 14-96.
    {1, {{0x01, 0x0A}, {0x8A, 0x95}}},
    {1, {{0x0B, 0x14}, {0x96, 0xA1}}},
    // One-row strip.
    {2, {{0x15, 0x23}, {}}},
    // Four-column block.
    {3, {{0x24, 0x27}, {}}},
    {3, {{0x2A, 0x2D}, {}}},
    {3, {{0x3F, 0x42}, {}}},
    {3, {{0x52, 0x55}, {}}},
    {3, {{0x65, 0x68}, {}}},
    {3, {{0x77, 0x7A}, {}}},
    {3, {{0x84, 0x87}, {}}},
    // Two-column block.
    {4, {{0x28, 0x29}, {}}},
    {4, {{0x2E, 0x2F}, {}}},
    {4, {{0x43, 0x44}, {}}},
    {4, {{0x56, 0x57}, {}}},
    {4, {{0x69, 0x6A}, {}}},
    {4, {{0x7B, 0x7C}, {}}},
    {4, {{0x88, 0x89}, {}}},
};

constexpr int kMaxRowLocations = 22;  // the longest block row

struct Tables {
  uint8_t x_position[kLocations]{};
  uint8_t x_width[kLocations]{};
  uint8_t y_position[kLocations]{};
  uint8_t relation[kLocations * 4]{};
};

// The location labelled in columns [from, to) of row r, or 0 when they are
// not blanks around two hex digits.
int cell_label(int r, int from, int to) {
  int digits = 0, value = 0;
  bool ended = false;
  for (int c = from; c < to; ++c) {
    uint8_t ch = layout_char(c, r);
    if (ch == ' ') {
      if (digits > 0) ended = true;
      continue;
    }
    int v = hex_digit_value(ch);
    if (v < 0 || ended || digits == 2) return 0;
    value = value * 16 + v;
    ++digits;
  }
  return digits == 2 ? value : 0;
}

void read_cells(Tables& t) {
  for (int r = 1; r <= kLayoutRows; ++r) {
    int bar = 0;  // column of the last separator
    for (int c = 1; c <= kLayoutCols; ++c) {
      uint8_t ch = layout_char(c, r);
      if (ch != kThinBar && ch != kDoubleBar) continue;
      if (bar > 0) {
        int n = cell_label(r, bar + 1, c);
        if (valid_location(n)) {
          const int i = Location(n).index();
          t.x_position[i] = static_cast<uint8_t>(bar + 1);
          t.x_width[i] = static_cast<uint8_t>(c - bar - 1);
          t.y_position[i] = static_cast<uint8_t>(r);
        }
      }
      bar = c;
    }
  }
}

// The locations of a block row, left to right.
int row_locations(const BlockRow& row, uint8_t* out) {
  int count = 0;
  for (const Run& run : row.runs) {
    if (run.first == 0) continue;
    for (int n = run.first; n <= run.last; ++n) out[count++] = static_cast<uint8_t>(n);
  }
  return count;
}

void link_blocks(Tables& t) {
  uint8_t prev[kMaxRowLocations], cur[kMaxRowLocations];
  int prev_count = 0;
  int prev_block = 0;
  for (const BlockRow& row : kBlocks) {
    int count = row_locations(row, cur);
    for (int i = 0; i < count; ++i) {
      uint8_t* r = t.relation + (cur[i] - 1) * 4;
      if (i > 0) r[dir::kLeft] = cur[i - 1];
      if (i + 1 < count) r[dir::kRight] = cur[i + 1];
      if (prev_block == row.block && i < prev_count) {
        r[dir::kAbove] = prev[i];
        t.relation[(prev[i] - 1) * 4 + dir::kBelow] = cur[i];
      }
    }
    std::memcpy(prev, cur, count);
    prev_count = count;
    prev_block = row.block;
  }
}

const Tables& tables() {
  static const Tables t = [] {
    Tables built;
    read_cells(built);
    link_blocks(built);
    return built;
  }();
  return t;
}

}  // namespace

const Picture& key_layout_picture() {
  static const Picture pic("key_layout", kLayoutCols, kLayoutRows, kKeyLayout);
  return pic;
}

const char* key_layout() {
  return key_layout_picture().bytes().c_str();
}

uint8_t layout_char(int c, int r) {
  if (c < 1 || c > kLayoutCols || r < 1 || r > kLayoutRows) return ' ';
  const std::string& bytes = key_layout_picture().bytes();
  size_t i = static_cast<size_t>((r - 1) * kLayoutCols + c - 1);
  return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : ' ';
}

const uint8_t* x_position_table() {
  return tables().x_position;
}
const uint8_t* x_width_table() {
  return tables().x_width;
}
const uint8_t* y_position_table() {
  return tables().y_position;
}
const uint8_t* neighbour_table() {
  return tables().relation;
}

int neighbour(int n, int d) {
  if (!valid_location(n) || d < 0 || d > 3) return 0;
  return tables().relation[Location(n).index() * 4 + d];
}

void fill_plain_picture(KeymapState& km) {
  static_assert(sizeof km.drawn_picture == kLayoutSize * 2);
  uint8_t* buf = km.drawn_picture;
  const char* pic = key_layout();
  int i = 0;
  for (; pic[i] != 0 && i < kLayoutSize; ++i) {
    buf[2 * i] = static_cast<uint8_t>(pic[i]);
    buf[2 * i + 1] = 0x1E;
  }
}
