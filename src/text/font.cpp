// Glyph atlas built with FreeType, and text drawn from it as quads.
#include "text/font.h"

#include <ft2build.h>

#include "platform/platform.h"
#include FT_FREETYPE_H

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

namespace {

// Process-wide text settings (see font.h).
std::atomic<bool> g_subpixelText{false};
std::atomic<bool> g_subpixelRgb{true};

// Releases FreeType on every path out of the build.
struct FreeTypeSession {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeSession() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

void require(FT_Error e) {
    if (e)
        throw Pallox::Exception();
}

// 16.16-scaled 26.6 value in font units to pixels.
float toPixels(FT_Long fontUnits, FT_Fixed scale) {
    return static_cast<float>(static_cast<double>(fontUnits) * static_cast<double>(scale) / 4194304.0);
}

const char* endOf(const char* text, std::uint32_t length) {
    if (length == 0xFFFFFFFFu)
        return text + std::strlen(text);
    return text + length;
}

}  // namespace

Font::~Font() {
    if (texture)
        texture->destroy();
}

TextSettings textSettings() {
    TextSettings s;
    s.subpixelText = g_subpixelText.load(std::memory_order_relaxed);
    s.subpixelRgb = g_subpixelRgb.load(std::memory_order_relaxed);
    return s;
}

void setTextSettings(const TextSettings& s) {
    g_subpixelText.store(s.subpixelText, std::memory_order_relaxed);
    g_subpixelRgb.store(s.subpixelRgb, std::memory_order_relaxed);
}

std::vector<std::uint32_t> renderGlyphAtlas(Font& out, const void* data, std::uint32_t size, float pointSize,
                                            float dpi) {
    if (!data || size == 0 || !(pointSize > 0 && pointSize < 1000) || !(dpi > 0 && dpi < 10000))
        throw Pallox::Exception();
    FreeTypeSession ft;
    require(FT_Init_FreeType(&ft.library));
    require(FT_New_Memory_Face(ft.library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0, &ft.face));
    const FT_F26Dot6 charSize = static_cast<FT_F26Dot6>(pointSize * 64);
    // Horizontal resolution 48 x, pulled back by the 1/16 transform: the
    // outlines are hinted and rendered on a grid three times finer than
    // pixels horizontally.
    require(FT_Set_Char_Size(ft.face, charSize, charSize, static_cast<FT_UInt>(dpi * 48), static_cast<FT_UInt>(dpi)));
    FT_Matrix matrix{0x1000, 0, 0, 0x10000};
    FT_Set_Transform(ft.face, &matrix, nullptr);

    FT_Face face = ft.face;
    if (!face->size || face->units_per_EM == 0)
        throw Pallox::Exception();
    const FT_Size_Metrics& m = face->size->metrics;
    out.underlineOffset = -toPixels(face->underline_position, m.y_scale);
    out.underlineThickness = toPixels(face->underline_thickness, m.y_scale);
    out.lineHeight = 1.0f + toPixels(face->height, m.y_scale);
    if (out.underlineThickness < 1.0f) {
        out.underlineOffset -= 1.0f - out.underlineThickness;
        out.underlineThickness = 1.0f;
    }

    const long boxW = face->bbox.xMax - face->bbox.xMin, boxH = face->bbox.yMax - face->bbox.yMin;
    const long upem = face->units_per_EM;
    const long cellW = boxW * m.x_ppem / (upem * 16) + 8;
    const long cellH = boxH * m.y_ppem / upem + 4;
    if (cellW <= 0 || cellH <= 0 || cellW > 4096 || cellH > 4096)
        throw Pallox::Exception();

    long width = 64, perRow = 0, height = 0;
    for (;; width *= 2) {
        perRow = (width - 2) / cellW;
        if (perRow >= 1) {
            long rows = (Font::kCount + perRow - 1) / perRow;
            height = cellH * rows + 2;
            if (height <= 2 * width)
                break;
        }
    }
    out.cellWidth = static_cast<std::uint32_t>(cellW);
    out.cellHeight = static_cast<std::uint32_t>(cellH);
    out.glyphsPerRow = static_cast<std::uint32_t>(perRow);
    out.atlasWidth = static_cast<std::uint32_t>(perRow * cellW);
    out.atlasHeight = static_cast<std::uint32_t>(height);
    std::vector<std::uint32_t> atlas(std::size_t(out.atlasWidth) * out.atlasHeight, 0u);

    for (int g = 0; g < Font::kCount; ++g) {
        const int c = g + Font::kFirst;
        const long cellX = cellW * (g % perRow), cellY = cellH * (g / perRow);
        const long x = cellX + 1, y = cellY + 1;
        Glyph& gl = out.glyphs[g];
        gl.atlasX = static_cast<float>(x);
        gl.atlasY = static_cast<float>(y);

        const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
        require(FT_Load_Glyph(face, index, FT_LOAD_FORCE_AUTOHINT));
        require(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL));
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        gl.leftBearing = static_cast<float>(slot->bitmap_left);
        gl.topBearing = static_cast<float>(slot->bitmap_top);
        gl.boxWidth = static_cast<float>(bm.width + 6);
        gl.boxHeight = static_cast<float>(bm.rows + 2);
        gl.advanceX = static_cast<float>(slot->advance.x) / 64.0f;
        gl.advanceY = static_cast<float>(slot->advance.y) / 64.0f;

        char msg[40];
        if (static_cast<long>(bm.width) + 6 > cellW) {
            std::snprintf(msg, sizeof msg, "over BBX: '%c' (%d)\n", c, c);
            platform::debugOutput(msg);
        }
        if (static_cast<long>(bm.rows) + 2 > cellH) {
            std::snprintf(msg, sizeof msg, "over BBY: '%c' (%d)\n", c, c);
            platform::debugOutput(msg);
        }

        switch (bm.pixel_mode) {
            case FT_PIXEL_MODE_GRAY: {
                // Output lands at (x + 1 + k, y + 1 + r) and stays inside the cell,
                // which ends at cellX + cellW and cellY + cellH.
                const long bw = bm.width, rows = std::min<long>(bm.rows, cellH - 2);
                const long columns = std::min<long>(bw + 4, cellW - 2);
                for (long r = 0; r < rows; ++r) {
                    const unsigned char* src =
                        bm.pitch >= 0 ? bm.buffer + r * bm.pitch : bm.buffer + (bm.rows - 1 - r) * -bm.pitch;
                    auto at = [&](long k) -> int { return (k >= 0 && k < bw) ? src[k] : 0; };
                    std::uint32_t* dst = atlas.data() + std::size_t(y + 1 + r) * out.atlasWidth + (x + 1);
                    for (long k = 0; k < columns; ++k) {
                        const unsigned v =
                            static_cast<unsigned>(at(k) + 2 * at(k - 1) + 4 * at(k - 2) + 2 * at(k - 3) + at(k - 4)) /
                            10;
                        dst[k] = v * 0x01010101u;
                    }
                }
                break;
            }
            default:
                break;  // FT_RENDER_MODE_NORMAL gives grey bitmaps; nothing else is drawn
        }
    }
    return atlas;
}

