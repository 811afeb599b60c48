#include "tool/picture_draw.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/speaker.h"
#include "tool/records_view.h"
#include "version.h"

#if defined(__SANITIZE_ADDRESS__)
// The leak check of sanitized builds runs at exit. fontconfig keeps the
// fonts it has read until then, on purpose, and cairo 1.16's SVG surface
// loses a copy of every group it has written (one per key cap). Defined in
// the program, as the sanitizer reads it from there, not from the module.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libcairo.so\n";
}
// Without a word on standard error, which tests compare.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}
#endif

namespace tool {

namespace {

// Where the module is, from the program's directory: installed
// (cmake/picture.cmake says where) and in the build tree.
constexpr const char* kModulePlaces[] = {SETUP161_INSTALLED_MODULE, "lib/setup161/drawing.so"};

struct LoadedModule {
  const DrawingModule* module = nullptr;
  std::string error;
};

LoadedModule load_module() {
  const std::string dir = program_directory();
  std::string path;
  for (const char* rel : kModulePlaces) {
    if (access((dir + rel).c_str(), F_OK) == 0) {
      path = dir + rel;
      break;
    }
  }
  if (path.empty()) {
    const auto installed = std::filesystem::path(dir + kModulePlaces[0]).lexically_normal();
    return {nullptr, "cannot draw: the drawing module " + installed.string() +
                         " is missing (the package setup161 installs it)"};
  }
  // Kept loaded to the end: the measures and pictures it made live on.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) return {nullptr, std::string("cannot draw: ") + dlerror()};
  auto entry = reinterpret_cast<DrawingEntry>(dlsym(handle, kDrawingEntry));
  const DrawingModule* module = entry ? entry(kSetup161Version, kDrawingLayouts) : nullptr;
  if (module == nullptr) {
    return {nullptr, "cannot draw: " + path + " belongs to another build of setup161-tool"};
  }
  return {module, {}};
}

// Names the groups of the key caps: cairo writes each as a <use> of its
// surface after the definitions, in the order they were drawn.
std::string with_key_ids(std::string svg, const KeyPicture& pic) {
  const std::string use = "<use xlink:href=\"#surface";
  // The search starts at the end of the definitions, so matches inside them are not counted as key
  // caps.
  size_t at = svg.find("</defs>");
  if (at == std::string::npos) return svg;
  std::vector<size_t> places;
  for (at = svg.find(use, at); at != std::string::npos; at = svg.find(use, at + 1)) {
    places.push_back(at);
  }
  // If the counts differ, places and key caps cannot be paired reliably; the picture is then
  // returned without ids rather than with wrong ones.
  if (places.size() != pic.caps.size()) return svg;
  // Inserting from the back leaves the earlier positions valid, since only the text after an
  // insertion moves.
  for (size_t i = places.size(); i-- > 0;) {
    const std::string id =
        " id=\"key-" + location_text(pic.caps[i].contents.members[0]) + "\" class=\"key\"";
    // The 4 skips "<use", so location 01 gives <use id="key-01" class="key" followed by the
    // original attributes.
    svg.insert(places[i] + 4, id);
  }
  return svg;
}

}  // namespace

const DrawingModule& drawing_module() {
  static const LoadedModule loaded = load_module();
  if (loaded.module == nullptr) throw DrawingUnavailable(loaded.error);
  return *loaded.module;
}

std::string fill_hex(Fill f) {
  const Rgb c = fill_colour(f);
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<int>(std::lround(c.r * 255)),
                static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)));
  return buf;
}

bool image_kind_of(const std::string& path, ImageKind& kind) {
  const size_t dot = path.rfind('.');
  // On a false return `kind` is left as it was, so callers must check the result before using it.
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  // tolower() is undefined for negative values, which a plain char above 0x7F can have; hence the
  // unsigned cast.
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (ext == "svg") {
    kind = ImageKind::kSvg;
  } else if (ext == "pdf") {
    kind = ImageKind::kPdf;
  } else if (ext == "png") {
    kind = ImageKind::kPng;
  } else {
    return false;
  }
  return true;
}

PangoMeasure::PangoMeasure() : impl_(drawing_module().new_measure()) {}

PangoMeasure::~PangoMeasure() = default;

double PangoMeasure::width(std::string_view utf8, double size) const {
  return impl_->width(utf8, size);
}

double PangoMeasure::bold_width(std::string_view utf8, double size) const {
  return impl_->bold_width(utf8, size);
}

double PangoMeasure::line_height(double size) const {
  return impl_->line_height(size);
}

double PangoMeasure::baseline(double size) const {
  return impl_->baseline(size);
}

std::string PangoMeasure::family() const {
  return impl_->family();
}

std::string draw_picture(const KeyPicture& pic, ImageKind kind) {
  std::string bytes = drawing_module().picture(pic, kind);
  return kind == ImageKind::kSvg ? with_key_ids(std::move(bytes), pic) : bytes;
}

std::string draw_legends(const LegendSheet& sheet, const std::string& title) {
  return drawing_module().legends(sheet, title);
}

std::string draw_report(const ReportLayout& layout, const std::string& title,
                        const KeyPicture* picture) {
  return drawing_module().report(layout, title, picture);
}

}  // namespace tool
