// RIFF WAVE files: PCM 8/16/24/32-bit and IEEE float 32/64-bit, plain or
// WAVE_FORMAT_EXTENSIBLE. Samples are returned as doubles, interleaved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wav {

struct Audio {
    int channels = 0;
    double sampleRate = 0.0;
    std::vector<double> samples;  // interleaved, channels x frames
    std::size_t frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

enum class Format { Float32, Float64, Pcm16, Pcm24 };

// Returns false and fills `error` for a file that cannot be read or parsed.
bool read(const std::string& path, Audio& out, std::string& error);
bool parse(const std::vector<std::uint8_t>& bytes, Audio& out, std::string& error);
bool write(const std::string& path, const Audio& audio, Format format, std::string& error);
std::vector<std::uint8_t> encode(const Audio& audio, Format format);

}  // namespace wav
