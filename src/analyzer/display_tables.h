// The process-wide tables behind every picture: analysis window, frequency
// axis, weighting curves, the constant-Q band kernels and the grid columns.
// Built once (by the first display control) under the truncating
// floating-point mode, then read without locks by every display control.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analyzer/fft.h"
#include "analyzer/shared_table.h"

namespace analyzer {

constexpr int kFftSize = 8192;
constexpr int kBins = 4096;
constexpr int kBands = 240;
constexpr int kWeightRows = 6;

// Where one band kernel matters: bins [first, first + count) of 0..4096,
// with |K[k]|^2 (equal to |K[8192 - k]|^2, the filter being real) for each
// at bandPower + offset. Outside, |K|^2 is below 1e-20 of the kernel's peak.
struct BandSpan {
    std::uint32_t first;
    std::uint32_t count;
    std::uint32_t offset;
};

struct DisplayTables {
    double window[kFftSize];                // unit sum
    double scopeWindow[kFftSize];           // zero from 4410 on
    float logX[kBins];                      // 0 at 20 Hz, 1 at 20 kHz
    float weighting[kWeightRows][kBins];    // display units: 3 x dB
    double inverseFrequency[kBins];         // 1 / f_k; entry 0 unused
    std::int32_t gridX[4][9];               // columns of 10..90 Hz .. 10..90 kHz
    Complex bandKernels[kBands][kFftSize];  // bit-reversed bin order

    // After the fixed-layout block (31,735,952 bytes): the bins where each
    // kernel is not negligible, so a picture's band energies skip the rest.
    BandSpan bandSpans[kBands];
    std::uint32_t bandPowerCount;
    double* bandPower;  // owned, bandPowerCount values
};
static_assert(offsetof(DisplayTables, scopeWindow) == 0x10000, "layout");
static_assert(offsetof(DisplayTables, logX) == 0x20000, "layout");
static_assert(offsetof(DisplayTables, weighting) == 0x24000, "layout");
static_assert(offsetof(DisplayTables, inverseFrequency) == 0x3C000, "layout");
static_assert(offsetof(DisplayTables, gridX) == 0x44000, "layout");
static_assert(offsetof(DisplayTables, bandKernels) == 0x44090, "layout");
static_assert(offsetof(DisplayTables, bandSpans) == 31735952, "fixed-layout block size");

// The grid columns of 10..90 Hz .. 10..90 kHz in a picture `width` pixels
// wide (gridX is this at 720).
void gridColumns(int width, std::int32_t out[4][9]);

// Centre frequency of band b (20 Hz x 1000^((b + 0.5) / 240)) and its length.
double bandFrequency(int b);
int bandKernelLength(int b);

// The process-wide slot; a display control holds one reference while it
// exists. Any thread but the audio thread.
SharedTable& displayTablesSlot();

// Builds a fresh set (about 36 MB); null when memory is short. Runs under
// the truncating floating-point mode and restores the caller's mode.
DisplayTables* buildDisplayTables();
void freeDisplayTables(DisplayTables* tables);

// Sets flush-to-zero, denormals-are-zero, round toward zero with all
// exceptions masked for its lifetime; restores the caller's mode with the
// exception flags cleared. The thread it was made on.
class TruncatingFpMode {
public:
    TruncatingFpMode();
    ~TruncatingFpMode();
    TruncatingFpMode(const TruncatingFpMode&) = delete;
    TruncatingFpMode& operator=(const TruncatingFpMode&) = delete;

private:
    unsigned saved_;
};

}  // namespace analyzer
