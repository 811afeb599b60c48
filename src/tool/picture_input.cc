/*
 * Turns a drawing command's file arguments into what layout and drawing need: a loaded setup, an
 * image kind, and the name and date that label the picture. Problems go to io.err, and a false
 * return tells the caller to stop. The font check only warns.
 */
#include "tool/picture_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <ostream>

#include "image/setup_file.h"
#include "shell/factory.h"
#include "tool/output.h"
#include "tool/picture_draw.h"

namespace tool {

bool load_for_drawing(ToolIo& io, const std::string& path, SetupFile& f) {
  std::string error;
  if (load_setup_file(path, f, error) != Load::kLoaded) {
    io.err << error << "\n";
    return false;
  }
  return true;
}

// An explicit format outranks the file's ending: "F.png" with format "svg" gives SVG. On false,
// kind may already have been changed.
bool output_kind(ToolIo& io, const std::string& out, const std::string& format,
                 const ImageKind* only, ImageKind& kind) {
  const bool to_stdout = out == "-";
  const std::string shown = to_stdout ? "standard output" : shown_path(out);
  if (!format.empty()) {
    // image_kind_of looks for an ending, so a bare "svg" needs the dot.
    if (!image_kind_of("." + format, kind)) return false;  // the option's check refused it
  } else if (!to_stdout) {
    if (!image_kind_of(out, kind)) {
      io.err << shown << ": name it OUT" << (only ? ".pdf" : ".svg, OUT.pdf or OUT.png")
             << ", or give --format\n";
      return false;
    }
  } else if (only) {
    // With one possible kind, standard output needs no format.
    kind = *only;
  } else {
    io.err << "standard output: give --format svg, pdf or png\n";
    return false;
  }
  // Catches a wrong ending and a wrong format alike.
  if (only && kind != *only) {
    io.err << shown << ": written as a PDF file only\n";
    return false;
  }
  return refuse_terminal(io, out);
}

std::string file_date(const std::string& path) {
  if (path == "-") return {};
  std::string read_from = path;
  // As load_setup_file finds it.
  if (path == kDefaultSetupName && access(path.c_str(), F_OK) != 0) read_from = find_factory_file();
  struct stat st {};
  // A file that cannot be examined gives an empty date, not an error.
  if (read_from.empty() || stat(read_from.c_str(), &st) != 0) return {};
  std::tm tm{};
  if (localtime_r(&st.st_mtime, &tm) == nullptr) return {};
  char buf[32];
  return std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) > 0 ? buf : "";
}

std::string file_base_name(const std::string& path) {
  if (path == "-") return "standard input";
  const size_t slash = path.rfind('/');
  // Without a slash the whole path is the name; "a/b.map" gives "b.map".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void warn_on_font(ToolIo& io, const PangoMeasure& m) {
  const std::string family = m.family();
  if (family != kFontFamily) {
    io.err << "warning: the font " << kFontFamily << " (Debian package fonts-dejavu-core) is not "
           << "installed; drawing with " << (family.empty() ? "no font" : family) << "\n";
  }
}

}  // namespace tool
