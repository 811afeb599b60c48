// Boxes and full-screen pictures: readable UTF-8 in the source, PC bytes on
// the screen. A picture is exactly width x height characters, frame
// included, and is drawn with one write into a window as wide as it is.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"

class Picture {
 public:
  // `utf8` holds `height` lines of `width` characters each (a leading line
  // break is ignored). `section` is the byte that § stands for in it.
  Picture(const char* name, int width, int height, const char* utf8, uint8_t section = 0xF5);

  const std::string& bytes() const { return bytes_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const char* name() const { return name_; }
  // Empty when the text has exactly the declared size; else what is wrong.
  const std::string& problem() const { return problem_; }

  // Every picture of the program that has been constructed.
  static std::vector<const Picture*>& all();

 private:
  const char* name_;
  int width_, height_;
  std::string bytes_;
  std::string problem_;
};

// Opens the window (left, top, right, bottom) and writes the picture at its
// top-left corner. The window must be as wide as the picture and at least
// one row taller, so the last character never scrolls it.
void draw_picture(Console& con, int left, int top, int right, int bottom, const Picture& pic);
