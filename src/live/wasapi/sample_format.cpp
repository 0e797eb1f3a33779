/*
 * Turns the mix-format bytes the system gives into a SampleFormat, then turns captured frames in
 * that format into interleaved floats. parseWaveFormat reads the fixed little-endian fields. For
 * an extensible layout it swaps in the tag carried by the sub-format GUID, then checks the channel
 * count, rate, kind and frame size. Any refusal is a format of kind Unsupported with a reason.
 * convertToFloat picks a per-sample reader by kind and hands it to convertEach, which walks the
 * frames. No state is kept between calls.
 */
#include "live/wasapi/sample_format.h"

#include <cstdint>
#include <cstring>

namespace live::wasapi {

namespace {

constexpr unsigned kTagPcm = 0x0001;
constexpr unsigned kTagFloat = 0x0003;
constexpr unsigned kTagExtensible = 0xFFFE;
constexpr std::size_t kWaveFormatSize = 18;   // WAVEFORMATEX with cbSize
constexpr std::size_t kExtensibleSize = 40;   // WAVEFORMATEXTENSIBLE
constexpr std::size_t kExtensibleExtra = 22;  // its cbSize
// An extensible format's sub-format GUID is the base GUID with the plain
// format tag in its first two bytes (PCM 1, IEEE float 3).
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Little-endian: the first byte is the low one.
unsigned readU16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
// The top byte is widened to 32 unsigned bits first, so shifting it by 24 never reaches an int's
// sign bit.
std::uint32_t readU32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// kind keeps its default, Unsupported, which is how callers tell a refusal from a format.
SampleFormat refuse(std::string why) {
    SampleFormat f;
    f.problem = std::move(why);
    return f;
}

// The kind for an encoding (a plain tag) and a container size in bits.
SampleKind kindFor(unsigned tag, unsigned bits) {
    // bits is the container size, so 24 valid bits in 32 come out as Int32, and any size not
    // listed comes out as Unsupported.
    if (tag == kTagPcm) {
        switch (bits) {
            case 8:
                return SampleKind::UInt8;
            case 16:
                return SampleKind::Int16;
            case 24:
                return SampleKind::Int24;
            case 32:
                return SampleKind::Int32;
        }
    } else if (tag == kTagFloat) {
        if (bits == 32)
            return SampleKind::Float32;
        if (bits == 64)
            return SampleKind::Float64;
    }
    return SampleKind::Unsupported;
}

template <typename Read>
void convertEach(const SampleFormat& f, const unsigned char* in, int frames, float* out, int bytes, Read read) {
    const int channels = f.channels;
    for (int i = 0; i < frames; ++i) {
        // Each frame's start comes from blockAlign, not from the samples read, so bytes past a
        // frame's samples are skipped: 16-bit stereo with blockAlign 6 reads offsets 0 and 2, then
        // 6 and 8.
        const unsigned char* p = in + static_cast<std::size_t>(i) * f.blockAlign;
        for (int c = 0; c < channels; ++c, p += bytes) *out++ = read(p);
    }
}

}  // namespace

SampleFormat parseWaveFormat(const unsigned char* bytes, std::size_t size) {
    // The first 16 bytes hold the tag (0), channels (2), rate (4), block align (12) and bits (14);
    // bytes 8 to 11 are not needed.
    if (!bytes || size < 16)
        return refuse("the device's format description is too short");
    unsigned tag = readU16(bytes);
    const unsigned channels = readU16(bytes + 2);
    const std::uint32_t rate = readU32(bytes + 4);
    const unsigned blockAlign = readU16(bytes + 12);
    const unsigned bits = readU16(bytes + 14);
    if (tag == kTagExtensible) {
        // cbSize is read only when the 18 bytes that hold it are there; without it, extra is 0 and
        // the check below refuses.
        const unsigned extra = size >= kWaveFormatSize ? readU16(bytes + 16) : 0;
        if (size < kExtensibleSize || extra < kExtensibleExtra)
            return refuse("the device's extensible format description is too short");
        const unsigned validBits = readU16(bytes + 18);
        // The sub-format GUID follows cbSize, the valid bits and the four-byte channel mask.
        const unsigned char* sub = bytes + 24;
        // Only the GUID's last 14 bytes are compared; its first two carry the tag read below, and
        // kindFor judges that tag.
        if (std::memcmp(sub + 2, kSubFormatTail, sizeof kSubFormatTail) != 0)
            return refuse("the device's sample encoding is not PCM or float");
        if (validBits > bits)
            return refuse("the device's format has more valid bits than room for them");
        // Fewer valid bits sit in the high bits of the container, so the
        // container's scale is right for them too.
        tag = readU16(sub);
    }
    if (channels < 1 || channels > 64)
        return refuse("the device gives " + std::to_string(channels) + " channels");
    if (rate < 1000 || rate > 1000000)
        return refuse("the device runs at " + std::to_string(rate) + " Hz");
    SampleKind kind = kindFor(tag, bits);
    if (kind == SampleKind::Unsupported)
        return refuse("the device gives " + std::to_string(bits) + "-bit samples of encoding " + std::to_string(tag));
    // kindFor has already limited bits to 8, 16, 24, 32 or 64, so bits / 8 is exact: 24-bit stereo
    // needs a blockAlign of at least 6.
    if (blockAlign < channels * (bits / 8))
        return refuse("the device's frames are smaller than their samples");
    SampleFormat f;
    f.kind = kind;
    f.channels = static_cast<int>(channels);
    f.rate = static_cast<int>(rate);
    f.blockAlign = static_cast<int>(blockAlign);
    return f;
}

void convertToFloat(const SampleFormat& f, const unsigned char* in, int frames, float* out) {
    switch (f.kind) {
        case SampleKind::UInt8:
            // Offset binary: 0 gives -1.0, 128 gives 0 and 255 gives 127/128.
            convertEach(f, in, frames, out, 1, [](const unsigned char* p) { return (p[0] - 128) * (1.0f / 128); });
            break;
        case SampleKind::Int16:
            convertEach(f, in, frames, out, 2,
                        [](const unsigned char* p) { return static_cast<std::int16_t>(readU16(p)) * (1.0f / 32768); });
            break;
        case SampleKind::Int24:
            convertEach(f, in, frames, out, 3, [](const unsigned char* p) {
                // Into the top of a 32-bit word, so the sign comes along.
                auto v =
                    static_cast<std::int32_t>((p[0] << 8) | (p[1] << 16) | (static_cast<std::uint32_t>(p[2]) << 24));
                // v is 256 times the 24-bit sample, so dividing by 2^31 gives Int32's scale: bytes
                // 00 00 80 make 0x80000000, which gives -1.0.
                return static_cast<float>(v * (1.0 / 2147483648.0));
            });
            break;
        case SampleKind::Int32:
            convertEach(f, in, frames, out, 4, [](const unsigned char* p) {
                return static_cast<float>(static_cast<std::int32_t>(readU32(p)) * (1.0 / 2147483648.0));
            });
            break;
        case SampleKind::Float32:
            convertEach(f, in, frames, out, 4, [](const unsigned char* p) {
                float v;
                // memcpy reads the value whatever its alignment in the device's buffer.
                std::memcpy(&v, p, 4);
                return v;
            });
            break;
        case SampleKind::Float64:
            convertEach(f, in, frames, out, 8, [](const unsigned char* p) {
                double v;
                std::memcpy(&v, p, 8);
                return static_cast<float>(v);
            });
            break;
        case SampleKind::Unsupported:
            break;
    }
}

}  // namespace live::wasapi
