// The record the audio thread hands to the editor: the newest 8192 stereo
// frames at 44100 Hz (or the host's rate when that is not above 44100 Hz).
#pragma once

#include <cstddef>
#include <cstdint>

namespace analyzer {

constexpr std::uint32_t kRingFrames = 8192;

struct StereoFrame {
    double left;
    double right;
};
static_assert(sizeof(StereoFrame) == 16, "two doubles");

// frames[writeIndex] is the oldest frame, frames[(writeIndex - 1) mod 8192]
// the newest; a reader takes frames[(writeIndex + i) mod 8192], i = 0..8191.
// All zero after a reset. Written only by the audio thread (Scope::process),
// which also copies it to the editor as a whole (dataSize); readers work on
// their own copy.
struct CaptureBuffer {
    StereoFrame frames[kRingFrames];
    std::uint32_t writeIndex;
    std::uint32_t spare;  // always 0

    const StereoFrame& inTimeOrder(std::uint32_t i) const { return frames[(writeIndex + i) & (kRingFrames - 1)]; }
};
static_assert(sizeof(CaptureBuffer) == 131080, "the hand-off record size the editor is told");
static_assert(offsetof(CaptureBuffer, writeIndex) == 131072, "write index after the ring");
static_assert(offsetof(CaptureBuffer, spare) == 131076, "spare word last");

}  // namespace analyzer
