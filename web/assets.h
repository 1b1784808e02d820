// The page's files, embedded into the program when it is built (from
// web/assets/ by web/embed.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace vlk::web {

struct Asset {
  const char* path;  // relative to web/assets, e.g. "app.js", "vendor/uPlot.min.css"
  const unsigned char* data;
  std::size_t size;
  const char* type;  // Content-Type
};

// The embedded file at `path`, or null.
const Asset* FindAsset(std::string_view path);

}  // namespace vlk::web
