// Text from the glyph atlas of the embedded Vera face, drawn through a
// recording context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/fake/fake_services.h"
#include "recording_context.h"
#include "text/font.h"

namespace {

using testing_render::RecordingDevice;

// Gives an empty vector if the file cannot be opened; SetUp then fails the test.
std::vector<unsigned char> veraBytes() {
    std::ifstream in(QARN_VERA_TTF_PATH, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Vera's bytes are registered as resource "Vera" of type "TTF" in the fake services. The fake is
// installed for the fixture's lifetime, and text settings are reset before and after each test so
// that smoothing choices do not carry over. scoped is declared after fake because it takes a
// reference to it.
class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.resources[{"Vera", "TTF"}] = veraBytes();
        // The extra parentheses stop the macro from splitting its argument at the comma inside the
        // braces.
        ASSERT_FALSE((fake.resources[{"Vera", "TTF"}].empty()));
        setTextSettings({});
    }
    void TearDown() override { setTextSettings({}); }
    std::unique_ptr<Font> load(float points) { return loadFont(*device, "Vera", points); }

    platform::FakeServices fake;
    platform::ScopedFakeServices scoped{fake};
    std::unique_ptr<RecordingDevice> device = std::make_unique<RecordingDevice>();
};

// The DLL's FreeType is built from source; the Windows tests check it against
// the same release.
TEST(FreeTypeRelease, NativeLibraryIsTheReleaseTheDllIsBuiltFrom) {
    // Compares the loaded FreeType's version with the one the build names.
    EXPECT_EQ(freeTypeVersion(), QARN_FREETYPE_VERSION);
}

TEST_F(TextTest, CellAndAtlasSizesOfVeraAt96Dpi) {
    // Vera: 2048 units per em, bounding box 3011 x 2384 units. 8 pt at 96 dpi
    // is 512 horizontal pixels per em (16 x 32) and 11 vertical ones; 10 pt
    // 640 and 13.
    const struct {
        float points;
        std::uint32_t cellW, cellH, perRow, atlasW, atlasH;
    } cases[] = {
        {8, 3011 * 512 / (2048 * 16) + 8, 2384 * 11 / 2048 + 4, 4, 4 * 55, 16 * 24 + 2},   // W = 256
        {10, 3011 * 640 / (2048 * 16) + 8, 2384 * 13 / 2048 + 4, 7, 7 * 66, 19 * 14 + 2},  // W = 512
    };
    for (const auto& c : cases) {
        std::unique_ptr<Font> font = load(c.points);
        ASSERT_NE(font, nullptr) << c.points;
        EXPECT_EQ(font->cellWidth, c.cellW) << c.points;
        EXPECT_EQ(font->cellHeight, c.cellH) << c.points;
        EXPECT_EQ(font->glyphsPerRow, c.perRow) << c.points;
        EXPECT_EQ(font->atlasWidth, c.atlasW) << c.points;
        EXPECT_EQ(font->atlasHeight, c.atlasH) << c.points;
        auto* tex = static_cast<testing_render::RecordingTexture*>(font->texture);
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->width, c.atlasW);
        EXPECT_EQ(tex->height, c.atlasH);
        // Every texel was uploaded, grey with equal alpha, and some glyph ink exists.
        bool ink = false;
        for (std::uint32_t t : tex->texels) {
            // A valid texel repeats its low byte in all four bytes, for example 0x7F7F7F7F.
            ASSERT_EQ(t, (t & 0xFF) * 0x01010101u);
            ink |= t != 0;
        }
        EXPECT_TRUE(ink);
        // Line metrics: 2384 units of line spacing at the size's vertical scale.
        EXPECT_NEAR(font->lineHeight, 1 + 2384.0 * c.points * 96 / 72 / 2048, 0.05) << c.points;
        EXPECT_GE(font->underlineThickness, 1.0f);
    }
    // Each font's unique_ptr is released at the end of its iteration, and its atlas texture goes
    // with it.
    EXPECT_EQ(device->liveTextures, 0);  // fonts gone, their textures with them
}

