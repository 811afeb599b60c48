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

namespace {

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

SetupParse load_setup_file(std::FILE* file, SetupImage& image) {
  std::rewind(file);
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  int record = 0;
  size_t consumed = 0;
  const SetupParse result = parse_setup_records(bytes, image.saved, record, consumed);
  if (result == SetupParse::kOk) copy_records(image.working, image.saved);
  return result;
}

std::FILE* open_setup_file(const char* name, const std::string& factory_path) {
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr && std::strcmp(name, kDefaultSetupName) == 0 && !factory_path.empty()) {
    f = std::fopen(factory_path.c_str(), "rb");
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

SaveResult save_setup_file(SetupImage& image, const std::string& name) {
  const std::string bak = backup_name(name);

  // The working image as it will be saved; the images change only once both
  // files are written.
  static_assert(sizeof image.saved == kRecords * kSlotSize);
  std::vector<uint8_t> next(kRecords * kSlotSize);
  auto* next_records = reinterpret_cast<uint8_t(*)[kSlotSize]>(next.data());
  std::memcpy(next.data(), image.saved, next.size());
  copy_records(next_records, image.working);

  SaveResult result;
  if ((result.error = write_setup_file_atomic(bak, image.saved)) != 0) {
    result.failed_path = bak;
  } else if ((result.error = write_setup_file_atomic(name, next_records)) != 0) {
    result.failed_path = name;
  }
  if (!result.saved()) return result;
  std::memcpy(image.saved, next.data(), next.size());
  image.modified = 0;
  return result;
}
