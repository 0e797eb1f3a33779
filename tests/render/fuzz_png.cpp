// libFuzzer target: the PNG decoder must reject or decode any bytes without
// reading outside them, leaking or allocating without bound.
#include <cstddef>
#include <cstdint>

#include "render/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    try {
        QarnNUT::Image image(data, static_cast<std::uint32_t>(size));
        volatile std::uint32_t sink = image.pixels()[std::size_t(image.width()) * image.height() - 1];
        (void)sink;
    } catch (const QarnNUT::Image::Exception&) {
    }
    return 0;
}
