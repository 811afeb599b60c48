#include "image/setup_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/records.h"
#include "ui/dialog.h"
#include "ui/exit.h"
#include "ui/fields.h"
#include "ui/picture.h"

namespace {

const Picture kSaveBox{"save box", 57, 8, R"(
┌───────────────────────────────────────────────────────┐
│                                                       │
│    Save setup file and generate backup file with      │
│    '.BAK' extension.                                  │
│                                                       │
│    Enter file name to be saved as:                    │
│    (Esc=Cancel)                                       │
└───────────────────────────────────────────────────────┘
)"};

const Picture kOpenBox{"open box", 59, 6, R"(
┌─────────────────────────────────────────────────────────┐
│                     Open File                           │
│                                                         │
│    Please enter file name to open:                      │
│    (Enter=Default setting, Esc=Cancel)                  │
└─────────────────────────────────────────────────────────┘
)"};

[[noreturn]] void contents_error(Ctx& ctx, bool length_byte) {
  Console& con = ctx.con;
  warn_beep(con);
  con.cputs("\n\n\n\r  File contents error");
  con.cputs(length_byte ? "\n\r  hit any key to exit." : "\n\r  Hit any key to exit.");
  con.getch();
  to_exit(ctx, 1);
}

void copy_records(uint8_t (*to)[kSlotSize], const uint8_t (*from)[kSlotSize]) {
  for (int r = 0; r < kRecords; ++r) std::memcpy(to[r], from[r], from[r][0] + 1);
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

SetupParse parse_setup_records(const std::vector<uint8_t>& bytes, uint8_t (*records)[kSlotSize],
                               int& record, size_t& consumed) {
  size_t pos = 0;
  for (int r = 0; r < kRecords; ++r) {
    record = r;
    if (pos >= bytes.size()) return SetupParse::kEndsAtLength;
    const int len = bytes[pos++];
    // A record longer than a slot cannot be held: the file is damaged.
    if (len > rec::kMaxLength) return SetupParse::kTooLong;
    records[r][0] = static_cast<uint8_t>(len);
    const size_t have = std::min(bytes.size() - pos, static_cast<size_t>(len));
    std::memcpy(records[r] + 1, bytes.data() + pos, have);
    pos += have;
    if (have < static_cast<size_t>(len)) return SetupParse::kEndsInData;
  }
  consumed = pos;
  return SetupParse::kOk;
}

std::vector<uint8_t> setup_file_bytes(const uint8_t (*records)[kSlotSize]) {
  std::vector<uint8_t> bytes;
  for (int r = 0; r < kRecords; ++r)
    bytes.insert(bytes.end(), records[r], records[r] + records[r][0] + 1);
  return bytes;
}

void init_file_buf(Ctx& ctx, std::FILE* file1) {
  std::rewind(file1);
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file1)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  int record = 0;
  size_t consumed = 0;
  switch (parse_setup_records(bytes, ctx.img.saved, record, consumed)) {
    case SetupParse::kOk:
      break;
    case SetupParse::kEndsAtLength:
      contents_error(ctx, true);
    case SetupParse::kEndsInData:
    case SetupParse::kTooLong:
      contents_error(ctx, false);
  }
  copy_records(ctx.img.working, ctx.img.saved);
}

std::FILE* open_setup_file(const Ctx& ctx, const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr && std::strcmp(name, kDefaultSetupName) == 0 &&
      !ctx.shell.factory_path.empty()) {
    f = std::fopen(ctx.shell.factory_path.c_str(), "rb");
  }
  return f;
}

std::string backup_name(const std::string& name) {
  size_t base = name.rfind('/');
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = name.find('.', base);
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".bak";
}

int write_file_atomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    tmp = directory_of(path) + "." + base + suffix;
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      unlink(tmp.c_str());
      return err;
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    return err;
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    return err;
  }
  return 0;
}

int write_setup_file_atomic(const std::string& path, const uint8_t (*records)[kSlotSize]) {
  return write_file_atomic(path, setup_file_bytes(records));
}

int save_setup(Ctx& ctx, int q) {
  Console& con = ctx.con;
  char* filename1 = ctx.shell.filename1;
  if (q == 1) {
    con.textattr(0x70);
    draw_picture(con, 10, 8, 66, 16, kSaveBox);
    if (filename1[0] == 0) std::strcpy(filename1, kDefaultSetupName);
    if (get_filename(con, filename1, 38, 6) == 27) return 27;
  }
  std::string name = filename1;
  std::string bak = backup_name(name);

  // The working image as it will be saved; the images change only once both
  // files are written.
  static_assert(sizeof ctx.img.saved == kRecords * kSlotSize);
  std::vector<uint8_t> next(kRecords * kSlotSize);
  auto* next_records = reinterpret_cast<uint8_t(*)[kSlotSize]>(next.data());
  std::memcpy(next.data(), ctx.img.saved, next.size());
  copy_records(next_records, ctx.img.working);

  std::string failed;
  int err = write_setup_file_atomic(bak, ctx.img.saved);
  if (err != 0) {
    failed = bak;
  } else if ((err = write_setup_file_atomic(name, next_records)) != 0) {
    failed = name;
  }
  if (err != 0) {
    warn_beep(con);
    std::string msg = " Unable to save " + failed + ": " + std::strerror(err) + ". Hit any key...";
    if (msg.size() > 79) msg = msg.substr(0, 79);
    message_line(con, 25, msg);
    wait_key(con);
    return 27;
  }
  std::memcpy(ctx.img.saved, next.data(), next.size());
  ctx.img.modified = 0;
  return 1;
}

void open_setup(Ctx& ctx) {
  Console& con = ctx.con;
  char* filename1 = ctx.shell.filename1;
  char oldname[16];
  std::memcpy(oldname, filename1, sizeof oldname);

  if (ctx.img.modified) {
    con.gotoxy(4, 20);
    warn_beep(con);
    con.cprintf("Save changes in %s? (0 --> no, 1 --> yes) ", filename1);
    for (;;) {
      int c = read_key(con);
      if (c == kEsc) return;
      if (c == '0') {
        ctx.img.modified = 0;
        break;
      }
      if (c == '1') {
        // A save that failed keeps the changes: do not open over them.
        if (save_setup(ctx, 0) == 27) return;
        break;
      }
      warn_beep(con);
    }
  }

  for (;;) {
    con.textattr(0x70);
    draw_picture(con, 10, 8, 68, 14, kOpenBox);
    filename1[0] = 0;
    if (get_filename(con, filename1, 38, 4) == 27) {
      std::memcpy(filename1, oldname, sizeof oldname);
      return;
    }
    if (filename1[0] == 0) std::strcpy(filename1, kDefaultSetupName);
    if (std::FILE* f = open_setup_file(ctx, filename1)) {
      init_file_buf(ctx, f);
      std::fclose(f);
      return;
    }
    warn_beep(con);
    message_line(con, 24, " File not found!");
    message_line(con, 25, " '0'=Re-enter file name, any other key = Cancel  ");
    if (read_key(con) != '0') {
      std::memcpy(filename1, oldname, sizeof oldname);
      return;
    }
  }
}