TEST_F(TextTest, GlyphCellsSitInTheirGridAndNoMessagesForVera) {
    std::unique_ptr<Font> font = load(8);
    ASSERT_NE(font, nullptr);
    const Glyph& a = font->glyphs['A' - 32];
    const std::uint32_t g = 'A' - 32;
    // 'A' is code 33. At 8 pt there are 4 cells per row, so it sits in column 1, row 8: atlasX is
    // 55 + 1 = 56 and atlasY is 16 * 8 + 1 = 129.
    EXPECT_EQ(a.atlasX, font->cellWidth * (g % font->glyphsPerRow) + 1.0f);
    EXPECT_EQ(a.atlasY, font->cellHeight * (g / font->glyphsPerRow) + 1.0f);
    EXPECT_GT(a.advanceX, 15.0f);  // about 7 pixels, three texels each
    // Loading Vera must write no "over BB" message to the debug log.
    EXPECT_EQ(fake.debugLog.find("over BB"), std::string::npos) << fake.debugLog;
}

TEST_F(TextTest, MissingResourceOrBadDataGivesNullFont) {
    EXPECT_EQ(loadFont(*device, "NoSuchFont", 8), nullptr);
    EXPECT_EQ(loadFont(*device, nullptr, 8), nullptr);
    // Six bytes are too short to parse as a font.
    fake.resources[{"Broken", "TTF"}] = {0, 1, 0, 0, 0, 5};
    EXPECT_EQ(loadFont(*device, "Broken", 8), nullptr);
    device->failTextures = true;  // an exception of any other type
    EXPECT_EQ(loadFont(*device, "Vera", 8), nullptr);
    device->failTextures = false;
    // None of the failed loads left a texture alive.
    EXPECT_EQ(device->liveTextures, 0);
    // With a null font, both drawing and measuring return 0 and nothing is drawn.
    EXPECT_EQ(drawText(nullptr, *device, "abc", 0xFFFFFFFFu, 0, 0, 0xFFFFFF), 0.0f);
    EXPECT_EQ(measureText(nullptr, "abc", 3), 0.0f);
    EXPECT_TRUE(device->calls.empty());
}

TEST_F(TextTest, PlainTextQuadsWidthsAndLineFeeds) {
    std::unique_ptr<Font> font = load(10);
    ASSERT_NE(font, nullptr);
    const Glyph& H = font->glyphs['H' - 32];
    const Glyph& i = font->glyphs['i' - 32];
    // Advances are stored in atlas texels, three per pixel horizontally, so a third of one is a
    // width in pixels.
    const float wH = H.advanceX / 3, wi = i.advanceX / 3;

    // 0xFFFFFFFFu as the length lets the string run to its zero byte; the second measureText below
    // passes the exact length 4 instead.
    float width = drawText(font.get(), *device, "Hi\nH", 0xFFFFFFFFu, 10.0f, 20.0f, 0x00112233u);
    EXPECT_FLOAT_EQ(width, wH);                                               // the last line
    EXPECT_FLOAT_EQ(measureText(font.get(), "Hi\nH", 0xFFFFFFFFu), wH + wi);  // the widest
    EXPECT_FLOAT_EQ(measureText(font.get(), "H\nHi", 4), wH + wi);

    ASSERT_EQ(device->calls.size(), 1u);  // one drawQuads for the string
    const auto& call = device->calls[0];
    EXPECT_EQ(call.blendMode, Pallox::kBlendPremultiplied);
    EXPECT_EQ(call.combineMode, Pallox::kCombineModulate);
    EXPECT_EQ(call.tex0, font->texture);
    ASSERT_EQ(call.quads.size(), 3u);
    const Pallox::Quad& q0 = call.quads[0];
    // The alpha is forced to 0xFF whatever the given colour's top byte holds.
    EXPECT_EQ(q0.colour, 0xFF112233u);
    EXPECT_FLOAT_EQ(q0.x0, 10.0f + H.leftBearing / 3 - 1);
    EXPECT_FLOAT_EQ(q0.x1, q0.x0 + H.boxWidth / 3);
    // The top edge is floored to a whole pixel, while the left edge keeps its fractional position.
    EXPECT_FLOAT_EQ(q0.y0, std::floor(20.0f - H.topBearing - 1));
    EXPECT_FLOAT_EQ(q0.y1, q0.y0 + H.boxHeight);
    // The texture rectangle starts one texel into the glyph and spans boxWidth texels, while on
    // screen the glyph is only boxWidth / 3 pixels wide.
    EXPECT_FLOAT_EQ(q0.tx0, H.atlasX + 1);
    EXPECT_FLOAT_EQ(q0.ty0, H.atlasY);
    EXPECT_FLOAT_EQ(q0.tx1, H.atlasX + 1 + H.boxWidth);
    EXPECT_FLOAT_EQ(q0.ty1, H.atlasY + H.boxHeight);
    EXPECT_EQ(q0.cosA, 1.0f);
    EXPECT_EQ(q0.sinA, 0.0f);
    // 'i' follows at H's advance; the second line's H starts again at x, one line lower.
    EXPECT_FLOAT_EQ(call.quads[1].x0, 10.0f + wH + i.leftBearing / 3 - 1);
    EXPECT_FLOAT_EQ(call.quads[2].x0, q0.x0);
    // The line feed returns the pen to x and moves the baseline down by lineHeight.
    EXPECT_FLOAT_EQ(call.quads[2].y0, std::floor(20.0f + font->lineHeight - H.topBearing - 1));
    // The shader was popped after the call.
    EXPECT_EQ(device->current, nullptr);
}

