#include "toolkit/x11/soft_draw.h"

#include <algorithm>
#include <cmath>

#include "platform/platform.h"
#include "text/font.h"

namespace QarnNUT::x11 {

struct SoftFont::Atlas {
    Font font;
    std::vector<std::uint32_t> pixels;
    // Coverage 0..255 of texel (x, y).
    unsigned texel(long x, long y) const {
        if (x < 0 || y < 0 || x >= long(font.atlasWidth) || y >= long(font.atlasHeight))
            return 0;
        return pixels[std::size_t(y) * font.atlasWidth + std::size_t(x)] >> 24;
    }
};

SoftFont::SoftFont() : atlas_(std::make_unique<Atlas>()) {}
SoftFont::~SoftFont() = default;
bool SoftFont::loaded() const {
    return !atlas_->pixels.empty();
}
float SoftFont::lineHeight() const {
    return atlas_->font.lineHeight;
}
float SoftFont::underlineOffset() const {
    return atlas_->font.underlineOffset;
}
float SoftFont::underlineThickness() const {
    return atlas_->font.underlineThickness;
}

bool SoftFont::load(const char* resourceName, float pointSize) {
    atlas_->pixels.clear();
    const platform::Resource r = platform::services().findResource(resourceName, "TTF");
    if (!r || r.size > 0xFFFFFFFFu)
        return false;
    try {
        atlas_->pixels = renderGlyphAtlas(atlas_->font, r.data, static_cast<std::uint32_t>(r.size), pointSize, 96.0f);
    } catch (...) {
        atlas_->pixels.clear();  // FreeType refused the face or memory ran out: no text
        return false;
    }
    ascent_ = descent_ = 0;
    for (const Glyph& g : atlas_->font.glyphs) {
        if (g.boxHeight <= 2)
            continue;
        ascent_ = std::max(ascent_, g.topBearing);
        descent_ = std::max(descent_, g.boxHeight - 2 - g.topBearing);
    }
    return true;
}

float SoftFont::advance(char c) const {
    const unsigned u = static_cast<unsigned char>(c);
    if (!loaded() || u < 32 || u >= 127)
        return 0;
    return atlas_->font.glyphs[u - Font::kFirst].advanceX / 3.0f;
}

float SoftFont::measure(const char* text, std::size_t length) const {
    float w = 0;
    for (std::size_t i = 0; i < length; ++i) w += advance(text[i]);
    return w;
}

Canvas::Canvas(int w, int h, std::uint32_t colour)
    : width(std::max(w, 0)), height(std::max(h, 0)), pixels(std::size_t(width) * std::size_t(height), colour) {}

void Canvas::fill(int x, int y, int w, int h, std::uint32_t colour) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
    for (int r = y0; r < y1; ++r)
        std::fill_n(pixels.begin() + std::ptrdiff_t(r) * width + x0, std::max(x1 - x0, 0), colour);
}

namespace {

std::uint32_t blend(std::uint32_t dst, std::uint32_t src, unsigned a) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = int((dst >> shift) & 0xFF), s = int((src >> shift) & 0xFF);
        out |= std::uint32_t(d + (s - d) * int(a) / 255) << shift;
    }
    return out;
}

}  // namespace

float Canvas::text(const SoftFont& font, const char* text, std::size_t length, float x, float y, std::uint32_t colour) {
    if (!font.loaded())
        return 0;
    float pen = x;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c >= 127)
            continue;
        const Glyph& g = font.atlas_->font.glyphs[c - Font::kFirst];
        // The same placement as drawText's quad; its fractional start picks
        // which three texels make up each pixel.
        const float left = pen + g.leftBearing / 3.0f - 1.0f;
        const int px = int(std::floor(left));
        const int shift = int(std::lround((left - float(px)) * 3.0f));
        const int top = int(std::floor(y - g.topBearing - 1.0f));
        const long tx0 = long(g.atlasX) + 1, ty0 = long(g.atlasY);
        const int columns = int(g.boxWidth / 3.0f) + 2, rows = int(g.boxHeight);
        for (int r = 0; r < rows; ++r) {
            const int yy = top + r;
            if (yy < 0 || yy >= height)
                continue;
            for (int col = 0; col < columns; ++col) {
                const int xx = px + col;
                if (xx < 0 || xx >= width)
                    continue;
                unsigned sum = 0;
                for (int k = 0; k < 3; ++k) {
                    const long t = 3L * col - shift + k;
                    if (t >= 0 && t < long(g.boxWidth))
                        sum += font.atlas_->texel(tx0 + t, ty0 + r);
                }
                if (sum) {
                    std::uint32_t& p = pixels[std::size_t(yy) * std::size_t(width) + std::size_t(xx)];
                    p = blend(p, colour, sum / 3);
                }
            }
        }
        pen += g.advanceX / 3.0f;
    }
    return pen - x;
}

std::string asciiOnly(const char* text) {
    std::string out;
    for (const char* p = text; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80)
            out += *p;
        else if (c >= 0xC0)
            out += '?';  // a sequence's lead byte; its continuation bytes vanish
    }
    return out;
}

}  // namespace QarnNUT::x11
