// The WASAPI source's reading of the device's format description and its
// conversion of every sample format to float.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "live/wasapi/sample_format.h"

namespace {

using live::wasapi::SampleFormat;
using live::wasapi::SampleKind;

// Format tags as they appear in a description's first two bytes; kPcm and kFloat are also written
// as the extensible sub-format tag.
constexpr unsigned kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

// Writes the low 16 bits of v little-endian: 0x1234 gives 0x34, then 0x12.
void put16(std::vector<unsigned char>& b, std::size_t at, unsigned v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
// Writes the four bytes of v from lowest to highest.
void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A format description in fields; describe() lays them out at their byte offsets.
struct Desc {
    unsigned tag;
    unsigned channels;
    std::uint32_t rate;
    unsigned bits;
    unsigned blockAlign;  // 0: channels x bits / 8
    unsigned subTag;      // extensible only
    unsigned validBits;   // extensible only
};

// The bytes of a WAVEFORMATEX, or of a WAVEFORMATEXTENSIBLE for its tag.
std::vector<unsigned char> describe(const Desc& d) {
    const bool ext = d.tag == kExtensible;
    // A plain description is 18 bytes; an extensible one adds a 22-byte extension, which is why
    // the size field at offset 16 is 22 for it.
    std::vector<unsigned char> b(ext ? 40 : 18, 0);
    // For example, 2 channels of 24 bits give 6-byte frames.
    const unsigned align = d.blockAlign ? d.blockAlign : d.channels * d.bits / 8;
    put16(b, 0, d.tag);
    put16(b, 2, d.channels);
    put32(b, 4, d.rate);
    // Bytes per second are the rate times the frame size: stereo float at 48000 gives 48000 x 8 =
    // 384000.
    put32(b, 8, d.rate * align);
    put16(b, 12, align);
    put16(b, 14, d.bits);
    put16(b, 16, ext ? 22 : 0);
    if (ext) {
        put16(b, 18, d.validBits);
        put32(b, 20, 3);  // front left and right
        // The 16-byte sub-format field is copied whole, and then its first two bytes are
        // overwritten with subTag, so the tag is the only part that differs between cases.
        const unsigned char base[16] = {0,    0,    0,    0,    0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        std::memcpy(&b[24], base, 16);
        put16(b, 24, d.subTag);
    }
    return b;
}

// Parses the whole vector; tests that cut the bytes short call parseWaveFormat directly with a
// smaller size.
SampleFormat parse(const std::vector<unsigned char>& b) {
    return live::wasapi::parseWaveFormat(b.data(), b.size());
}

// For each case, the kind, channels and rate must match and problem must stay empty; problem is
// printed on failure to show why a kind was refused.
TEST(WasapiFormat, ReadsEveryFormatASharedStreamMayGive) {
    struct Case {
        const char* what;
        Desc desc;
        SampleKind kind;
    } cases[] = {
        {"PCM 8-bit", {kPcm, 1, 8000, 8, 0, 0, 0}, SampleKind::UInt8},
        {"PCM 16-bit", {kPcm, 2, 44100, 16, 0, 0, 0}, SampleKind::Int16},
        {"PCM 24-bit packed", {kPcm, 2, 48000, 24, 0, 0, 0}, SampleKind::Int24},
        {"PCM 32-bit", {kPcm, 2, 96000, 32, 0, 0, 0}, SampleKind::Int32},
        {"float 32-bit", {kFloat, 2, 48000, 32, 0, 0, 0}, SampleKind::Float32},
        {"float 64-bit", {kFloat, 1, 48000, 64, 0, 0, 0}, SampleKind::Float64},
        {"extensible float (the usual mix format)", {kExtensible, 2, 48000, 32, 0, kFloat, 32}, SampleKind::Float32},
        {"extensible 24 valid bits in 32", {kExtensible, 8, 192000, 32, 0, kPcm, 24}, SampleKind::Int32},
        {"extensible 16-bit", {kExtensible, 6, 44100, 16, 0, kPcm, 16}, SampleKind::Int16},
        {"extensible 24-bit packed", {kExtensible, 2, 48000, 24, 0, kPcm, 0}, SampleKind::Int24},
    };
    for (const Case& c : cases) {
        SampleFormat f = parse(describe(c.desc));
        EXPECT_EQ(f.kind, c.kind) << c.what << ": " << f.problem;
        EXPECT_EQ(f.channels, static_cast<int>(c.desc.channels)) << c.what;
        EXPECT_EQ(f.rate, static_cast<int>(c.desc.rate)) << c.what;
        // The expected frame size is recomputed from the fields because every case here leaves
        // blockAlign at 0.
        EXPECT_EQ(f.blockAlign, static_cast<int>(c.desc.channels * c.desc.bits / 8)) << c.what;
        EXPECT_TRUE(f.problem.empty()) << c.what;
    }
}

// A refusal must come with a reason: besides Unsupported, problem must be nonempty.
TEST(WasapiFormat, RefusesWhatItCannotReadWithAReason) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"PCM 12-bit", describe({kPcm, 2, 48000, 12, 4, 0, 0})},
        {"float 16-bit", describe({kFloat, 2, 48000, 16, 0, 0, 0})},
        {"an encoding of its own (A-law)", describe({6, 1, 8000, 8, 0, 0, 0})},
        {"extensible of another sub-format", describe({kExtensible, 2, 48000, 16, 0, 0x92, 16})},
        {"extensible with more valid bits than container", describe({kExtensible, 2, 48000, 16, 0, kPcm, 24})},
        {"no channels", describe({kFloat, 0, 48000, 32, 8, 0, 0})},
        {"no rate", describe({kFloat, 2, 0, 32, 0, 0, 0})},
        {"frames smaller than their samples", describe({kFloat, 2, 48000, 32, 4, 0, 0})},
    };
    // Each case breaks one rule only: "no channels" gives an explicit blockAlign of 8, and "frames
    // smaller than their samples" gives 4 bytes where two 32-bit samples need 8.
    for (const Case& c : cases) {
        SampleFormat f = parse(c.bytes);
        EXPECT_EQ(f.kind, SampleKind::Unsupported) << c.what;
        EXPECT_FALSE(f.problem.empty()) << c.what;
    }
    // Cut short: an extensible description without its extension, and a
    // plain one without its sizes.
    std::vector<unsigned char> ext = describe({kExtensible, 2, 48000, 32, 0, kFloat, 32});
    // Sizes 0, 10, 18 and 39 all fall short of the 40 bytes an extensible description needs, and
    // 10 is also short of the 18-byte plain header.
    for (std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{18}, std::size_t{39}})
        EXPECT_EQ(live::wasapi::parseWaveFormat(ext.data(), size).kind, SampleKind::Unsupported) << size;
    std::vector<unsigned char> ext18 = ext;
    // With cbSize 0, all 40 bytes are present, but the description claims no extension, so an
    // extensible tag must still be refused.
    put16(ext18, 16, 0);  // cbSize that leaves the extension out
    EXPECT_EQ(parse(ext18).kind, SampleKind::Unsupported);
    // A null pointer is refused even with a size that would otherwise be enough.
    EXPECT_EQ(live::wasapi::parseWaveFormat(nullptr, 40).kind, SampleKind::Unsupported);
}

