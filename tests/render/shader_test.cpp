// Render-state nesting, the quad helpers and image textures, through the
// recording context.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "recording_context.h"
#include "render/image.h"
#include "render/pallox.h"

namespace {

using testing_render::RecordingDevice;
using testing_render::RecordingTexture;

// Each Shader is expected to install itself as current and record the one it displaced in
// previous; leaving its scope must put that one back.
TEST(Shader, NestingRestoresEachOuterState) {
    RecordingDevice ctx;
    Pallox::Quad q;
    Pallox::setQuad(q, 0, 0, 1, 1, 0, 0, 0);
    {
        Pallox::Shader outer(ctx, Pallox::kBlendAlpha, Pallox::kCombineColour);
        EXPECT_EQ(outer.previous, nullptr);
        {
            Pallox::Shader inner(ctx, Pallox::kBlendAdditive, Pallox::kCombineModulate);
            EXPECT_EQ(inner.previous, &outer);
            Pallox::drawQuad(ctx, q);
        }
        // The inner shader's scope has ended, so the outer one is current again.
        EXPECT_EQ(ctx.current, &outer);
        Pallox::drawQuad(ctx, q);
    }
    EXPECT_EQ(ctx.current, nullptr);
    ASSERT_EQ(ctx.calls.size(), 2u);
    EXPECT_EQ(ctx.calls[0].blendMode, Pallox::kBlendAdditive);
    EXPECT_EQ(ctx.calls[1].blendMode, Pallox::kBlendAlpha);
    EXPECT_EQ(ctx.calls[1].combineMode, Pallox::kCombineColour);
}

TEST(Quad, SetQuadReadsOneTexelPerPixelOnBothUnits) {
    Pallox::Quad q;
    // The arguments are x, y, width, height, texture x, texture y and colour. The screen rectangle
    // runs from 10,20 to 40,60, and both texture units cover the same 30 x 40 span starting at
    // 422,50, with no rotation.
    Pallox::setQuad(q, 10, 20, 30, 40, 422, 50, 0x80FFEEDD);
    const float expected[] = {10, 20, 40, 60, 422, 50, 452, 90, 422, 50, 452, 90, 1, 0, 0, 0};
    const float got[] = {q.x0,  q.y0,  q.x1,  q.y1,  q.tx0,  q.ty0,  q.tx1, q.ty1,
                         q.sx0, q.sy0, q.sx1, q.sy1, q.cosA, q.sinA, q.cx,  q.cy};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], expected[i]) << i;
    EXPECT_EQ(q.colour, 0x80FFEEDDu);
    // The record layout is part of the interface: 16 floats and the colour.
    EXPECT_EQ(sizeof(Pallox::Quad), 17 * 4u);
}

TEST(ImageTexture, HoldsTheImagePixels) {
    // A 3 x 2 RGBA image.
    const std::vector<std::uint8_t> raw = {0, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                           0, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    std::vector<std::uint8_t> z(compressBound(raw.size()));
    uLongf zn = z.size();
    compress(z.data(), &zn, raw.data(), raw.size());
    z.resize(zn);
    auto chunk = [](std::vector<std::uint8_t>& f, const char* kind, const std::vector<std::uint8_t>& body) {
        const std::uint32_t n = static_cast<std::uint32_t>(body.size());
        // PNG chunk lengths are big-endian.
        f.insert(f.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        f.insert(f.end(), kind, kind + 4);
        f.insert(f.end(), body.begin(), body.end());
        f.insert(f.end(), 4, 0);  // CRC: not checked
    };
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Width 3 and height 2 as big-endian words, then bit depth 8, colour type 6 (RGBA), and
    // compression, filter and interlace all 0.
    chunk(file, "IHDR", {0, 0, 0, 3, 0, 0, 0, 2, 8, 6, 0, 0, 0});
    chunk(file, "IDAT", z);
    chunk(file, "IEND", {});
    QarnNUT::Image image(file.data(), static_cast<std::uint32_t>(file.size()));

    RecordingDevice device;
    Pallox::StaticTexture* t = Pallox::createTextureFromImage(image, device);
    auto* rt = static_cast<RecordingTexture*>(t);
    EXPECT_EQ(rt->width, 3u);
    EXPECT_EQ(rt->height, 2u);
    // The first pixel's bytes R 1, G 2, B 3, A 4 read back as 0x04010203: alpha in the top byte,
    // then red, green and blue. Texel 5, the last pixel, is 21, 22, 23, 24, which gives
    // 0x18151617.
    EXPECT_EQ(rt->texels[0], 0x04010203u);
    EXPECT_EQ(rt->texels[5], 0x18151617u);
    t->destroy();
    // destroy brought the device's count back to zero.
    EXPECT_EQ(device.liveTextures, 0);
}

}  // namespace
