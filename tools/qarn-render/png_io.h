// PNG files of display pictures: 0xAARRGGBB pixels written as 8-bit RGB
// (the alpha byte is not shown on screen either) and read back as
// 0x00RRGGBB. Native builds only (libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qarnpng {

// Returns false and fills `error` when the file cannot be written.
bool write(const std::string& path, const std::uint32_t* pixels, int width, int height, std::string& error);
// Returns false and fills `error` for a missing or broken file.
bool read(const std::string& path, std::vector<std::uint32_t>& pixels, int& width, int& height, std::string& error);

}  // namespace qarnpng
