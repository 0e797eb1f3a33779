// The sample formats a WASAPI shared-mode stream may hand out, read from the
// WAVEFORMATEX / WAVEFORMATEXTENSIBLE bytes the system gives (little-endian),
// and their conversion to float. Portable, so that the native tests cover it:
// only the backend beside it includes Windows headers.
#pragma once

#include <cstddef>
#include <string>

namespace live::wasapi {

enum class SampleKind {
    Unsupported,
    UInt8,  // offset binary, 128 is zero
    Int16,
    Int24,  // three bytes
    Int32,  // also 24 or 20 valid bits left-justified in 32
    Float32,
    Float64,
};

struct SampleFormat {
    SampleKind kind = SampleKind::Unsupported;
    int channels = 0;
    int rate = 0;
    int blockAlign = 0;  // bytes from one frame to the next
    // Why the format cannot be taken (Unsupported), for the status line.
    std::string problem;
};

// Reads a WAVEFORMATEX, or a WAVEFORMATEXTENSIBLE when its tag says so, from
// `size` bytes. Anything short, inconsistent or of another encoding is
// Unsupported with a reason. Any thread; allocates only the reason.
SampleFormat parseWaveFormat(const unsigned char* bytes, std::size_t size);

// Converts `frames` frames at `in` (blockAlign bytes apart) into
// frames x channels interleaved floats at `out`, full scale at 1.0. Nothing
// for an Unsupported format. Any thread: no allocation, no lock.
void convertToFloat(const SampleFormat& format, const unsigned char* in, int frames, float* out);

}  // namespace live::wasapi
