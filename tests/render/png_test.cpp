// PNG decoding: images written with libpng in every colour type, depth,
// interlace and filter must decode exactly as libpng decodes them; damaged
// files must throw.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/editor_scale.h"
#include "platform/fake/fake_services.h"
#include "render/image.h"
#include "toolkit/plug_frame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One image for libpng to write: its size, colour type and depth go into IHDR, `filter` goes to
// png_set_filter, and a negative `trnsEntries` writes no tRNS chunk at all.
struct ImageCase {
    const char* name;
    int colourType;
    int depth;
    int width, height;
    bool interlace;
    int filter;            // PNG_FILTER_* for every row
    int trnsEntries = -1;  // palette: tRNS length; grey/RGB: >= 0 adds a key
};

// libpng's write callback: appends each piece of encoded output to the Bytes handed over as the io
// pointer.
void writeToVector(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Samples per pixel; grey and palette fall to the default of one.
int channels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 1;
    }
}

// Random samples (seeded by the case) written by libpng.
Bytes encode(const ImageCase& s) {
    // The seed depends on size, colour type and depth only, so one case with and without interlace
    // gets the same samples; 13 x 9 grey at depth 8 seeds 13 * 131 + 9 * 7 + 0 + 8 = 1774.
    std::mt19937 rng(static_cast<unsigned>(s.width * 131 + s.height * 7 + s.colourType * 17 + s.depth));
    const int bits = channels(s.colourType) * s.depth;
    // Row bytes round partial bytes up: 13 grey pixels at depth 2 are 26 bits, giving (26 + 7) / 8
    // = 4 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(s.width) * bits + 7) / 8;
    std::vector<Bytes> rows(static_cast<std::size_t>(s.height), Bytes(rowBytes));
    for (auto& r : rows)
        for (auto& b : r) b = static_cast<std::uint8_t>(rng());
    // Keep a few pixels equal to the transparency key, and palette indexes
    // inside a 5-entry palette.
    const int paletteSize = s.depth == 1 ? 2 : s.depth == 2 ? 4 : 5;
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (auto& r : rows)
            for (int x = 0; x < s.width; ++x) {
                // Indexes stay below the palette size, which is 2 at depth 1 and 4 at depth 2, so
                // every index names a real entry.
                int idx = static_cast<int>(rng() % paletteSize);
                int bit = x * s.depth;
                // Pixels pack from the high bits down: depth 2 at x = 3 is bit 6, shift 8 - 2 - 6
                // = 0, the byte's lowest two bits.
                int shift = 8 - s.depth - bit % 8;
                // Clears that pixel's bits with the mask, then ORs in the index.
                r[bit / 8] =
                    static_cast<std::uint8_t>((r[bit / 8] & ~(((1 << s.depth) - 1) << shift)) | (idx << shift));
            }
    }
    // Zeroing the start of row 0 gives pixels equal to the all-zero key: six grey pixels at depth
    // 8, one RGB pixel at depth 16; min keeps it inside short rows such as 3 bytes for 9 pixels at
    // depth 2.
    if (s.trnsEntries >= 0 && s.colourType != PNG_COLOR_TYPE_PALETTE)
        std::fill(rows[0].begin(), rows[0].begin() + static_cast<long>(std::min<std::size_t>(rowBytes, 6)), 0);

    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any write error; the struct is freed, the test marked failed and
    // empty bytes returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng write failed";
        return {};
    }
    png_set_write_fn(png, &out, writeToVector, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), s.depth,
                 s.colourType, s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Five colours and alphas; only the first paletteSize entries are written, so depths 1 and 2
    // use two and four of them.
    png_color palette[5] = {{10, 20, 30}, {200, 100, 0}, {0, 255, 7}, {90, 91, 92}, {255, 255, 255}};
    png_byte alphas[5] = {0, 128, 255, 17, 200};
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette, paletteSize);
        // A tRNS count of 0 writes no palette tRNS; larger counts are clamped to the palette size.
        if (s.trnsEntries > 0)
            png_set_tRNS(png, info, alphas, std::min(s.trnsEntries, paletteSize), nullptr);
    } else if (s.trnsEntries >= 0) {
        png_color_16 key{};  // zero samples: the first pixels above
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // A single PNG_FILTER_* flag forces that filter on every row; PNG_ALL_FILTERS lets libpng
    // choose per row.
    png_set_filter(png, 0, s.filter);
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    // The rows are full-size; for Adam7 libpng splits them into passes while writing.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A read cursor over a Bytes for libpng's read callback.
struct Reader {
    const Bytes* data;
    std::size_t pos;
};
void readFromVector(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // Running past the end raises a libpng error, which jumps back to decodeWithLibpng's setjmp
    // and fails the test instead of reading beyond the vector.
    if (r->pos + n > r->data->size())
        png_error(png, "eof");
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}

// libpng's reading, as 0xAARRGGBB: expand everything to 8-bit RGBA, 16-bit
// samples cut to their high byte.
std::vector<std::uint32_t> decodeWithLibpng(const Bytes& file, std::uint32_t* w, std::uint32_t* h) {
    Reader reader{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint32_t> out;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        ADD_FAILURE() << "libpng read failed";
        return {};
    }
    png_set_read_fn(png, &reader, readFromVector);
    png_read_info(png, info);
    // Expand turns palettes into RGB, depths below 8 into 8 bits and tRNS into alpha; the later
    // calls cut 16-bit samples to 8, make grey RGB and add opaque alpha where none exists, so
    // every type ends as 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Interlace handling lets png_read_image hand back whole rows of an Adam7 image.
    png_set_interlace_handling(png);
    // Applies the transformations to info so width, height and row layout read afterwards match
    // the output.
    png_read_update_info(png, info);
    *w = png_get_image_width(png, info);
    *h = png_get_image_height(png, info);
    std::vector<png_byte> rgba(std::size_t(*w) * *h * 4);
    std::vector<png_bytep> rows;
    for (std::uint32_t y = 0; y < *h; ++y) rows.push_back(rgba.data() + std::size_t(y) * *w * 4);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    // Repacks each RGBA quadruple as 0xAARRGGBB: bytes 1, 2, 3, 4 become 0x04010203.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        out.push_back((std::uint32_t(rgba[i + 3]) << 24) | (std::uint32_t(rgba[i]) << 16) |
                      (std::uint32_t(rgba[i + 1]) << 8) | rgba[i + 2]);
    return out;
}