// A long text goes out in several batches under the one shader, every
// glyph once, in order.
TEST_F(TextTest, LongTextsKeepEveryGlyphInOrder) {
    std::unique_ptr<Font> font = load(10);
    ASSERT_NE(font, nullptr);
    // 250 glyphs are more than one batch holds.
    const std::string text(250, 'H');
    drawText(font.get(), *device, text.c_str(), 0xFFFFFFFFu, 0.0f, 20.0f, 0x00FFFFFFu);
    ASSERT_GT(device->calls.size(), 1u);
    std::vector<float> lefts;
    for (const auto& call : device->calls) {
        EXPECT_EQ(call.tex0, font->texture);
        for (const Pallox::Quad& q : call.quads) lefts.push_back(q.x0);
    }
    ASSERT_EQ(lefts.size(), text.size());
    const float advance = font->glyphs['H' - 32].advanceX / 3;
    // Each left edge lies exactly one advance past the previous one, so no glyph was dropped,
    // doubled or reordered across batches.
    for (std::size_t k = 1; k < lefts.size(); ++k) ASSERT_NEAR(lefts[k] - lefts[k - 1], advance, 1e-3) << k;
    EXPECT_EQ(device->current, nullptr);
}

TEST_F(TextTest, SkippedCodesDrawNothingAndDoNotAdvance) {
    std::unique_ptr<Font> font = load(8);
    ASSERT_NE(font, nullptr);
    // Only A and B are drawable here; bytes 0x80, 0xFF and 0xE9, DEL, tab and CR are all skipped,
    // and the explicit length of 8 covers them all.
    const std::string withHigh = "A\x80\xFF\x7F\t\rB\xE9";
    const float plain = measureText(font.get(), "AB", 2);
    EXPECT_FLOAT_EQ(
        drawText(font.get(), *device, withHigh.c_str(), static_cast<std::uint32_t>(withHigh.size()), 0, 10, 0xFFFFFF),
        plain);
    ASSERT_EQ(device->calls.size(), 1u);
    EXPECT_EQ(device->calls[0].quads.size(), 2u);
    // An explicit length stops before the zero byte would.
    EXPECT_FLOAT_EQ(measureText(font.get(), "ABAB", 2), plain);
    // Only skipped codes: no quads, no draw call.
    device->calls.clear();
    EXPECT_EQ(drawText(font.get(), *device, "\x81\x82", 0xFFFFFFFFu, 0, 0, 0), 0.0f);
    EXPECT_TRUE(device->calls.empty());
}

