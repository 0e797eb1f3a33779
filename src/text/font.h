// Text from a glyph atlas: the 95 printable ASCII characters of one TrueType
// face at one size, rendered once by FreeType at three times the horizontal
// resolution, so that text can be drawn in grey-scale or with sub-pixel
// (LCD) positioning.
//
// Threading: GUI thread, inside a paint of the device that owns the atlas.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/pallox.h"

// One glyph of the atlas. Horizontal quantities in atlas texels (three per
// pixel), vertical ones in pixels.
struct Glyph {
    float atlasX, atlasY;  // top-left of the glyph's cell plus one
    float boxWidth;        // bitmap width + 6 (the filter's spread)
    float boxHeight;       // bitmap rows + 2
    float advanceX;        // texels
    float advanceY;        // pixels
    float leftBearing;     // texels
    float topBearing;      // pixels
};

// The glyph atlas of one face at one size. Owns its texture, which belongs
// to `device`: destroy the font before the device.
class Font : public Pallox::NonCopyable {
public:
    static constexpr int kFirst = 32, kCount = 95;  // codes 32..126

    Font() = default;
    ~Font();

    Glyph glyphs[kCount] = {};
    std::uint32_t glyphsPerRow = 0;
    float lineHeight = 0;
    float underlineOffset = 0;
    float underlineThickness = 1;
    Pallox::Device* device = nullptr;
    Pallox::StaticTexture* texture = nullptr;

    // Sizes of one cell and of the atlas, in texels.
    std::uint32_t cellWidth = 0, cellHeight = 0;
    std::uint32_t atlasWidth = 0, atlasHeight = 0;
};

// The atlas pixels (0xAARRGGBB, grey with equal alpha) and the font's
// metrics, without a texture. Throws Pallox::Exception on FreeType failures.
// Any thread.
std::vector<std::uint32_t> renderGlyphAtlas(Font& out, const void* data, std::uint32_t size, float pointSize,
                                            float dpi);

// Builds `out` from TrueType data: the atlas as a texture of `device`, and
// the process-wide text settings (see textSettings). Throws
// Pallox::Exception; `out` then holds no texture.
void buildFont(Font* out, Pallox::Device* device, const void* data, std::uint32_t size, float pointSize, float dpi);

// A font from the module's resource `resourceName` of type "TTF" at 96 dpi,
// on the context's device; null when there is no such resource or building
// fails.
std::unique_ptr<Font> loadFont(Pallox::Context& ctx, const char* resourceName, float pointSize);

// Draws `text` (`length` bytes, or up to its zero byte for 0xFFFFFFFF) with
// its first baseline at y, starting at x. Line feeds start a new line; other
// control codes and bytes from 127 up draw nothing. Returns the width of the
// last line in pixels; a null font draws nothing and returns 0.
float drawText(const Font* font, Pallox::Context& ctx, const char* text, std::uint32_t length, float x, float y,
               std::uint32_t colour, bool underline = false);

// The widest line of `text` in pixels; 0 for a null font.
float measureText(const Font* font, const char* text, std::uint32_t length);

// Process-wide, written by every buildFont (the last build wins): whether
// text is drawn with sub-pixel positioning, and the panel's sub-pixel order.
struct TextSettings {
    bool subpixelText = false;
    bool subpixelRgb = true;
};
TextSettings textSettings();
void setTextSettings(const TextSettings& settings);

// The release of the FreeType this module renders with, as the library
// reports it ("2.12.1"); empty when FreeType cannot start. Any thread.
std::string freeTypeVersion();
