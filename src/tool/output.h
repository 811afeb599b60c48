// What the tool writes: file names fit for a terminal, and standard output
// that tells why a write failed.
#pragma once
#include <cstddef>
#include <iosfwd>
#include <streambuf>
#include <string>
#include <string_view>

namespace tool {

// `name` for a message: control characters (C0, DEL, C1) and bytes that are
// no UTF-8 as \xNN, so a file name cannot drive the terminal.
std::string shown_path(std::string_view name);

// A stream buffer over a file descriptor (standard output) that keeps the
// errno of the first failed write.
class FdOutBuf : public std::streambuf {
 public:
  explicit FdOutBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }
  ~FdOutBuf() override { sync(); }
  FdOutBuf(const FdOutBuf&) = delete;
  FdOutBuf& operator=(const FdOutBuf&) = delete;
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool flush_buffer();
  int fd_;
  int error_ = 0;
  char buf_[8192];
};

// A stream buffer that writes into `to` and starts every line with
// `prefix`: the program's name before each of its messages.
class LinePrefixBuf : public std::streambuf {
 public:
  LinePrefixBuf(std::streambuf* to, std::string prefix) : to_(to), prefix_(std::move(prefix)) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override { return to_->pubsync(); }

 private:
  std::streambuf* to_;
  std::string prefix_;
  bool line_start_ = true;
};

struct ToolIo;

// Whether `path` (empty or "-": standard output) is the program's standard
// output and that is a terminal.
bool is_terminal_output(const ToolIo& io, const std::string& path);

// A drawing or a PDF is no text for a terminal: false after a message when
// `path` would put it on one.
bool refuse_terminal(ToolIo& io, const std::string& path);

// Why `out` failed: the errno its FdOutBuf kept, or a general reason.
std::string output_error_text(std::ostream& out);

// Flushes `out` and, once it is standard output on an FdOutBuf, closes the
// descriptor. A failure of either is a message on `err` and status 2;
// otherwise `status` stays.
int finish_output(std::ostream& out, std::ostream& err, int status, bool close_fd);

}  // namespace tool
