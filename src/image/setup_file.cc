/*
 * Moves setup records between files, byte vectors and the two images in memory. Loading parses
 * into the saved image and copies to the working one only when every record was read. Saving takes
 * two steps: plan_setup_save settles the targets, takes the lock and looks for outside changes,
 * then save_setup_file writes the backup and the setup file from that plan. DiskCopy links one
 * save to the next, supplying both the bytes to compare with and those kept after the last record.
 */
#include "image/setup_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "image/records.h"

namespace {

// Copies only the length byte and the L bytes it counts, so a record with L = 5 moves 6 bytes and
// the rest of the target slot keeps its old content. L must fit the slot.
void copy_records(uint8_t (*to)[kSlotSize], const uint8_t (*from)[kSlotSize]) {
  for (int r = 0; r < kRecords; ++r) std::memcpy(to[r], from[r], from[r][0] + 1);
}

// Index where the last path component begins: 2 for "a/b", 0 without a slash.
size_t base_start(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

SetupParse parse_setup_records(const std::vector<uint8_t>& bytes, uint8_t (*records)[kSlotSize],
                               int& record, size_t& consumed) {
  size_t pos = 0;
  for (int r = 0; r < kRecords; ++r) {
    // Set before any check, so that on failure it names the record that could not be read.
    record = r;
    if (pos >= bytes.size()) return SetupParse::kEndsAtLength;
    const int len = bytes[pos++];
    // A record longer than a slot cannot be held: the file is damaged.
    if (len > rec::kMaxLength) return SetupParse::kTooLong;
    records[r][0] = static_cast<uint8_t>(len);
    // With L = 5 and 3 bytes left, 3 are copied and the result is kEndsInData. The slot then
    // already carries length 5, though its last two data bytes were not read.
    const size_t have = std::min(bytes.size() - pos, static_cast<size_t>(len));
    std::memcpy(records[r] + 1, bytes.data() + pos, have);
    pos += have;
    if (have < static_cast<size_t>(len)) return SetupParse::kEndsInData;
  }
  consumed = pos;
  return SetupParse::kOk;
}

// The inverse of parse_setup_records: each record takes L + 1 bytes, so an empty one still writes
// its length byte. Slot bytes past L are not written.
std::vector<uint8_t> setup_file_bytes(const uint8_t (*records)[kSlotSize],
                                      const std::vector<uint8_t>& after) {
  std::vector<uint8_t> bytes;
  for (int r = 0; r < kRecords; ++r)
    bytes.insert(bytes.end(), records[r], records[r] + records[r][0] + 1);
  bytes.insert(bytes.end(), after.begin(), after.end());
  return bytes;
}

std::vector<uint8_t> bytes_after_records(const std::vector<uint8_t>& file) {
  // Only the consumed count matters here; the parsed records are dropped. Being static, the buffer
  // takes no stack space.
  static uint8_t scratch[kRecords][kSlotSize];
  int record = 0;
  size_t consumed = 0;
  // An empty file vector fails at the first length byte, so a fresh DiskCopy adds nothing to a
  // save.
  if (parse_setup_records(file, scratch, record, consumed) != SetupParse::kOk) return {};
  return {file.begin() + static_cast<std::ptrdiff_t>(consumed), file.end()};
}

SetupParse load_setup_bytes(const std::vector<uint8_t>& bytes, SetupImage& image) {
  int record = 0;
  size_t consumed = 0;
  // The parse goes directly into the saved image, so after a failure that image holds the records
  // read up to there, while the working image is untouched.
  const SetupParse result = parse_setup_records(bytes, image.saved, record, consumed);
  if (result == SetupParse::kOk) copy_records(image.working, image.saved);
  return result;
}

SetupParse load_setup_file(std::FILE* file, SetupImage& image) {
  std::rewind(file);
  std::vector<uint8_t> bytes(kSetupFileLimit);
  // Shrinking to the count read makes a short file fail in the parser instead of passing as
  // zero-length records.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
  return load_setup_bytes(bytes, image);
}

FileError read_setup_file(const std::string& name, const std::string& factory_path,
                          std::vector<uint8_t>& bytes, std::string* read_from) {
  std::string path = name;
  FileError err = read_file_bounded(path, kSetupFileLimit, bytes);
  // Only a missing file named exactly DEFAULT.MAP falls back to the factory copy. Other errors,
  // and other spellings such as "./DEFAULT.MAP", are returned as they are.
  if (err == errno_error(ENOENT) && name == kDefaultSetupName && !factory_path.empty()) {
    path = factory_path;
    err = read_file_bounded(path, kSetupFileLimit, bytes);
  }
  if (!err && read_from != nullptr) *read_from = canonical_name(path);
  return err;
}

// The stream is over a temporary copy, so writing to it does not reach the setup file. The caller
// closes it.
std::FILE* open_setup_file(const char* name, const std::string& factory_path) {
  std::vector<uint8_t> bytes;
  if (read_setup_file(name, factory_path, bytes)) return nullptr;
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fclose(f);
    return nullptr;
  }
  std::rewind(f);
  return f;
}

std::string backup_name(const std::string& name) {
  const size_t base = base_start(name);
  const size_t first = name.find('.', base);
  const size_t last = name.rfind('.');
  // For "dir.d/setup" the search from the base finds nothing, while rfind finds the directory's
  // dot at 3. That lies before the base at 6, so ".bak" is appended. "a.b.map" becomes "a.b.bak".
  const size_t dot = first == last ? first : last;
  return (dot == std::string::npos || dot < base ? name : name.substr(0, dot)) + ".bak";
}

std::string own_backup_name(const std::string& name) {
  return name + "~";
}

SaveResult plan_setup_save(const std::string& name, const DiskCopy& last, SavePlan& plan,
                           bool read_only_ok) {
  // Clears what an earlier check left, so an old changed_elsewhere or on_disk cannot steer this
  // save.
  plan = SavePlan{};
  SaveResult result;
  if (!(result.error = plan_locked_write(name, plan.setup, plan.lock)) && plan.setup.read_only &&
      !read_only_ok) {
    result.error = kReadOnly;
  }
  if (result.error) {
    // Each failure from here on releases the lock, as the caller may go on to ask the operator.
    plan.lock.release();
    result.failed_path = name;
    return result;
  }
  // The backup stands beside the file itself, wherever a link led; it is a
  // name of our own, so a link there is replaced, not written through.
  std::string bak = backup_name(plan.setup.path);
  // A setup file called "x.bak" is its own backup name. Both writes would then land on one file,
  // so the backup becomes "x.bak~".
  if (!(result.error = plan_write(bak, plan.backup, NameKind::kOwn)) &&
      same_file(plan.backup, plan.setup)) {
    bak = own_backup_name(plan.setup.path);
    result.error = plan_write(bak, plan.backup, NameKind::kOwn);
  }
  if (result.error) {
    plan.lock.release();
    result.failed_path = bak;
    return result;
  }
  // A new backup is as private as the file it keeps.
  if (plan.setup.exists) plan.backup.create_mode = (plan.setup.st.st_mode & 0666) | S_IWUSR;
  // The comparison makes sense only when last describes this same file; saving under another name
  // skips it.
  if (!last.path.empty() && plan.setup.exists && canonical_name(plan.setup.path) == last.path) {
    std::vector<uint8_t> now;
    if (!read_file_bounded(plan.setup.path, kSetupFileLimit, now) && now != last.bytes) {
      plan.changed_elsewhere = true;
      plan.on_disk = std::move(now);
    }
  }
  return result;
}

SaveResult save_setup_file(SetupImage& image, const SavePlan& plan, DiskCopy& last) {
  // The working image as it will be saved; the images change only once both
  // files are written.
  static_assert(sizeof image.saved == kRecords * kSlotSize);
  std::vector<uint8_t> next(kRecords * kSlotSize);
  auto* next_records = reinterpret_cast<uint8_t(*)[kSlotSize]>(next.data());
  // Starting from the saved image fills the slot bytes past each record's length, which
  // copy_records does not touch.
  std::memcpy(next.data(), image.saved, next.size());
  copy_records(next_records, image.working);

  std::vector<FileWrite> files(2);
  files[0].target = plan.backup;
  const std::vector<uint8_t> after = bytes_after_records(last.bytes);
  // Normally the backup is the saved image in file format, not a fresh read of the disk. After an
  // outside change it is what the plan found there, so the other program's work survives in the
  // backup.
  files[0].bytes = plan.changed_elsewhere ? plan.on_disk : setup_file_bytes(image.saved, after);
  files[1].target = plan.setup;
  files[1].bytes = setup_file_bytes(next_records, after);
  SaveResult result;
  size_t failed = 0;
  if ((result.error = write_files(files, failed))) {
    result.failed_path = files[failed].target.named;
    return result;
  }
  std::memcpy(image.saved, next.data(), next.size());
  image.modified = 0;
  // The next plan compares the disk with these, so they must describe the file just written. The
  // bytes can be moved out because the write is done.
  last.path = canonical_name(plan.setup.path);
  last.bytes = std::move(files[1].bytes);
  return result;
}

SaveResult save_setup_file(SetupImage& image, const std::string& name) {
  SavePlan plan;
  // Stays empty, so the plan compares nothing and no bytes are added after the last record.
  DiskCopy last;
  SaveResult result = plan_setup_save(name, last, plan);
  return result.saved() ? save_setup_file(image, plan, last) : result;
}

SaveResult replace_setup_file_keeping_backup(const std::string& name,
                                             const std::vector<uint8_t>& bytes, bool read_only_ok) {
  SavePlan plan;
  SaveResult result = plan_setup_save(name, {}, plan, read_only_ok);
  if (!result.saved()) return result;
  std::vector<FileWrite> files;
  // Unlike save_setup_file, the backup comes from the disk, since no image is at hand.
  if (plan.setup.exists) {
    FileWrite backup{plan.backup, {}};
    bool more = false;
    result.error = read_file_bounded(plan.setup.path, kBackupLimit, backup.bytes, &more);
    // Turning a file over the limit into an error here, before write_files runs, prevents a
    // cut-off backup from being kept.
    if (!result.error && more) result.error = errno_error(EFBIG);
    if (result.error) {
      result.failed_path = name;
      return result;
    }
    // The backup goes in ahead of the setup file, the same order save_setup_file uses.
    files.push_back(std::move(backup));
  }
  files.push_back({plan.setup, bytes});
  size_t failed = 0;
  if ((result.error = write_files(files, failed))) result.failed_path = files[failed].target.named;
  return result;
}

// Makes no backup and passes no trailing bytes, so the file ends with the last record.
FileError replace_setup_file(const std::string& path, const uint8_t (*records)[kSlotSize]) {
  return replace_file(path, setup_file_bytes(records));
}
