// Decoded bitmaps: PNG data (module resources of type "PNG") to 32-bit
// 0xAARRGGBB pixels, rows top to bottom.
//
// Threading: any thread; an Image is immutable once built.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>

#include "render/nocopy.h"

namespace QarnNUT {

class Image : public NoCopy {
public:
    class Exception : public std::exception {
    public:
        const char* what() const noexcept override { return "QarnNUT::Image::Exception"; }
    };

    // Largest image accepted, in pixels: far above any bitmap the editor uses,
    // low enough that a damaged header cannot make us allocate gigabytes.
    static constexpr std::uint64_t kMaxPixels = 1u << 24;

    // Decodes a PNG file (every standard colour type, depth and interlace).
    // The bytes are treated as untrusted: on any fault throws Exception and
    // leaves nothing allocated.
    Image(const std::uint8_t* data, std::uint32_t size);
    virtual ~Image();

    std::uint32_t width() const { return imageWidth_; }
    std::uint32_t height() const { return imageHeight_; }
    // width x height pixels 0xAARRGGBB, rows top to bottom, no padding.
    const std::uint32_t* pixels() const { return pixels_.get(); }

private:
    std::uint32_t imageWidth_ = 0;
    std::uint32_t imageHeight_ = 0;
    std::unique_ptr<std::uint32_t[]> pixels_;
};

// The module's resource `resourceName` of type "PNG", decoded; null when the
// name is null or there is no such resource. Damaged data throws
// Image::Exception. Any thread.
std::unique_ptr<Image> loadImage(const char* resourceName);

}  // namespace QarnNUT
