// Rectangles and text drawn by the CPU into a buffer of 0x00RRGGBB pixels,
// for the popups of the X11 build, which have no GL context. Text uses the
// same glyph atlas as the editor (src/text), grey-scale: three atlas
// texels averaged per pixel. No X11 here, so it is tested without a display.
//
// Threading: an object belongs to one thread at a time. The glyph atlas stays
// behind a pointer: Xlib's own `Font` type clashes with the atlas's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QarnNUT::x11 {

class SoftFont {
public:
    SoftFont();
    ~SoftFont();
    SoftFont(const SoftFont&) = delete;
    SoftFont& operator=(const SoftFont&) = delete;

    // The module's TrueType resource `resourceName` at `pointSize` and
    // 96 dpi; false (and no text drawn) when it is missing or broken.
    bool load(const char* resourceName, float pointSize);
    bool loaded() const;

    // Pixels above and below the baseline of the tallest glyphs.
    float ascent() const { return ascent_; }
    float descent() const { return descent_; }
    float lineHeight() const;
    float underlineOffset() const;
    float underlineThickness() const;
    // Advance of one byte (bytes outside 32..126 advance nothing).
    float advance(char c) const;
    float measure(const char* text, std::size_t length) const;
    float measure(const std::string& text) const { return measure(text.data(), text.size()); }

private:
    friend struct Canvas;
    struct Atlas;
    std::unique_ptr<Atlas> atlas_;
    float ascent_ = 0, descent_ = 0;
};

struct Canvas {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom

    Canvas(int w, int h, std::uint32_t colour);
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    // Clipped to the canvas.
    void fill(int x, int y, int w, int h, std::uint32_t colour);
    // Draws `length` bytes with the baseline at y; returns the advance.
    float text(const SoftFont& font, const char* text, std::size_t length, float x, float y, std::uint32_t colour);
};

// `text` with every UTF-8 sequence outside ASCII as '?': the atlas holds
// only the printable ASCII characters.
std::string asciiOnly(const char* text);

}  // namespace QarnNUT::x11