TEST_F(TextTest, SubpixelQuadsPerChannel) {
    const struct {
        bool rgb;
        float d;
    } orders[] = {{true, 0.25f}, {false, -0.25f}};
    for (const auto& o : orders) {
        // The first value turns system smoothing on, and the second chooses RGB subpixel order.
        fake.smoothing = {true, o.rgb};
        std::unique_ptr<Font> font = load(8);
        ASSERT_NE(font, nullptr);
        ASSERT_TRUE(textSettings().subpixelText);
        EXPECT_EQ(textSettings().subpixelRgb, o.rgb);
        device->calls.clear();
        drawText(font.get(), *device, "W", 1, 5, 15, 0x80A0B0C0u);
        ASSERT_EQ(device->calls.size(), 1u);
        const auto& call = device->calls[0];
        EXPECT_EQ(call.blendMode, Pallox::kBlendChannel);
        EXPECT_EQ(call.combineMode, Pallox::kCombineColourAlpha);
        ASSERT_EQ(call.quads.size(), 3u);
        // Each channel gets its own quad: the source channel value goes into the alpha and the
        // mask is full in that channel only, for example red 0xA0 becomes 0xA0FF0000. The source
        // colour's top byte does not appear.
        EXPECT_EQ(call.quads[0].colour, 0xA0FF0000u);
        EXPECT_EQ(call.quads[1].colour, 0xB000FF00u);
        EXPECT_EQ(call.quads[2].colour, 0xC00000FFu);
        const float x0 = call.quads[1].x0;
        EXPECT_FLOAT_EQ(call.quads[0].x0, x0 + o.d);
        EXPECT_FLOAT_EQ(call.quads[2].x0, x0 - o.d);
        EXPECT_FLOAT_EQ(call.quads[0].x1 - call.quads[0].x0, call.quads[1].x1 - call.quads[1].x0);
        EXPECT_EQ(call.quads[0].y0, call.quads[1].y0);
    }
}

TEST_F(TextTest, ShiftControlAltAtBuildGivesGreyScale) {
    fake.smoothing = {true, true};
    // With modifiers held while the font is built, grey-scale is chosen even though subpixel
    // smoothing is on, giving one quad per glyph.
    fake.modifiersHeld = true;
    std::unique_ptr<Font> font = load(8);
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(textSettings().subpixelText);
    drawText(font.get(), *device, "W", 1, 5, 15, 0xFFFFFF);
    ASSERT_EQ(device->calls.size(), 1u);
    EXPECT_EQ(device->calls[0].quads.size(), 1u);
    // Grey-scale smoothing in the system: grey-scale text too.
    fake.modifiersHeld = false;
    fake.smoothing = {false, true};
    // Loading again reads the system setting afresh.
    font = load(8);
    EXPECT_FALSE(textSettings().subpixelText);
}

TEST_F(TextTest, UnderlineIsAnUntexturedBarUnderTheLastLine) {
    std::unique_ptr<Font> font = load(10);
    ASSERT_NE(font, nullptr);
    // The final true asks for an underline.
    const float width = drawText(font.get(), *device, "Hello", 0xFFFFFFFFu, 3, 30, 0x00445566u, true);
    // The first call draws the glyphs and the second draws the bar.
    ASSERT_EQ(device->calls.size(), 2u);
    const auto& bar = device->calls[1];
    EXPECT_EQ(bar.blendMode, Pallox::kBlendPremultiplied);
    EXPECT_EQ(bar.combineMode, Pallox::kCombineColour);
    ASSERT_EQ(bar.quads.size(), 1u);
    // The bar runs from the pen x across the width drawText returned, and it starts
    // underlineOffset below the baseline.
    EXPECT_FLOAT_EQ(bar.quads[0].x0, 3);
    EXPECT_FLOAT_EQ(bar.quads[0].x1, 3 + width);
    EXPECT_FLOAT_EQ(bar.quads[0].y0, 30 + font->underlineOffset);
    EXPECT_FLOAT_EQ(bar.quads[0].y1 - bar.quads[0].y0, font->underlineThickness);
    // As with the glyphs, the bar's alpha is forced to 0xFF.
    EXPECT_EQ(bar.quads[0].colour, 0xFF445566u);
    EXPECT_GT(font->underlineOffset, 0.0f);  // below the baseline
}

}  // namespace