// Checks the decoder's size, then every pixel, against libpng; the first mismatch stops the check
// and reports x, y from the index, so i = 30 in a 13-wide image is 4,2.
void expectSameAsLibpng(const Bytes& file, const std::string& what) {
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint32_t> expected = decodeWithLibpng(file, &w, &h);
    // The decoder throws on anything it rejects, which fails the calling test.
    QarnNUT::Image image(file.data(), static_cast<std::uint32_t>(file.size()));
    ASSERT_EQ(image.width(), w) << what;
    ASSERT_EQ(image.height(), h) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(image.pixels()[i], expected[i]) << what << " pixel " << i % w << "," << i / w;
}

// The label for failure messages: name, depth, size, Adam7 when interlaced, and the filter flags.
std::string describe(const ImageCase& s, bool interlace) {
    return std::string(s.name) + " depth " + std::to_string(s.depth) + " " + std::to_string(s.width) + "x" +
           std::to_string(s.height) + (interlace ? " Adam7" : "") + " filter " + std::to_string(s.filter);
}

// Fifteen cases, each written plain and Adam7-interlaced: thirty images compared.
TEST(PngDecode, MatchesLibpngForEveryColourTypeDepthAndInterlace) {
    const ImageCase cases[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, 1, 13, 9, false, PNG_ALL_FILTERS},
        {"grey", PNG_COLOR_TYPE_GRAY, 2, 13, 9, false, PNG_ALL_FILTERS},
        {"grey", PNG_COLOR_TYPE_GRAY, 4, 13, 9, false, PNG_ALL_FILTERS},
        {"grey", PNG_COLOR_TYPE_GRAY, 8, 13, 9, false, PNG_ALL_FILTERS},
        {"grey", PNG_COLOR_TYPE_GRAY, 16, 13, 9, false, PNG_ALL_FILTERS},
        {"rgb", PNG_COLOR_TYPE_RGB, 8, 17, 11, false, PNG_ALL_FILTERS},
        {"rgb", PNG_COLOR_TYPE_RGB, 16, 17, 11, false, PNG_ALL_FILTERS},
        {"palette", PNG_COLOR_TYPE_PALETTE, 1, 19, 5, false, PNG_ALL_FILTERS},
        {"palette", PNG_COLOR_TYPE_PALETTE, 2, 19, 5, false, PNG_ALL_FILTERS},
        {"palette", PNG_COLOR_TYPE_PALETTE, 4, 19, 5, false, PNG_ALL_FILTERS},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, 19, 5, false, PNG_ALL_FILTERS},
        {"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 10, 10, false, PNG_ALL_FILTERS},
        {"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 16, 10, 10, false, PNG_ALL_FILTERS},
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, 23, 12, false, PNG_ALL_FILTERS},
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 16, 23, 12, false, PNG_ALL_FILTERS},
    };
    for (const ImageCase& base : cases) {
        for (bool interlace : {false, true}) {
            ImageCase s = base;
            s.interlace = interlace;
            expectSameAsLibpng(encode(s), describe(s, interlace));
        }
    }
}

