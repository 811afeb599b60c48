// The page's own files (web/ in the source tree), built into the program so
// that no request ever names a file on disk.
#pragma once
#include <string_view>
#include <vector>

namespace tool {

struct PageAsset {
  const char* path;  // "/" for index.html, else "/NAME"
  const char* content_type;
  std::string_view bytes;
};

const std::vector<PageAsset>& page_assets();

}  // namespace tool