void buildFont(Font* out, Pallox::Device* device, const void* data, std::uint32_t size, float pointSize, float dpi) {
    if (!out || !device)
        throw Pallox::Exception();
    std::vector<std::uint32_t> atlas = renderGlyphAtlas(*out, data, size, pointSize, dpi);
    Pallox::StaticTexture* t = device->createTexture(out->atlasWidth, out->atlasHeight);
    try {
        t->upload(atlas.data(), out->atlasWidth, 0, 0, out->atlasWidth, out->atlasHeight);
    } catch (...) {
        t->destroy();
        throw;
    }
    if (out->texture)
        out->texture->destroy();
    out->texture = t;
    out->device = device;

    platform::FontSmoothing fs = platform::services().fontSmoothing();
    TextSettings s;
    s.subpixelText = fs.subpixel && !platform::services().shiftControlAltHeld();
    s.subpixelRgb = fs.subpixel ? fs.rgbOrder : true;
    setTextSettings(s);
}

std::string freeTypeVersion() {
    FreeTypeSession ft;
    if (FT_Init_FreeType(&ft.library))
        return {};
    FT_Int major = 0, minor = 0, patch = 0;
    FT_Library_Version(ft.library, &major, &minor, &patch);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::unique_ptr<Font> loadFont(Pallox::Context& ctx, const char* resourceName, float pointSize) {
    if (!resourceName)
        return nullptr;
    platform::Resource r = platform::services().findResource(resourceName, "TTF");
    if (!r || r.size > 0xFFFFFFFFu)
        return nullptr;
    try {
        auto font = std::make_unique<Font>();
        buildFont(font.get(), ctx.getDevice(), r.data, static_cast<std::uint32_t>(r.size), pointSize, 96.0f);
        return font;
    } catch (...) {
        // Whatever the device or the allocator threw: no font, no text.
    }
    return nullptr;
}

namespace {

// Walks `text` as drawText does, calling glyph(g, px, py) for each drawn
// glyph; returns the last line's advance and, in *widest, the widest line.
template <typename OnGlyph>
float layout(const Font& font, const char* text, const char* end, float* widest, OnGlyph glyph) {
    float px = 0, py = 0, maxWidth = 0;
    for (const char* p = text; p < end; ++p) {
        const unsigned c = static_cast<unsigned char>(*p);
        if (c == 10) {
            maxWidth = std::max(maxWidth, px);
            px = 0;
            py += font.lineHeight;
            continue;
        }
        if (c < 32 || c >= 127)
            continue;
        const Glyph& g = font.glyphs[c - Font::kFirst];
        glyph(g, px, py);
        px += g.advanceX / 3.0f;
        py += g.advanceY;
    }
    if (widest)
        *widest = std::max(maxWidth, px);
    return px;
}

}  // namespace

float drawText(const Font* font, Pallox::Context& ctx, const char* text, std::uint32_t length, float x, float y,
               std::uint32_t colour, bool underline) {
    if (!font || !text)
        return 0;
    const char* end = endOf(text, length);
    const TextSettings settings = textSettings();
    const std::uint32_t opaque = colour | 0xFF000000u;

    // Quads go out in batches from the stack: no allocation per text.
    const std::uint32_t mode = settings.subpixelText ? Pallox::kBlendChannel : Pallox::kBlendPremultiplied;
    const std::uint32_t combine = settings.subpixelText ? Pallox::kCombineColourAlpha : Pallox::kCombineModulate;
    std::optional<Pallox::Shader> shader;
    Pallox::Quad quads[96];
    std::uint32_t count = 0;
    auto flush = [&]() {
        if (count == 0 || !font->texture) {
            count = 0;
            return;
        }
        if (!shader)
            shader.emplace(ctx, mode, combine, font->texture);
        ctx.drawQuads(quads, count);
        count = 0;
    };
    auto add = [&](const Pallox::Quad& q) {
        if (count == sizeof quads / sizeof quads[0])
            flush();
        quads[count++] = q;
    };
    const float px = layout(*font, text, end, nullptr, [&](const Glyph& g, float gx, float gy) {
        Pallox::Quad q;
        q.x0 = x + gx + g.leftBearing / 3.0f - 1.0f;
        q.x1 = q.x0 + g.boxWidth / 3.0f;
        q.y0 = std::floor(y + gy - g.topBearing - 1.0f);
        q.y1 = q.y0 + g.boxHeight;
        q.tx0 = q.sx0 = g.atlasX + 1.0f;
        q.ty0 = q.sy0 = g.atlasY;
        q.tx1 = q.sx1 = g.atlasX + 1.0f + g.boxWidth;
        q.ty1 = q.sy1 = g.atlasY + g.boxHeight;
        q.cosA = 1.0f;
        q.sinA = 0.0f;
        q.cx = q.cy = 0.0f;
        if (!settings.subpixelText) {
            q.colour = opaque;
            add(q);
            return;
        }
        // One pass per colour channel: the channel's value as alpha, the
        // outer channels shifted by a quarter pixel towards their sub-pixel.
        const float d = settings.subpixelRgb ? 0.25f : -0.25f;
        const std::uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
        const float shifts[3] = {d, 0.0f, -d};
        for (int ch = 0; ch < 3; ++ch) {
            Pallox::Quad c = q;
            const std::uint32_t value = (colour >> (16 - 8 * ch)) & 0xFFu;
            c.colour = masks[ch] | (value << 24);
            c.x0 += shifts[ch];
            c.x1 += shifts[ch];
            add(c);
        }
    });
    flush();
    shader.reset();
    if (underline) {
        Pallox::Shader shader(ctx, Pallox::kBlendPremultiplied, Pallox::kCombineColour);
        Pallox::Quad q;
        Pallox::setQuad(q, x, y + font->underlineOffset, px, font->underlineThickness, 0, 0, opaque);
        Pallox::drawQuad(ctx, q);
    }
    return px;
}

float measureText(const Font* font, const char* text, std::uint32_t length) {
    if (!font || !text)
        return 0;
    float widest = 0;
    layout(*font, text, endOf(text, length), &widest, [](const Glyph&, float, float) {});
    return widest;
}