TEST(PngDecode, MatchesLibpngForEachFilterType) {
    // Sub-byte pixels, whole-byte pixels and 6-byte pixels: the filters'
    // left neighbour is one byte, one pixel, one pixel.
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
    // Their filter of 0 is a placeholder; each loop pass sets one real filter.
    const ImageCase bases[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, 2, 21, 7, false, 0},
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, 21, 7, false, 0},
        {"rgb", PNG_COLOR_TYPE_RGB, 16, 21, 7, false, 0},
    };
    for (const ImageCase& base : bases)
        for (int f : filters)
            for (bool interlace : {false, true}) {
                ImageCase s = base;
                s.filter = f;
                s.interlace = interlace;
                expectSameAsLibpng(encode(s), describe(s, interlace));
            }
}

// Besides matching libpng, each case must yield at least one fully transparent pixel, from palette
// alpha 0 at index 0 or from the zeroed pixels that equal the key.
TEST(PngDecode, TransparencyChunks) {
    const ImageCase cases[] = {
        {"palette with 3 alphas", PNG_COLOR_TYPE_PALETTE, 8, 9, 4, false, PNG_ALL_FILTERS, 3},
        {"palette with 5 alphas", PNG_COLOR_TYPE_PALETTE, 4, 9, 4, true, PNG_ALL_FILTERS, 5},
        {"grey key", PNG_COLOR_TYPE_GRAY, 8, 9, 4, false, PNG_ALL_FILTERS, 0},
        {"grey key", PNG_COLOR_TYPE_GRAY, 2, 9, 4, false, PNG_ALL_FILTERS, 0},
        {"grey key", PNG_COLOR_TYPE_GRAY, 16, 9, 4, true, PNG_ALL_FILTERS, 0},
        {"rgb key", PNG_COLOR_TYPE_RGB, 8, 9, 4, false, PNG_ALL_FILTERS, 0},
        {"rgb key", PNG_COLOR_TYPE_RGB, 16, 9, 4, false, PNG_ALL_FILTERS, 0},
    };
    for (const ImageCase& s : cases) {
        Bytes file = encode(s);
        expectSameAsLibpng(file, describe(s, s.interlace));
        QarnNUT::Image image(file.data(), static_cast<std::uint32_t>(file.size()));
        bool someClear = false;
        // The alpha is the top byte of each 0xAARRGGBB pixel.
        for (std::uint32_t i = 0; i < image.width() * image.height(); ++i) someClear |= (image.pixels()[i] >> 24) == 0;
        EXPECT_TRUE(someClear) << s.name << ": the key or alpha 0 must make pixels transparent";
    }
}

