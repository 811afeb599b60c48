#include "tool/load.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "image/records.h"
#include "image/setup_file.h"
#include "shell/factory.h"

namespace tool {

namespace {

// Offset in the file of record r's length byte, from the records read before it.
size_t offset_of(const uint8_t (*records)[kSlotSize], int r) {
  size_t pos = 0;
  for (int i = 0; i < r; ++i) pos += records[i][0] + 1u;
  return pos;
}

}  // namespace

bool parse_setup_bytes(const std::vector<uint8_t>& bytes, SetupFile& out, std::string& error) {
  SetupImage& img = *out.img;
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

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  if (f != stdin) std::fclose(f);
  if (failed) {
    error = std::strerror(err);
    return false;
  }
  return true;
}

Load load_setup_file(const std::string& path, SetupFile& out, std::string& error) {
  std::string read_from = path;
  if (path == kDefaultSetupName && access(path.c_str(), F_OK) != 0) {
    std::string factory = find_factory_file();
    if (!factory.empty()) read_from = factory;
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!read_whole_file(read_from, bytes, why)) {
    error = path + ": " + why;
    return Load::kUnreadable;
  }
  if (!parse_setup_bytes(bytes, out, why)) {
    error = path + ": " + why;
    return Load::kDamaged;
  }
  return Load::kLoaded;
}

}  // namespace tool
