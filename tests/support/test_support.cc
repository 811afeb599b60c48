/*
 * Builds setup images record by record, reads them back as bytes, and gives a test files and a
 * scratch directory to work in. A record starts with a length byte that does not count itself; a
 * key record goes on with type, member count, members, code count and codes. make_blank_image must
 * come first, because set_key and set_group rewrite existing records and keep their types. Both
 * change only the working copy.
 */
#include "support/test_support.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

void set_record(uint8_t* s, std::vector<uint8_t> bytes) {
  s[0] = static_cast<uint8_t>(bytes.size());
  std::memcpy(s + 1, bytes.data(), bytes.size());
}

}  // namespace

std::vector<uint8_t> record(const SetupImage& img, int r) {
  return {img.working[r], img.working[r] + img.working[r][0] + 1};
}

std::vector<uint8_t> reset_record(int level, int loc) {
  static constexpr uint8_t kType[4] = {0x01, 0x11, 0x12, 0x13};
  // The same content make_blank_image stores for this key, without the length byte.
  return {4, kType[level], 1, static_cast<uint8_t>(loc), 0};
}

void make_blank_image(SetupImage& img) {
  std::memset(img.working, 0, sizeof img.working);
  static constexpr uint8_t kLevelType[4] = {0x01, 0x11, 0x12, 0x13};
  for (int level = 0; level < 4; ++level) {
    for (int loc = 1; loc <= kLocations; ++loc) {
      // Locations count from 1, hence the -1 in the index.
      set_record(img.working[level * kLocations + loc - 1],
                 {kLevelType[level], 1, static_cast<uint8_t>(loc), 0});
    }
  }
  set_record(img.working[644], {0x0B, 0x00});
  set_record(img.working[645], {0x03, 0x00});
  set_record(img.working[646], {0x04, 0});
  set_record(img.working[647], {0x05, 0});
  set_record(img.working[648], {0x06, 0});
  set_record(img.working[649], {0x07, 0});
  set_record(img.working[650], {0x0A, 0});
  set_record(img.working[651], {0x09, 0});
  set_record(img.working[652], {0x08, 0});
  set_record(img.working[653], {0x0D, 0});
  set_record(img.working[654], {0x0E, 0});
  set_record(img.working[655], {0x0F, 0});
  set_record(img.working[656], {0x10, 1});
  set_record(img.working[657], {0x14, 0});
  // Both copies start out equal; after later edits a caller that needs them equal must copy again.
  std::memcpy(img.saved, img.working, sizeof img.saved);
  img.modified = 0;
}

void set_key(SetupImage& img, int level, int loc, std::vector<uint8_t> codes) {
  set_group(img, level, {static_cast<uint8_t>(loc)}, std::move(codes));
}

void set_group(SetupImage& img, int level, std::vector<uint8_t> members,
               std::vector<uint8_t> codes) {
  const int k = static_cast<int>(members.size());
  for (uint8_t m : members) {
    // The member list changes at all four levels, the codes only at `level`. On a blank image,
    // members {0x15, 0x16} with codes {12, 13} at level 0 give a length of 7 there and 5 at the
    // other levels.
    for (int v = 0; v < 4; ++v) {
      uint8_t* s = img.working[v * kLocations + m - 1];
      int old_k = s[2] <= 4 ? s[2] : 0;
      int old_c = s[3 + old_k];
      // Copied out before set_record overwrites the slot. With one old member the code count is
      // s[4] and the codes start at s[5].
      std::vector<uint8_t> keep(s + 4 + old_k, s + 4 + old_k + old_c);
      const std::vector<uint8_t>& use = v == level ? codes : keep;
      std::vector<uint8_t> bytes = {s[1], static_cast<uint8_t>(k)};
      bytes.insert(bytes.end(), members.begin(), members.end());
      bytes.push_back(static_cast<uint8_t>(use.size()));
      bytes.insert(bytes.end(), use.begin(), use.end());
      set_record(s, bytes);
    }
  }
}

std::vector<uint8_t> image_bytes(const SetupImage& img) {
  std::vector<uint8_t> out;
  for (int r = 0; r < kRecords; ++r) {
    // Takes the length byte and the bytes it counts, leaving out the unused rest of the slot.
    out.insert(out.end(), img.working[r], img.working[r] + img.working[r][0] + 1);
  }
  return out;
}

std::vector<uint8_t> read_file(const std::string& path) {
  // A file that cannot be opened yields an empty vector.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string factory_file_path() {
  return std::string(SETUP161_SOURCE_DIR) + "/data/DEFAULT.MAP";
}

ScratchDir::ScratchDir() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) old_ = cwd;
  std::string tmpl = (std::filesystem::temp_directory_path() / "setup161-test-XXXXXX").string();
  // mkdtemp fills in the name in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) std::abort();
  path_ = buf.data();
  if (chdir(path_.c_str()) != 0) std::abort();
}

ScratchDir::~ScratchDir() {
  // Leaves the directory before removing it; old_ is empty if getcwd failed.
  if (!old_.empty() && chdir(old_.c_str()) != 0) std::abort();
  std::error_code ec;
  // Gives the owner back rights a test may have taken away, so the removal can go through. Errors
  // land in ec instead of throwing from the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}