// Images of 1 to 3 pixels a side leave some of the seven Adam7 passes with no pixels at all; a 1 x
// 1 image has a pixel in the first pass only.
TEST(PngDecode, TinyImagesWithEmptyAdam7Passes) {
    for (int w = 1; w <= 3; ++w)
        for (int h = 1; h <= 3; ++h) {
            ImageCase s{"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, w, h, true, PNG_ALL_FILTERS};
            expectSameAsLibpng(encode(s), describe(s, true));
        }
}

// ---- damaged files

std::uint32_t crc(const Bytes& kindAndBody) {
    // The chunk CRC covers the four type bytes and the body, not the length.
    return static_cast<std::uint32_t>(::crc32(0, kindAndBody.data(), static_cast<uInt>(kindAndBody.size())));
}

// Appends big-endian, high byte first: 13 becomes 00 00 00 0D.
void put32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// A chunk is its body length, type, body, then the CRC over type and body.
void addChunk(Bytes& file, const char* kind, const Bytes& body) {
    put32(file, static_cast<std::uint32_t>(body.size()));
    Bytes kb(kind, kind + 4);
    kb.insert(kb.end(), body.begin(), body.end());
    file.insert(file.end(), kb.begin(), kb.end());
    put32(file, crc(kb));
}

// The 13-byte IHDR body; compression, filter and interlace default to 0, the only valid method for
// the first two, so tests can break one field at a time.
Bytes ihdr(std::uint32_t w, std::uint32_t h, int depth, int type, int comp = 0, int filter = 0, int interlace = 0) {
    Bytes b;
    put32(b, w);
    put32(b, h);
    b.insert(b.end(),
             {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(comp),
              static_cast<std::uint8_t>(filter), static_cast<std::uint8_t>(interlace)});
    return b;
}

// Compresses at level 9 into a buffer of the worst-case size, then shrinks it to the length
// compress2 reports.
Bytes zlibOf(const Bytes& raw) {
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(n);
    compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(n);
    return out;
}

const Bytes kSig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// A valid 2 x 2 grey 8-bit image's filtered data.
const Bytes kGrey2x2 = {0, 1, 2, 0, 3, 4};

// Signature, IHDR, the chunks in order and, unless `end` is false, an empty IEND.
Bytes file(const Bytes& header, const std::vector<std::pair<const char*, Bytes>>& chunks, bool end = true) {
    Bytes f = kSig;
    addChunk(f, "IHDR", header);
    for (auto& c : chunks) addChunk(f, c.first, c.second);
    if (end)
        addChunk(f, "IEND", {});
    return f;
}

// The valid file the damaged cases change: row 1 holds 3, 4 unfiltered, so pixel 3 is opaque grey
// 4 as 0xFF040404.
TEST(PngDecode, ValidBaselineOfTheDamagedCases) {
    Bytes f = file(ihdr(2, 2, 8, 0), {{"IDAT", zlibOf(kGrey2x2)}});
    QarnNUT::Image image(f.data(), static_cast<std::uint32_t>(f.size()));
    EXPECT_EQ(image.pixels()[3], 0xFF040404u);
    // IDAT split over several chunks and unknown ancillary chunks are fine.
    Bytes z = zlibOf(kGrey2x2);
    Bytes g = file(
        ihdr(2, 2, 8, 0),
        {{"tEXt", {'a', 0, 'b'}}, {"IDAT", Bytes(z.begin(), z.begin() + 3)}, {"IDAT", Bytes(z.begin() + 3, z.end())}});
    QarnNUT::Image split(g.data(), static_cast<std::uint32_t>(g.size()));
    // Pixel 1 is row 0's second sample, 2, read across the split IDAT chunks.
    EXPECT_EQ(split.pixels()[1], 0xFF020202u);
}

TEST(PngDecode, DamagedFilesThrow) {
    Bytes z = zlibOf(kGrey2x2);
    Bytes zDict = z;
    // Sets the preset-dictionary flag, then lowers the check bits by the remainder so the header's
    // mod-31 check still holds and only the flag is wrong.
    zDict[1] = static_cast<std::uint8_t>(zDict[1] | 0x20);
    zDict[1] = static_cast<std::uint8_t>(zDict[1] - ((zDict[0] * 256 + zDict[1]) % 31));
    Bytes zBadHeader = z;
    // Flipping the low bit moves the two header bytes by one, so their sum is no longer a multiple
    // of 31.
    zBadHeader[1] ^= 1;
    Bytes zCorrupt = z;
    // Everything after the two-byte zlib header becomes 0xFF, which is not a valid deflate stream.
    for (std::size_t i = 2; i < zCorrupt.size(); ++i) zCorrupt[i] = 0xFF;
    Bytes badFilter = kGrey2x2;
    // Byte 3 is row 1's filter byte; filter types run 0 to 4, so 5 is out of range.
    badFilter[3] = 5;
    Bytes sig = kSig;
    Bytes truncated = file(ihdr(2, 2, 8, 0), {{"IDAT", z}});
    // Cutting 20 bytes removes the 12-byte IEND and 8 bytes of the IDAT chunk, so its declared
    // length runs past the data.
    truncated.resize(truncated.size() - 20);
    // 257 entries exceed the 256 a palette may hold; five entries exceed the four that depth 2 can
    // index.
    Bytes pal257(257 * 3, 1), pal5(5 * 3, 1);
    // Five bytes where the 2 x 2 image needs six.
    Bytes shortData = {0, 1, 2, 0, 3};
    Bytes idx = {0, 0x00, 0, 0x40};  // 2 x 2 palette depth 2: rows of one byte

    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"two bytes", {0x89, 'P'}},
        {"empty", {}},
        {"bad signature", {0x89, 'P', 'N', 'X', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0}},
        {"signature only", sig},
        {"first chunk not IHDR",
         [&] {
             Bytes f = kSig;
             addChunk(f, "IDAT", z);
             return f;
         }()},
        {"short IHDR",
         [&] {
             Bytes f = kSig;
             addChunk(f, "IHDR", Bytes(12, 0));
             return f;
         }()},
        {"colour type 5", file(ihdr(2, 2, 8, 5), {{"IDAT", z}})},
        {"rgb depth 4", file(ihdr(2, 2, 4, 2), {{"IDAT", z}})},
        {"grey depth 3", file(ihdr(2, 2, 3, 0), {{"IDAT", z}})},
        {"palette depth 16", file(ihdr(2, 2, 16, 3), {{"PLTE", pal5}, {"IDAT", z}})},
        {"compression method 1", file(ihdr(2, 2, 8, 0, 1), {{"IDAT", z}})},
        {"filter method 1", file(ihdr(2, 2, 8, 0, 0, 1), {{"IDAT", z}})},
        {"interlace method 2", file(ihdr(2, 2, 8, 0, 0, 0, 2), {{"IDAT", z}})},
        {"zero width", file(ihdr(0, 2, 8, 0), {{"IDAT", z}})},
        {"huge image", file(ihdr(0x7FFFFFFF, 0x7FFFFFFF, 8, 6), {{"IDAT", z}})},
        {"width above 2^31", file(ihdr(0x80000000u, 1, 8, 0), {{"IDAT", z}})},
        {"chunk beyond the data", truncated},
        {"no IEND", file(ihdr(2, 2, 8, 0), {{"IDAT", z}}, false)},
        {"no IDAT", file(ihdr(2, 2, 8, 0), {})},
        {"IDAT not consecutive", file(ihdr(2, 2, 8, 0), {{"IDAT", Bytes(z.begin(), z.begin() + 3)},
                                                         {"tEXt", {'a', 0}},
                                                         {"IDAT", Bytes(z.begin() + 3, z.end())}})},
        {"unknown critical chunk", file(ihdr(2, 2, 8, 0), {{"ABCD", {}}, {"IDAT", z}})},
        {"second IHDR", file(ihdr(2, 2, 8, 0), {{"IHDR", ihdr(2, 2, 8, 0)}, {"IDAT", z}})},
        {"bad filter type", file(ihdr(2, 2, 8, 0), {{"IDAT", zlibOf(badFilter)}})},
        {"too little image data", file(ihdr(2, 2, 8, 0), {{"IDAT", zlibOf(shortData)}})},
        {"bad zlib header check", file(ihdr(2, 2, 8, 0), {{"IDAT", zBadHeader}})},
        {"zlib preset dictionary", file(ihdr(2, 2, 8, 0), {{"IDAT", zDict}})},
        {"corrupt deflate data", file(ihdr(2, 2, 8, 0), {{"IDAT", zCorrupt}})},
        {"empty IDAT", file(ihdr(2, 2, 8, 0), {{"IDAT", {}}})},
        {"palette image without PLTE", file(ihdr(2, 2, 2, 3), {{"IDAT", zlibOf(idx)}})},
        {"PLTE of 257 entries", file(ihdr(2, 2, 8, 3), {{"PLTE", pal257}, {"IDAT", z}})},
        {"PLTE not a multiple of 3", file(ihdr(2, 2, 8, 3), {{"PLTE", Bytes(7, 1)}, {"IDAT", z}})},
        {"PLTE larger than the depth allows", file(ihdr(2, 2, 2, 3), {{"PLTE", pal5}, {"IDAT", zlibOf(idx)}})},
        {"tRNS longer than the palette",
         file(ihdr(2, 2, 2, 3), {{"PLTE", Bytes(9, 1)}, {"tRNS", Bytes(4, 0)}, {"IDAT", zlibOf(idx)}})},
        {"tRNS before PLTE",
         file(ihdr(2, 2, 2, 3), {{"tRNS", Bytes(1, 0)}, {"PLTE", Bytes(9, 1)}, {"IDAT", zlibOf(idx)}})},
        {"grey tRNS of 6 bytes", file(ihdr(2, 2, 8, 0), {{"tRNS", Bytes(6, 0)}, {"IDAT", z}})},
        {"rgb tRNS of 2 bytes", file(ihdr(2, 2, 8, 2), {{"tRNS", Bytes(2, 0)}, {"IDAT", z}})},
    };
    // Every case must be rejected with the decoder's own exception, not a crash or some other
    // throw.
    for (const auto& c : cases) {
        EXPECT_THROW(QarnNUT::Image(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())),
                     QarnNUT::Image::Exception)
            << c.name;
    }
    // A size smaller than the buffer: the decoder must stop at `size`.
    Bytes whole = file(ihdr(2, 2, 8, 0), {{"IDAT", z}});
    // One byte short of the buffer cuts the last CRC, so a decoder that reads past `size` would
    // wrongly accept the file.
    EXPECT_THROW(QarnNUT::Image(whole.data(), static_cast<std::uint32_t>(whole.size() - 1)), QarnNUT::Image::Exception);
    // A null pointer with a nonzero size must throw rather than be read.
    EXPECT_THROW(QarnNUT::Image(nullptr, 100), QarnNUT::Image::Exception);
}

