// PNG decoder (ISO/IEC 15948): all colour types and depths, Adam7, the five
// filters, PLTE and tRNS. Chunk CRCs and the zlib checksum are not verified;
// every length is checked before it is used.
#include "render/image.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace QarnNUT {

namespace {

// Every decoding fault goes through here, so callers only ever see Image::Exception, whatever the
// cause.
[[noreturn]] void fail() {
    throw Image::Exception();
}

// Reads a big-endian 32-bit value, the byte order of PNG chunk lengths and IHDR fields. p must
// have four readable bytes.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Fields decoded from IHDR. channels is derived from colour type and depth, and zero marks a pair
// the decoder rejects.
struct Header {
    std::uint32_t width = 0, height = 0;
    unsigned depth = 0, colourType = 0, interlace = 0;
    unsigned channels = 0;
    // For example, RGBA at depth 16 gives 4 x 16 = 64 bits, and grey at depth 2 gives 2.
    unsigned bitsPerPixel() const { return channels * depth; }
};

// PLTE entries with alpha. size counts the entries read; the rest of the 256 keep the values the
// constructor gave them.
struct Palette {
    std::uint8_t rgba[256][4];
    unsigned size = 0;
};

struct Transparency {
    bool present = false;
    // present is also set for palette images, whose alphas go into the palette instead of key.
    std::uint16_t key[3] = {0, 0, 0};  // grey or RGB key at the file's depth
};

// Gives the channel count for a valid colour type and depth pair, or 0, which the constructor
// rejects. For example, type 2 at depth 4 gives 0.
unsigned channelsFor(unsigned colourType, unsigned depth) {
    switch (colourType) {
        case 0:
            return (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16) ? 1 : 0;
        case 2:
            return (depth == 8 || depth == 16) ? 3 : 0;
        case 3:
            return (depth == 1 || depth == 2 || depth == 4 || depth == 8) ? 1 : 0;
        case 4:
            return (depth == 8 || depth == 16) ? 2 : 0;
        case 6:
            return (depth == 8 || depth == 16) ? 4 : 0;
        default:
            return 0;
    }
}

// Bytes of one filtered row (without its filter byte) of `w` pixels.
std::uint64_t rowBytes(std::uint64_t w, unsigned bitsPerPixel) {
    // Rounds bits up to whole bytes: 5 pixels of 2 bits are 10 bits, and (10 + 7) / 8 = 2 bytes.
    return (w * bitsPerPixel + 7) / 8;
}

// Where a pass starts in the full image (x0, y0) and how far apart its pixels are (dx, dy).
struct Pass {
    unsigned x0, y0, dx, dy;
};
// The seven Adam7 passes in decoding order; together they cover each pixel once.
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
// A non-interlaced image is decoded as a single pass that takes every pixel.
constexpr Pass kWhole = {0, 0, 1, 1};

// Counts the pixels of a pass along one axis. Width 10, start 4, step 8 gives (10 - 4 + 7) / 8 =
// 1. When total is not above start, the pass is empty on that axis.
std::uint64_t passSize(std::uint32_t total, unsigned start, unsigned step) {
    return total > start ? (std::uint64_t(total) - start + step - 1) / step : 0;
}

// Inflates the joined IDAT data into exactly `expected` bytes. Data beyond
// that is ignored; a stream that ends early or is corrupt fails.
std::vector<std::uint8_t> inflateAll(const std::vector<std::uint8_t>& z, std::size_t expected) {
    // The two-byte zlib header is checked by hand here, because inflate below runs raw and never
    // sees it.
    if (z.size() < 2)
        fail();
    unsigned cmf = z[0], flg = z[1];
    // The header check value: CMF * 256 + FLG must be a multiple of 31.
    if ((cmf * 256 + flg) % 31 != 0)
        fail();
    // The method must be deflate (8) and the window at most 32K (CINFO up to 7).
    if ((cmf & 15) != 8 || (cmf >> 4) > 7)
        fail();
    if (flg & 0x20)
        fail();  // preset dictionary: not allowed in PNG

    z_stream s;
    std::memset(&s, 0, sizeof s);
    // Negative window bits select raw deflate, so the header is skipped and the trailing Adler-32
    // is never read.
    if (inflateInit2(&s, -15) != Z_OK)
        fail();
    std::vector<std::uint8_t> out;
    int rc = Z_OK;
    try {
        s.next_in = const_cast<Bytef*>(z.data() + 2);
        s.avail_in = static_cast<uInt>(z.size() - 2);
        // Grow the output with the data actually inflated, so that a header
        // that promises a large image costs nothing until the data backs it.
        std::size_t have = 0;
        while (have < expected) {
            // The buffer doubles from 64K, capped at expected. For 300000 bytes it goes 65536,
            // 131072, 262144, 300000.
            std::size_t next = std::min<std::size_t>(expected, std::max<std::size_t>(65536, have * 2));
            out.resize(next);
            s.next_out = out.data() + have;
            s.avail_out = static_cast<uInt>(next - have);
            rc = inflate(&s, Z_NO_FLUSH);
            // avail_out is the room inflate left unused, so have counts only bytes actually
            // written.
            have = next - s.avail_out;
            // The loop stops at the end of the stream or on a hard error. Z_BUF_ERROR means no
            // progress could be made, and it ends the loop only once the input is exhausted.
            if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
                break;
            if (rc == Z_BUF_ERROR && s.avail_in == 0)
                break;  // input ran out
        }
        inflateEnd(&s);
        // A stream that ends or breaks short of expected fails. Extra data beyond expected is left
        // unread.
        if (have != expected)
            fail();
    } catch (...) {
        // Releases zlib's state when resize or fail() throws, then rethrows the same exception.
        inflateEnd(&s);
        throw;
    }
    (void)rc;
    return out;
}

// The Paeth predictor picks whichever of left a, above b and upper-left c is closest to a + b - c,
// preferring a, then b, on ties. For a=10, b=20, c=15: p=15, pa=5, pb=5, pc=0, so c is chosen.
int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = p > a ? p - a : a - p;
    int pb = p > b ? p - b : b - p;
    int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Reverses the scanline filters of one pass in place; rows follow each other
// without their filter bytes afterwards (starting at `dst`).
void unfilter(std::uint8_t* data, std::uint8_t* dst, std::uint64_t rows, std::size_t stride, unsigned bpp) {
    // Null on the first row, where the filters read the row above as zeros.
    const std::uint8_t* prev = nullptr;
    for (std::uint64_t y = 0; y < rows; ++y) {
        // Each filtered row is a filter-type byte followed by stride data bytes.
        const unsigned type = data[y * (stride + 1)];
        const std::uint8_t* in = data + y * (stride + 1) + 1;
        std::uint8_t* out = dst + y * stride;
        // The leading bytes have no left neighbour. bpp is one whole pixel in bytes, and at least
        // 1.
        const std::size_t lead = std::min<std::size_t>(bpp, stride);
        // The first pixel has no left neighbour; the first row no row above.
        switch (type) {
            case 0:
                // memmove is used because, when dst equals data, the output row overlaps the input
                // row, which sits y + 1 bytes further on.
                std::memmove(out, in, stride);
                break;
            case 1:
                for (std::size_t i = 0; i < lead; ++i) out[i] = in[i];
                // Sub adds the byte one pixel to the left, which is already unfiltered. The uint8
                // cast makes the sum modulo 256.
                for (std::size_t i = lead; i < stride; ++i) out[i] = static_cast<std::uint8_t>(in[i] + out[i - bpp]);
                break;
            case 2:
                if (!prev) {
                    std::memmove(out, in, stride);
                } else {
                    for (std::size_t i = 0; i < stride; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
                }
                break;
            case 3:
                for (std::size_t i = 0; i < lead; ++i)
                    out[i] = static_cast<std::uint8_t>(in[i] + (prev ? prev[i] : 0) / 2);
                for (std::size_t i = lead; i < stride; ++i)
                    out[i] = static_cast<std::uint8_t>(in[i] + (out[i - bpp] + (prev ? prev[i] : 0)) / 2);
                break;
            case 4:
                for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(in[i] + (prev ? prev[i] : 0));
                for (std::size_t i = lead; i < stride; ++i) {
                    const int b = prev ? prev[i] : 0, c = prev ? prev[i - bpp] : 0;
                    // Paeth takes left from this row's output, and above and upper-left from prev.
                    out[i] = static_cast<std::uint8_t>(in[i] + paeth(out[i - bpp], b, c));
                }
                break;
            default:
                // Filter types above 4 are invalid.
                fail();
        }
        // The next row reads this output as its row above. With dst equal to data, this output
        // lies before the next row's input, so it is not overwritten.
        prev = out;
    }
}

// Sample `i` of a row of samples of `depth` bits (1..16), as stored.
unsigned sampleAt(const std::uint8_t* row, std::uint64_t i, unsigned depth) {
    // Samples below 8 bits are packed with the most significant bits first.
    switch (depth) {
        case 16:
            return (unsigned(row[2 * i]) << 8) | row[2 * i + 1];
        case 8:
            return row[i];
        default: {
            // For depth 2 and i = 5: bit is 10, so the sample is in byte 1, with shift 8 - 2 - 2 =
            // 4.
            std::uint64_t bit = i * depth;
            unsigned shift = 8 - depth - unsigned(bit & 7);
            return (row[bit >> 3] >> shift) & ((1u << depth) - 1);
        }
    }
}

std::uint8_t to8(unsigned v, unsigned depth) {
    // 16-bit samples keep only their high byte.
    if (depth == 16)
        return static_cast<std::uint8_t>(v >> 8);
    if (depth == 8)
        return static_cast<std::uint8_t>(v);
    // Scales to 0..255 over the depth's maximum value: at depth 2, value 2 gives 2 * 255 / 3 =
    // 170. At depth 1, values give 0 or 255.
    return static_cast<std::uint8_t>(v * 255 / ((1u << depth) - 1));
}

// Components must be at most 255, or they spill into the neighbouring fields.
std::uint32_t argb(unsigned r, unsigned g, unsigned b, unsigned a) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Converts one unfiltered row of `count` pixels to 0xAARRGGBB at `out`,
// `step` pixels apart.
void convertRow(const Header& h, const Palette& pal, const Transparency& trns, const std::uint8_t* row,
                std::uint64_t count, std::uint32_t* out, unsigned step) {
    const unsigned d = h.depth;
    // 8-bit RGBA needs no sample extraction or scaling, so its bytes map straight through.
    if (h.colourType == 6 && d == 8) {  // the GUI atlas: the common case
        for (std::uint64_t i = 0; i < count; ++i, out += step, row += 4) *out = argb(row[0], row[1], row[2], row[3]);
        return;
    }
    // Channel c of pixel i is sample channels * i + c of the row.
    for (std::uint64_t i = 0; i < count; ++i, out += step) {
        switch (h.colourType) {
            case 0: {
                unsigned v = sampleAt(row, i, d);
                std::uint8_t g = to8(v, d);
                *out = argb(g, g, g, (trns.present && v == trns.key[0]) ? 0 : 255);
                break;
            }
            case 2: {
                unsigned r = sampleAt(row, 3 * i, d), g = sampleAt(row, 3 * i + 1, d), b = sampleAt(row, 3 * i + 2, d);
                bool clear = trns.present && r == trns.key[0] && g == trns.key[1] && b == trns.key[2];
                *out = argb(to8(r, d), to8(g, d), to8(b, d), clear ? 0 : 255);
                break;
            }
            case 3: {
                // Indexes past the palette read as opaque black, as the palette
                // is padded to 256 entries.
                const std::uint8_t* e = pal.rgba[sampleAt(row, i, d)];
                *out = argb(e[0], e[1], e[2], e[3]);
                break;
            }
            case 4: {
                // Grey and alpha are scaled separately from the same depth.
                std::uint8_t g = to8(sampleAt(row, 2 * i, d), d);
                *out = argb(g, g, g, to8(sampleAt(row, 2 * i + 1, d), d));
                break;
            }
            default: {  // 6
                *out = argb(to8(sampleAt(row, 4 * i, d), d), to8(sampleAt(row, 4 * i + 1, d), d),
                            to8(sampleAt(row, 4 * i + 2, d), d), to8(sampleAt(row, 4 * i + 3, d), d));
                break;
            }
        }
    }
}

}  // namespace

// Everything is built in locals and moved into the members only at the end. A throw on the way
// leaves the members unset, and the locals free themselves.
Image::Image(const std::uint8_t* data, std::uint32_t size) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!data || size < 3)
        fail();
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0)
        fail();

    Header h;
    Palette pal;
    // Entries start as opaque black: RGB zero with alpha 255. tRNS may lower the alphas of the
    // first entries.
    std::memset(pal.rgba, 0, sizeof pal.rgba);
    for (auto& e : pal.rgba) e[3] = 255;
    Transparency trns;
    std::vector<std::uint8_t> idat;
    // These flags enforce chunk order: IHDR first, PLTE and tRNS before IDAT, IDAT chunks
    // together, and IEND to end the loop.
    bool haveHeader = false, havePalette = false, seenIdat = false, idatClosed = false, ended = false;

    std::size_t pos = 8;
    while (!ended) {
        // A chunk needs at least 12 bytes: length, type and CRC. pos never exceeds size, so the
        // subtraction cannot wrap.
        if (size - pos < 12)
            fail();  // chunk header beyond the data (or no IEND)
        const std::uint32_t length = be32(data + pos);
        const std::uint8_t* type = data + pos + 4;
        // Testing by subtraction avoids overflow in pos + 12 + length. The CRC is stepped over
        // unread.
        if (length > 0x7FFFFFFFu || length > size - pos - 12)
            fail();
        const std::uint8_t* body = data + pos + 8;
        // Bit 5 of the first type byte is clear for critical chunks (upper-case first letter). An
        // unknown critical chunk fails below, while unknown ancillary ones are skipped.
        const bool critical = !(type[0] & 0x20);
        // Moves past length, type, body and CRC now, so each branch below can simply fall through.
        pos += 12 + std::size_t(length);
        // Any chunk other than IDAT after the first IDAT closes the run, so a later IDAT fails.
        if (seenIdat && std::memcmp(type, "IDAT", 4) != 0)
            idatClosed = true;

        if (!haveHeader) {
            // IHDR must come first and always has a 13-byte body.
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13)
                fail();
            h.width = be32(body);
            h.height = be32(body + 4);
            h.depth = body[8];
            h.colourType = body[9];
            h.interlace = body[12];
            h.channels = channelsFor(h.colourType, h.depth);
            if (h.width == 0 || h.height == 0 || h.width > 0x7FFFFFFFu || h.height > 0x7FFFFFFFu)
                fail();
            if (h.channels == 0)
                fail();
            // Bytes 10 and 11 (compression and filter method) must both be 0.
            if (body[10] != 0 || body[11] != 0 || h.interlace > 1)
                fail();
            // The product is taken in 64 bits, so two 31-bit sides cannot overflow before the
            // comparison.
            if (std::uint64_t(h.width) * h.height > kMaxPixels)
                fail();
            haveHeader = true;
        } else if (!std::memcmp(type, "IHDR", 4)) {
            fail();
        } else if (!std::memcmp(type, "PLTE", 4)) {
            // PLTE holds 1 to 256 three-byte entries and must come before IDAT.
            if (havePalette || seenIdat || length % 3 != 0 || length == 0 || length > 768)
                fail();
            // A palette image cannot list more entries than its depth can index; for example, 17
            // entries at depth 4 fail.
            if (h.colourType == 3 && length / 3 > (1u << h.depth))
                fail();
            pal.size = length / 3;
            for (unsigned i = 0; i < pal.size; ++i) {
                pal.rgba[i][0] = body[3 * i];
                pal.rgba[i][1] = body[3 * i + 1];
                pal.rgba[i][2] = body[3 * i + 2];
            }
            havePalette = true;
        } else if (!std::memcmp(type, "tRNS", 4)) {
            // tRNS must come before IDAT and may appear only once.
            if (seenIdat || trns.present)
                fail();
            if (h.colourType == 0) {
                if (length != 2)
                    fail();
                trns.key[0] = static_cast<std::uint16_t>((body[0] << 8) | body[1]);
                trns.present = true;
            } else if (h.colourType == 2) {
                if (length != 6)
                    fail();
                for (int c = 0; c < 3; ++c)
                    trns.key[c] = static_cast<std::uint16_t>((body[2 * c] << 8) | body[2 * c + 1]);
                trns.present = true;
            } else if (h.colourType == 3) {
                // Palette alphas need the palette first and no more alphas than there are entries.
                // A shorter list leaves the later entries opaque.
                if (!havePalette || length > pal.size)
                    fail();
                for (unsigned i = 0; i < length; ++i) pal.rgba[i][3] = body[i];
                trns.present = true;
            }
            // Colour types with an alpha channel have no use for tRNS: skipped.
        } else if (!std::memcmp(type, "IDAT", 4)) {
            if (idatClosed)
                fail();  // IDAT chunks must be consecutive
            seenIdat = true;
            idat.insert(idat.end(), body, body + length);
        } else if (!std::memcmp(type, "IEND", 4)) {
            ended = true;
        } else if (critical) {
            fail();
        }
    }
    // There must be image data, and a palette image must have its palette.
    if (!seenIdat)
        fail();
    if (h.colourType == 3 && !havePalette)
        fail();

    // Size of the inflated data: every pass's rows with their filter bytes.
    // Bounded by kMaxPixels, so none of these products can overflow.
    const unsigned bpp = h.bitsPerPixel();
    const Pass* passes = h.interlace ? kAdam7 : &kWhole;
    const int passCount = h.interlace ? 7 : 1;
    std::uint64_t expected = 0;
    // A 10 x 10 non-interlaced RGB image at depth 8 has bpp 24 and rows of 30 bytes, so expected
    // is 10 x 31 = 310.
    for (int p = 0; p < passCount; ++p) {
        std::uint64_t pw = passSize(h.width, passes[p].x0, passes[p].dx);
        std::uint64_t ph = passSize(h.height, passes[p].y0, passes[p].dy);
        // Empty passes, such as the second pass of an image 4 pixels wide, add no rows and no
        // filter bytes.
        if (pw && ph)
            expected += ph * (1 + rowBytes(pw, bpp));
    }
    std::vector<std::uint8_t> raw = inflateAll(idat, static_cast<std::size_t>(expected));
    // Assigning an empty vector releases the compressed data before the pixel buffer is allocated.
    idat = std::vector<std::uint8_t>();

    // width * height is at most kMaxPixels, so this size cannot overflow.
    std::unique_ptr<std::uint32_t[]> px(new std::uint32_t[std::size_t(h.width) * h.height]);
    std::size_t offset = 0;
    for (int p = 0; p < passCount; ++p) {
        const Pass& ps = passes[p];
        std::uint64_t pw = passSize(h.width, ps.x0, ps.dx);
        std::uint64_t ph = passSize(h.height, ps.y0, ps.dy);
        if (!pw || !ph)
            continue;
        const std::size_t stride = static_cast<std::size_t>(rowBytes(pw, bpp));
        std::uint8_t* passData = raw.data() + offset;
        // Unfiltered rows are written over the filtered ones, one byte back
        // per row; each row is read before it is overwritten.
        unfilter(passData, passData, ph, stride, bpp >= 8 ? bpp / 8 : 1);
        for (std::uint64_t y = 0; y < ph; ++y) {
            // Row y of a pass is image row y0 + y * dy, with pixels from column x0 spaced dx
            // apart. Row 1 of the second pass starts at image (4, 8).
            std::uint32_t* out = px.get() + (ps.y0 + y * ps.dy) * std::size_t(h.width) + ps.x0;
            convertRow(h, pal, trns, passData + y * stride, pw, out, ps.dx);
        }
        // Steps over the pass's filtered size, filter bytes included, even though its unfiltered
        // rows now take less room.
        offset += static_cast<std::size_t>(ph * (1 + stride));
    }
    imageWidth_ = h.width;
    imageHeight_ = h.height;
    pixels_ = std::move(px);
}

Image::~Image() = default;

std::unique_ptr<Image> loadImage(const char* resourceName) {
    // A null name is treated as an absent resource, not an error.
    if (!resourceName)
        return nullptr;
    platform::Resource r = platform::services().findResource(resourceName, "PNG");
    if (!r)
        return nullptr;
    // The constructor takes a 32-bit size, so larger resources are rejected rather than truncated.
    if (r.size > 0xFFFFFFFFu)
        throw Image::Exception();
    return std::make_unique<Image>(static_cast<const std::uint8_t*>(r.data), static_cast<std::uint32_t>(r.size));
}

}  // namespace QarnNUT
