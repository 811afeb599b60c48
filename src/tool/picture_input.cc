/*
 * Turns a path into what a drawing needs: the loaded setup file, a date and a short name. A failed
 * load is reported on io.err and by the result, while a date that cannot be had is an empty
 * string.
 */
#include "tool/picture_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <ostream>

#include "image/setup_file.h"
#include "shell/factory.h"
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

std::string file_date(const std::string& path) {
  if (path == "-") return {};
  std::string read_from = path;
  // As load_setup_file finds it.
  if (path == kDefaultSetupName && access(path.c_str(), F_OK) != 0) read_from = find_factory_file();
  struct stat st {};
  if (read_from.empty() || stat(read_from.c_str(), &st) != 0) return {};
  std::tm tm{};
  if (localtime_r(&st.st_mtime, &tm) == nullptr) return {};
  char buf[32];
  // strftime returns 0 when the text does not fit, and the buffer's contents are then unspecified,
  // so it is read just for a positive result.
  return std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) > 0 ? buf : "";
}

std::string file_base_name(const std::string& path) {
  if (path == "-") return "standard input";
  const size_t slash = path.rfind('/');
  // "maps/a.map" gives "a.map"; a path ending in a slash gives an empty name.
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