// ---- resources

Bytes readFile(const char* path) {
    // Reads the whole file as bytes; a missing file gives an empty vector, which the size check
    // after it catches.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Resources come from fake platform services for the test's scope.
TEST(LoadImage, MissingOrNullNameGivesNull) {
    platform::FakeServices fake;
    platform::ScopedFakeServices scoped(fake);
    EXPECT_EQ(QarnNUT::loadImage("noSuchImage"), nullptr);
    EXPECT_EQ(QarnNUT::loadImage(nullptr), nullptr);
    // A resource that is found but not a valid PNG throws; it does not give null.
    fake.resources[{"broken", "PNG"}] = {0x89, 'P'};
    EXPECT_THROW(QarnNUT::loadImage("broken"), QarnNUT::Image::Exception);
    // Found by type as well as name.
    fake.resources[{"fontOnly", "TTF"}] = kSig;
    // The name is there but under another type, so the lookup finds nothing.
    EXPECT_EQ(QarnNUT::loadImage("fontOnly"), nullptr);
}

TEST(LoadImage, EmbeddedAtlasDecodesWithItsAlpha) {
    std::unique_ptr<QarnNUT::Image> atlas = QarnNUT::loadImage("commonTextures");
    ASSERT_NE(atlas, nullptr);
    ASSERT_EQ(atlas->width(), 600u);
    ASSERT_EQ(atlas->height(), 480u);
    // The embedded bytes are the committed file, decoded as libpng does.
    Bytes file = readFile(QARN_ATLAS_PNG_PATH);
    ASSERT_GT(file.size(), 33u);
    // After the 8-byte signature and IHDR's length and type, the body starts at 16: width, height,
    // then depth at 24, colour type at 25 and interlace at 28.
    EXPECT_EQ(file[24], 8);  // bit depth
    EXPECT_EQ(file[25], 6);  // RGBA
    EXPECT_EQ(file[28], 0);  // not interlaced
    expectSameAsLibpng(file, "commonTextures");
    // Premultiplied white and greys: each size's logo region holds solid
    // letter texels, everything outside them is transparent black.
    std::uint32_t outside = 0, overAlpha = 0;
    for (std::uint32_t y = 0; y < 480; ++y)
        for (std::uint32_t x = 0; x < 600; ++x) {
            const std::uint32_t p = atlas->pixels()[y * 600 + x], a = p >> 24;
            // Premultiplied alpha: no colour channel may exceed alpha.
            if (((p >> 16) & 255) > a || ((p >> 8) & 255) > a || (p & 255) > a) ++overAlpha;
            bool inLogo = false;
            // A texel counts as inside if it falls in the logo region of any scale step.
            for (int step : Ombrik::kScaleSteps) {
                const QarnNUT::AtlasRegion r = QarnNUT::logoRegion(step);
                inLogo |= static_cast<std::int32_t>(x) >= r.x && static_cast<std::int32_t>(x) < r.x + r.width &&
                          static_cast<std::int32_t>(y) >= r.y && static_cast<std::int32_t>(y) < r.y + r.height;
            }
            outside += !inLogo && p != 0;
        }
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(overAlpha, 0u);
    // Every size's wordmark fills its region as the 100 % one fills its own:
    // ink 78 texels wide at 100 %, centred, with a margin all round.
    for (int step : Ombrik::kScaleSteps) {
        SCOPED_TRACE(step);
        const QarnNUT::AtlasRegion r = QarnNUT::logoRegion(step);
        EXPECT_EQ(r.width, Ombrik::scaledLength(90, step));
        EXPECT_EQ(r.height, Ombrik::scaledLength(30, step));
        std::uint32_t alphaMax = 0;
        // The bounding box starts inverted so the first inked texel sets all four sides.
        std::int32_t left = r.width, right = -1, top = r.height, bottom = -1;
        for (std::int32_t y = 0; y < r.height; ++y)
            for (std::int32_t x = 0; x < r.width; ++x) {
                const std::uint32_t a = atlas->pixels()[(r.y + y) * 600 + r.x + x] >> 24;
                alphaMax = std::max(alphaMax, a);
                if (a == 0) continue;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        EXPECT_EQ(alphaMax, 255u);
        // The ink width scales from 78 at 100 %: at a step of 200 it must be 156 texels, give or
        // take 4.
        EXPECT_NEAR(right - left + 1, 78.0 * step / 100, 2.0 * step / 100);
        // Centred: the left margin equals the right one within 2 texels.
        EXPECT_NEAR(left, r.width - 1 - right, 2);
        // A margin all round means no ink on the region's top or bottom row.
        EXPECT_GT(top, 0);
        EXPECT_LT(bottom, r.height - 1);
    }
}

}  // namespace