// One sample in the device's bytes and what it is at full scale 1.0.
struct Sample {
    // The sample's bytes in little-endian order, exactly as the device delivers them.
    std::vector<unsigned char> bytes;
    float value;
};

// Integers are divided by 2^(bits-1), and 8-bit is offset by 128 first: 0xC0 is 192, and (192 -
// 128) / 128 = 0.5; floats pass through unscaled, even beyond 1.0; all expected values are exact,
// so EXPECT_EQ compares them without tolerance.
TEST(WasapiFormat, ConvertsEverySampleFormatToFullScaleFloat) {
    auto f32 = [](float v) {
        std::vector<unsigned char> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto f64 = [](double v) {
        std::vector<unsigned char> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    struct Case {
        const char* what;
        Desc desc;
        std::vector<Sample> samples;
    } cases[] = {
        {"8-bit, offset binary",
         {kPcm, 1, 8000, 8, 0, 0, 0},
         {{{0x00}, -1.0f}, {{0x80}, 0.0f}, {{0xC0}, 0.5f}, {{0xFF}, 127 / 128.0f}, {{0x7F}, -1 / 128.0f}}},
        {"16-bit",
         {kPcm, 1, 48000, 16, 0, 0, 0},
         {{{0x00, 0x80}, -1.0f},
          {{0x00, 0xC0}, -0.5f},
          {{0x00, 0x40}, 0.5f},
          {{0xFF, 0x7F}, 32767 / 32768.0f},
          {{0xFF, 0xFF}, -1 / 32768.0f}}},
        {"24-bit packed",
         {kPcm, 1, 48000, 24, 0, 0, 0},
         {{{0x00, 0x00, 0x80}, -1.0f},
          {{0x00, 0x00, 0x40}, 0.5f},
          {{0xFF, 0xFF, 0xFF}, -1 / 8388608.0f},
          {{0xFF, 0xFF, 0x7F}, 8388607 / 8388608.0f},
          {{0x01, 0x00, 0x00}, 1 / 8388608.0f}}},
        {"32-bit",
         {kPcm, 1, 48000, 32, 0, 0, 0},
         {{{0x00, 0x00, 0x00, 0x80}, -1.0f},
          {{0x00, 0x00, 0x00, 0xC0}, -0.5f},
          {{0x00, 0x00, 0x00, 0x40}, 0.5f},
          {{0xFF, 0xFF, 0xFF, 0xFF}, static_cast<float>(-1 / 2147483648.0)}}},
        {"24 valid bits in 32",
         {kExtensible, 1, 48000, 32, 0, kPcm, 24},
         {{{0x00, 0x00, 0x00, 0x40}, 0.5f}, {{0x00, 0xFF, 0xFF, 0xFF}, -1 / 8388608.0f}}},
        {"float 32-bit", {kFloat, 1, 48000, 32, 0, 0, 0}, {{f32(0.25f), 0.25f}, {f32(-1.5f), -1.5f}}},
        {"extensible float", {kExtensible, 1, 48000, 32, 0, kFloat, 32}, {{f32(-0.125f), -0.125f}}},
        {"float 64-bit", {kFloat, 1, 48000, 64, 0, 0, 0}, {{f64(-0.75), -0.75f}, {f64(2.0), 2.0f}}},
    };
    // The 24-in-32 case reads as a full 32-bit sample: 0x40000000 / 2^31 = 0.5, and 0xFFFFFF00 is
    // -256, giving -256 / 2^31 = -1/8388608.
    for (const Case& c : cases) {
        SampleFormat f = parse(describe(c.desc));
        ASSERT_NE(f.kind, SampleKind::Unsupported) << c.what;
        std::vector<unsigned char> in;
        for (const Sample& s : c.samples) in.insert(in.end(), s.bytes.begin(), s.bytes.end());
        // Prefilled with 99 so that any slot the conversion misses stands out.
        std::vector<float> out(c.samples.size(), 99.0f);
        // The sample count is passed as the frame count because every case here is mono.
        live::wasapi::convertToFloat(f, in.data(), static_cast<int>(c.samples.size()), out.data());
        for (std::size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_EQ(out[i], c.samples[i].value) << c.what << ", sample " << i;
    }
}

// Channels stay in order, frames are blockAlign apart (padding skipped),
// and nothing is written past frames x channels.
TEST(WasapiFormat, KeepsChannelOrderAndSkipsPaddingBetweenFrames) {
    // Three 16-bit channels take 6 bytes, but blockAlign is 8, leaving 2 bytes of padding after
    // each frame.
    SampleFormat f = parse(describe({kPcm, 3, 48000, 16, 8, 0, 0}));
    ASSERT_EQ(f.kind, SampleKind::Int16);
    ASSERT_EQ(f.blockAlign, 8);
    // The trailing 0x7777 in each frame is the padding and must never reach the output; -0x8000 is
    // the most negative sample and converts to -1.0.
    const std::int16_t frames[2][4] = {{0x4000, -0x4000, 0x2000, 0x7777}, {0x1000, 0x0800, -0x8000, 0x7777}};
    std::vector<unsigned char> in(sizeof frames);
    std::memcpy(in.data(), frames, sizeof frames);
    // Seven slots for six samples: the seventh must keep its 99, which proves nothing is written
    // past 2 frames x 3 channels.
    std::vector<float> out(7, 99.0f);
    live::wasapi::convertToFloat(f, in.data(), 2, out.data());
    const float expected[7] = {0.5f, -0.5f, 0.25f, 0.125f, 0.0625f, -1.0f, 99.0f};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

}  // namespace
