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

bool parse_setup_bytes(const std::vector<uint8_t>& bytes, SetupFile& out, std::string& error) {
  ImageState& img = *out.img;
  img = ImageState{};
  size_t pos = 0;
  for (int r = 0; r < kRecords; ++r) {
    if (pos >= bytes.size()) {
      error = "the file ends before record " + std::to_string(r) + " (a setup file holds " +
              std::to_string(kRecords) + " records)";
      return false;
    }
    const int len = bytes[pos++];
    if (len > rec::kMaxLength) {
      error = "record " + std::to_string(r) + " has the length " + std::to_string(len) +
              ", more than the " + std::to_string(rec::kMaxLength) + " bytes a record holds";
      return false;
    }
    if (bytes.size() - pos < static_cast<size_t>(len)) {
      error = "the file ends inside record " + std::to_string(r) + " (length " +
              std::to_string(len) + ", " + std::to_string(bytes.size() - pos) +
              " data bytes present)";
      return false;
    }
    img.file_buf1[r][0] = static_cast<uint8_t>(len);
    std::memcpy(img.file_buf1[r] + 1, bytes.data() + pos, len);
    pos += len;
  }
  std::memcpy(img.file_buf2, img.file_buf1, sizeof img.file_buf1);
  out.trailing.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.end());
  return true;
}

std::vector<uint8_t> setup_bytes(const ImageState& img, const std::vector<uint8_t>& trailing) {
  std::vector<uint8_t> out;
  for (int r = 0; r < kRecords; ++r) {
    const uint8_t* s = img.file_buf2[r];
    out.insert(out.end(), s, s + 1 + s[0]);
  }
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
  std::string use = path;
  if (path == kDefaultSetupName && access(path.c_str(), F_OK) != 0) {
    std::string factory = find_factory_file();
    if (!factory.empty()) use = factory;
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!read_whole_file(use, bytes, why)) {
    error = path + ": " + why;
    return Load::kUnreadable;
  }
  if (!parse_setup_bytes(bytes, out, why)) {
    error = path + ": " + why;
    return Load::kDamaged;
  }
  return Load::kLoaded;
}

int write_bytes_atomic(const std::string& path, const std::vector<uint8_t>& bytes) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
    tmp = dir + "." + base + suffix;
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      unlink(tmp.c_str());
      return err;
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) {
    const int err = errno;
    close(fd);
    unlink(tmp.c_str());
    return err;
  }
  if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    unlink(tmp.c_str());
    return err;
  }
  return 0;
}

}  // namespace tool
