/*
 * Converts between packed 0xAARRGGBB pixel buffers and 8-bit RGB PNG files through libpng's
 * simplified png_image API. write drops each pixel's top byte into a temporary RGB buffer and
 * encodes it. read checks the file's size, has libpng decode it as RGB, then repacks 0x00RRGGBB
 * pixels. Both return false with a message in error on failure.
 */
#include "png_io.h"

#include <png.h>

#include <cstring>

namespace qarnpng {

bool write(const std::string& path, const std::uint32_t* pixels, int width, int height, std::string& error) {
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        error = "bad picture size";
        return false;
    }
    // Three bytes per pixel, top byte dropped: 0x80123456 becomes 0x12, 0x34, 0x56.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height); i < n; ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    png_image image;
    // The simplified API needs a zeroed struct with only version set before use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        error = std::string("cannot write ") + path + ": " + image.message;
        return false;
    }
    return true;
}

bool read(const std::string& path, std::vector<std::uint32_t>& pixels, int& width, int& height, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = std::string("cannot read ") + path + ": " + image.message;
        return false;
    }
    // Checked before allocating, so a hostile header cannot force a huge buffer.
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        png_image_free(&image);
        error = "unexpected picture size in " + path;
        return false;
    }
    // Set after the header is read so libpng converts any stored format to plain RGB.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        error = std::string("cannot decode ") + path + ": " + image.message;
        return false;
    }
    // The outputs are written only after decoding succeeds.
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint32_t{rgb[3 * i]} << 16 | std::uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
    return true;
}

}  // namespace qarnpng
