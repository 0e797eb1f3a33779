/*
 * Reads and writes RIFF WAVE audio, converting between the file's sample encodings and Audio's
 * interleaved doubles. read() loads the whole file and hands the bytes to parse(), which walks the
 * chunks after the 12-byte header, takes the format from fmt and stops at data. It scales 8, 16,
 * 24 or 32-bit PCM and 32 or 64-bit float samples to doubles near -1 to 1. encode() builds a
 * 44-byte header plus little-endian samples, clamping PCM, and write() stores that buffer.
 */
#include "wav.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace wav {

namespace {

// The top byte is cast to uint32 before the shift, so a byte of 0x80 or more does not shift into
// the sign bit of int.
std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

}  // namespace

bool parse(const std::vector<std::uint8_t>& b, Audio& out, std::string& error) {
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) {
        error = "not a RIFF WAVE file";
        return false;
    }
    std::uint16_t tag = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    bool haveFmt = false;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t pos = 12;
    // Each chunk is an 8-byte header (four-character id, little-endian size) followed by a body
    // padded to even length, so a 5-byte chunk moves pos on by 14.
    while (pos + 8 <= b.size()) {
        const std::uint8_t* chunk = b.data() + pos;
        std::size_t size = le32(chunk + 4);
        std::size_t avail = b.size() - pos - 8;
        if (!std::memcmp(chunk, "fmt ", 4)) {
            // A fmt chunk shorter than 16 bytes, or one running past the buffer, ends the walk,
            // which is then reported as a missing chunk.
            if (size < 16 || size > avail) break;
            tag = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = le32(chunk + 12);
            bits = le16(chunk + 22);
            // For tag 0xFFFE, the first two bytes of the GUID at body offset 24 replace the tag,
            // so extensible PCM and float are handled as tags 1 and 3.
            if (tag == 0xFFFE && size >= 26) tag = le16(chunk + 8 + 24);  // extensible: sub-format GUID
            haveFmt = true;
        } else if (!std::memcmp(chunk, "data", 4)) {
            // The walk stops at the first data chunk, so a fmt chunk placed after it is never
            // read.
            data = chunk + 8;
            dataSize = size > avail ? avail : size;  // tolerate a truncated last chunk
            break;
        }
        // An unknown chunk whose size exceeds the remaining bytes ends the walk instead of moving
        // pos past the end.
        if (size > avail) break;
        pos += 8 + size + (size & 1);
    }
    if (!haveFmt || !data) {
        error = "missing fmt or data chunk";
        return false;
    }
    const bool isFloat = tag == 3, isPcm = tag == 1;
    if (channels == 0 || channels > 64 || rate == 0 || !((isFloat && (bits == 32 || bits == 64)) ||
                                                        (isPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)))) {
        error = "unsupported WAV format (tag " + std::to_string(tag) + ", " + std::to_string(bits) + " bits)";
        return false;
    }
    const std::size_t bytes = bits / 8;
    // Rounds down to whole frames: 10 bytes of 16-bit stereo give 10 / 2 / 2 * 2 = 4 samples, and
    // the trailing 2 bytes are dropped.
    const std::size_t count = dataSize / bytes / channels * channels;
    out.channels = channels;
    out.sampleRate = rate;
    out.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + i * bytes;
        double v = 0.0;
        if (isFloat && bits == 32) {
            std::uint32_t u = le32(p);
            float f;
            std::memcpy(&f, &u, 4);
            v = f;
        } else if (isFloat) {
            std::uint64_t u = le32(p) | (std::uint64_t(le32(p + 4)) << 32);
            std::memcpy(&v, &u, 8);
        } else if (bits == 8) {
            // 8-bit PCM is unsigned with 128 as silence, so byte 0 maps to -1.0 and byte 255 maps
            // to 127/128.
            v = (static_cast<int>(p[0]) - 128) / 128.0;
        } else if (bits == 16) {
            v = static_cast<std::int16_t>(le16(p)) / 32768.0;
        } else if (bits == 24) {
            // The three bytes are placed in the top of a 32-bit word and shifted right by 8 to
            // carry the sign: bytes 00 00 80 give -8388608, which is -1.0.
            std::int32_t s = static_cast<std::int32_t>((p[0] << 8) | (p[1] << 16) | (std::uint32_t(p[2]) << 24)) >> 8;
            v = s / 8388608.0;
        } else {
            v = static_cast<std::int32_t>(le32(p)) / 2147483648.0;
        }
        out.samples[i] = v;
    }
    return true;
}

bool read(const std::string& path, Audio& out, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    if (!parse(bytes, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::vector<std::uint8_t> encode(const Audio& audio, Format format) {
    // Any format other than Float64, Float32 or Pcm24 is written as 16-bit PCM.
    const std::uint16_t bits = format == Format::Float64 ? 64 : format == Format::Float32 ? 32 : format == Format::Pcm24 ? 24 : 16;
    const std::uint16_t tag = (format == Format::Float32 || format == Format::Float64) ? 3 : 1;
    const std::uint32_t bytes = bits / 8;
    const std::uint32_t dataSize = static_cast<std::uint32_t>(audio.samples.size() * bytes);
    std::vector<std::uint8_t> v;
    v.reserve(44 + dataSize);
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size is the file length minus its 8-byte header: the 36 header bytes after it plus
    // dataSize.
    put32(v, 36 + dataSize);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(v, 16);
    put16(v, tag);
    put16(v, static_cast<std::uint16_t>(audio.channels));
    put32(v, static_cast<std::uint32_t>(audio.sampleRate));
    // Byte rate and block align follow from the sample width: 44100 Hz stereo 16-bit gives 176400
    // bytes per second and 4 bytes per frame.
    put32(v, static_cast<std::uint32_t>(audio.sampleRate) * audio.channels * bytes);
    put16(v, static_cast<std::uint16_t>(audio.channels * bytes));
    put16(v, bits);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put32(v, dataSize);
    for (double s : audio.samples) {
        if (format == Format::Float32) {
            float f = static_cast<float>(s);
            std::uint32_t u;
            std::memcpy(&u, &f, 4);
            put32(v, u);
        } else if (format == Format::Float64) {
            std::uint64_t u;
            std::memcpy(&u, &s, 8);
            put32(v, static_cast<std::uint32_t>(u));
            put32(v, static_cast<std::uint32_t>(u >> 32));
        } else {
            // Samples are rounded and clamped to the signed range, so 1.0 becomes 32767 in 16-bit
            // instead of wrapping to -32768.
            const double scale = format == Format::Pcm24 ? 8388608.0 : 32768.0;
            double x = std::nearbyint(s * scale);
            if (x > scale - 1) x = scale - 1;
            if (x < -scale) x = -scale;
            std::int32_t i = static_cast<std::int32_t>(x);
            // Only the low two or three bytes of i are written, least significant first.
            v.push_back(static_cast<std::uint8_t>(i));
            v.push_back(static_cast<std::uint8_t>(i >> 8));
            if (format == Format::Pcm24) v.push_back(static_cast<std::uint8_t>(i >> 16));
        }
    }
    return v;
}

bool write(const std::string& path, const Audio& audio, Format format, std::string& error) {
    std::vector<std::uint8_t> bytes = encode(audio, format);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot create " + path;
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose always runs, and a failure there also fails the write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

}  // namespace wav
