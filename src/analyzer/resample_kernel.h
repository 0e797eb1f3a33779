// The downsampler's polyphase kernel, shared by every plug-in instance of
// the process: a windowed low-pass (pass band to 60/128, half gain to 64/128
// of 44100 Hz) sampled 4096 times per output frame over 32 output frames.
#pragma once

#include "analyzer/shared_table.h"

namespace analyzer {

constexpr int kKernelPhases = 4096;
constexpr int kKernelTaps = 32;

struct ResampleKernel {
    // taps[p][t] = h[t * 4096 + p]
    double taps[kKernelPhases][kKernelTaps];
};
static_assert(sizeof(ResampleKernel) == 1 << 20, "4096 rows of 32 doubles");

// The process-wide slot. Host thread (constructor and destructor of Scope).
SharedTable& resampleKernelSlot();

// Fills `out` (designs with a 2^19-point transform in 8 MiB of temporary
// storage). Returns false when that storage could not be allocated. Any
// thread but the audio thread.
bool buildResampleKernel(ResampleKernel& out);

}  // namespace analyzer
