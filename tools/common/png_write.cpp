/*
 * Builds a whole PNG file in memory from an array of 0x..RRGGBB pixels and only then writes it to
 * disk. Each row becomes a zero filter byte followed by R, G and B bytes, and the whole image is
 * deflated into a single IDAT chunk. chunk() frames IHDR, IDAT and IEND, so a bad size or a failed
 * compression leaves no file behind.
 */
#include "png_write.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace pngwrite {

namespace {
// PNG integers are big-endian: the shift runs 24, 16, 8, 0, so 0x00000102 is written as 00 00 01
// 02.
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

void chunk(std::vector<unsigned char>& out, const char* kind, const std::vector<unsigned char>& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    // The CRC covers the four type bytes and the body but not the length, so start is taken after
    // the length has been written.
    const std::size_t start = out.size();
    out.insert(out.end(), kind, kind + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<std::uint32_t>(crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start))));
}
}  // namespace

bool writeRgb(const std::string& path, const std::uint32_t* pixels, int width, int height, std::string& error) {
    // Rejects zero or negative sizes, and the 16384 limit keeps the raw buffer to at most 16384 *
    // 49153 bytes.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        error = "bad picture size";
        return false;
    }
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    std::vector<unsigned char> raw;
    // Each row is one filter byte plus three bytes per pixel, so a row 2 pixels wide takes 7
    // bytes.
    raw.reserve(h * (1 + 3 * w));
    for (std::size_t y = 0; y < h; ++y) {
        raw.push_back(0);  // no filter
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t p = pixels[y * w + x];
            raw.push_back(static_cast<unsigned char>(p >> 16));
            raw.push_back(static_cast<unsigned char>(p >> 8));
            raw.push_back(static_cast<unsigned char>(p));
        }
    }
    // compressBound gives the worst-case deflate size; compress2 at level 6 lowers size to the
    // bytes actually used, and resize trims the rest.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(size);
    if (compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
        error = "cannot compress the picture";
        return false;
    }
    packed.resize(size);
    std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", packed);
    chunk(file, "IEND", {});
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose runs even after a short write, and a failure to flush on close also counts as a write
    // error.
    if (std::fclose(f) != 0 || !ok) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace pngwrite
