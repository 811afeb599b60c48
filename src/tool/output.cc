/*
 * Carries output to a descriptor or another buffer and turns write failures into a message and an
 * exit status. FdOutBuf gathers bytes and keeps the first errno, which output_error_text looks up
 * once finish_output has flushed and found the stream failed. LinePrefixBuf is independent of that
 * and holds no bytes back.
 */
#include "tool/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <ostream>

#include "image/file_io.h"
#include "tool/tool_io.h"

namespace tool {

std::string shown_path(std::string_view name) {
  return escaped_name(name);
}

// write may take only part of the bytes, so the loop goes on from where it stopped and repeats a
// call that a signal interrupted.
bool FdOutBuf::flush_buffer() {
  const char* p = pbase();
  while (p < pptr()) {
    const ssize_t n = write(fd_, p, static_cast<size_t>(pptr() - p));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error_ == 0) error_ = n < 0 ? errno : EIO;
      // The unwritten bytes are dropped, so the destructor's sync does not try them again.
      setp(buf_, buf_ + sizeof buf_);
      return false;
    }
    p += n;
  }
  setp(buf_, buf_ + sizeof buf_);
  return true;
}

FdOutBuf::int_type FdOutBuf::overflow(int_type c) {
  if (!flush_buffer()) return traits_type::eof();
  // The flush made room for the character that did not fit; eof as argument asks for the flush
  // alone.
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FdOutBuf::sync() {
  return flush_buffer() ? 0 : -1;
}

bool is_terminal_output(const ToolIo& io, const std::string& path) {
  return (path.empty() || path == "-") && &io.out == &std::cout && isatty(STDOUT_FILENO) == 1;
}

bool refuse_terminal(ToolIo& io, const std::string& path) {
  if (!is_terminal_output(io, path)) return true;
  io.err << "standard output is a terminal: name a file with -o, or pipe it\n";
  return false;
}

std::string output_error_text(std::ostream& out) {
  if (auto* buf = dynamic_cast<FdOutBuf*>(out.rdbuf()); buf != nullptr && buf->error() != 0) {
    return std::strerror(buf->error());
  }
  return "write error";
}

int finish_output(std::ostream& out, std::ostream& err, int status, bool close_fd) {
  // Buffered bytes can fail only when written, so the stream is tested after the flush. It also
  // leaves an FdOutBuf empty, with nothing to write once the descriptor is closed.
  out.flush();
  if (!out) {
    err << "standard output: cannot write: " << output_error_text(out) << "\n";
    return kStatusBad;
  }
  // A closed standard output that nothing was written to is no failure.
  if (close_fd && close(STDOUT_FILENO) != 0 && errno != EBADF) {
    err << "standard output: cannot close: " << std::strerror(errno) << "\n";
    return kStatusBad;
  }
  return status;
}

LinePrefixBuf::int_type LinePrefixBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize LinePrefixBuf::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) {
    // The prefix waits for a line's first character, so a final newline leaves no stray prefix:
    // with prefix "x: ", "a\nb\n" becomes "x: a\nx: b\n".
    if (line_start_) {
      const auto len = static_cast<std::streamsize>(prefix_.size());
      if (to_->sputn(prefix_.data(), len) != len) return i;
      line_start_ = false;
    }
    if (to_->sputc(s[i]) == traits_type::eof()) return i;
    if (s[i] == '\n') line_start_ = true;
  }
  return n;
}

}  // namespace tool
