// A small PNG writer (8-bit RGB, zlib-compressed) for the tools of both
// builds: Debian has no MinGW libpng, but has MinGW zlib.
#pragma once

#include <cstdint>
#include <string>

namespace pngwrite {

// Writes 0x..RRGGBB pixels, row 0 at the top; the top byte is ignored. False
// with `error` set when the file cannot be written. Any thread.
bool writeRgb(const std::string& path, const std::uint32_t* pixels, int width, int height, std::string& error);

}  // namespace pngwrite
