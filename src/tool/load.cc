/*
 * Turns the bytes of a setup file into a SetupImage and back, with a worded reason when that
 * fails. load_setup_file reads the bytes and passes them to parse_setup_bytes, which fills the
 * image and keeps what follows the last record; setup_bytes joins the two again. read_input stands
 * apart from that path and only fetches raw bytes up to a limit its caller sets.
 */
#include "tool/load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/file_io.h"
#include "image/records.h"
#include "image/setup_file.h"
#include "shell/factory.h"
#include "tool/output.h"

namespace tool {

namespace {

// Offset in the file of record r's length byte, from the records read before it.
size_t offset_of(const uint8_t (*records)[kSlotSize], int r) {
  // A record takes its length byte plus that many data bytes: lengths 3 and 0 put record 2 at 4 +
  // 1 = 5. Only records before r are looked at, so the result holds even when record r itself was
  // refused.
  size_t pos = 0;
  for (int i = 0; i < r; ++i) pos += records[i][0] + 1u;
  return pos;
}

}  // namespace

bool parse_setup_bytes(const std::vector<uint8_t>& bytes, SetupFile& out, std::string& error) {
  SetupImage& img = *out.img;
  // The old image is gone even when the parse fails; out.trailing is replaced only on success.
  img = SetupImage{};
  int r = 0;
  size_t consumed = 0;
  switch (parse_setup_records(bytes, img.saved, r, consumed)) {
    case SetupParse::kOk:
      break;
    case SetupParse::kEndsAtLength:
      error = "the file ends before record " + std::to_string(r) + " (a setup file holds " +
              std::to_string(kRecords) + " records)";
      return false;
    case SetupParse::kTooLong:
      error = "record " + std::to_string(r) + " has the length " +
              std::to_string(bytes[offset_of(img.saved, r)]) + ", more than the " +
              std::to_string(rec::kMaxLength) + " bytes a record holds";
      return false;
    case SetupParse::kEndsInData:
      // The final 1 is the record's own length byte: at offset 5 of an 8-byte file, 8 - 5 - 1 = 2
      // data bytes are present.
      error = "the file ends inside record " + std::to_string(r) + " (length " +
              std::to_string(img.saved[r][0]) + ", " +
              std::to_string(bytes.size() - offset_of(img.saved, r) - 1) + " data bytes present)";
      return false;
  }
  std::memcpy(img.working, img.saved, sizeof img.saved);
  out.trailing.assign(bytes.begin() + static_cast<std::ptrdiff_t>(consumed), bytes.end());
  return true;
}

std::vector<uint8_t> setup_bytes(const SetupImage& img, const std::vector<uint8_t>& trailing) {
  std::vector<uint8_t> out = setup_file_bytes(img.working);
  out.insert(out.end(), trailing.begin(), trailing.end());
  return out;
}

bool read_input(const std::string& path, size_t limit, std::vector<uint8_t>& bytes,
                std::string& error) {
  bool more = false;
  const FileError err = path == "-" ? read_fd_bounded(STDIN_FILENO, limit, bytes, &more)
                                    : read_file_bounded(path, limit, bytes, &more);
  if (err) {
    error = file_error_text(err);
    return false;
  }
  if (more) {
    error =
        "longer than " + std::to_string(limit >> 20) + " MiB, more than any form of a setup file";
    return false;
  }
  return true;
}

Load load_setup_file(const std::string& path, SetupFile& out, std::string& error) {
  std::vector<uint8_t> bytes;
  std::string why;
  bool more = false;
  std::string read_from;
  const FileError err = path == "-" ? read_fd_bounded(STDIN_FILENO, kSetupFileLimit, bytes, &more)
                                    : read_setup_file(path, find_factory_file(), bytes, &read_from);
  if (err) {
    error = shown_path(path) + ": " + file_error_text(err);
    return Load::kUnreadable;
  }
  struct stat st;
  // Reading a named file gives no "more" flag, so a read that filled the limit is checked against
  // the file's size; a file of exactly the limit is not cut. The size is taken from read_from,
  // since the reader may have opened another file than path.
  if (path != "-" && bytes.size() == kSetupFileLimit && stat(read_from.c_str(), &st) == 0) {
    more = static_cast<uint64_t>(st.st_size) > kSetupFileLimit;
  }
  out.cut = more;
  if (!parse_setup_bytes(bytes, out, why)) {
    error = shown_path(path) + ": " + why;
    return Load::kDamaged;
  }
  return Load::kLoaded;
}

std::string cut_warning(const std::string& path) {
  return shown_path(path) + ": warning: longer than the " + std::to_string(kSetupFileLimit) +
         " bytes a setup file can hold; the bytes after them are not read (nor kept by "
         "export)";
}

}  // namespace tool
