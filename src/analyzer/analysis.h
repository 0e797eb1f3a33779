// The per-picture computations of the display: per-bin levels, peak hold,
// band energies and bars, and the scope alignment. They work on the
// caller's copy of a CaptureBuffer and on caller-owned buffers; nothing here
// allocates or copies the record.
//
// Worker thread ("Qarn visuals"): one display control's state is touched by
// one thread at a time. The tables are shared read-only.
#pragma once

#include <cstdint>

#include "analyzer/capture.h"
#include "analyzer/display_tables.h"
#include "analyzer/fft.h"

namespace analyzer {

constexpr int kBars = 120;
constexpr int kViewHeight = 300;      // rows of the picture; barFall's bottom
constexpr float kEmptyHold = 600.0f;  // a peakHold entry with nothing held
constexpr int kScopeFrames = 2205;    // 50 ms drawn per trace
constexpr std::int32_t kScopeLimit = 2993;

// Parameter readings as the analysis takes them.
inline bool switchOn(float value) {
    return value > 0.5f;
}
// Weighting row of the "weight" parameter: trunc(min(v x 6, 5)).
int weightingRow(float weightValue);

// ---- spectrum and sonogram ---------------------------------------------

// dB levels of bins 1..4094 (10 log10(|X|^2 + 1e-40)). Slot 0 of left and
// right holds -100; bin 4095 is not computed and holds -400.
struct SpectrumLevels {
    double left[kBins];
    double right[kBins];
    float mid[kBins];
};

// One spectral frame of `capture`. `work` is kFftSize values of scratch.
void spectralFrame(const DisplayTables& tables, const CaptureBuffer& capture, Complex* work, SpectrumLevels& out);

// Display position of a level with weighting row `row` at bin k:
// y = 1 - 3 x level - weighting[row][k] (3 pixels per dB, smaller is louder).
inline double levelToY(const DisplayTables& tables, int row, int k, double level) {
    return 1.0 - 3.0 * level - static_cast<double>(tables.weighting[row][k]);
}

// kBins entries in display units; kEmptyHold when empty.
void clearPeakHold(float* peakHold);
// Holds the loudest unweighted level of either channel per bin while
// `peaksOn`; empties the hold otherwise.
void updatePeakHold(float* peakHold, const SpectrumLevels& levels, bool peaksOn);

// ---- bargraph ------------------------------------------------------------

// Energies of the 240 bands (left plus right filtered energy). Skips the
// bins where a kernel is negligible (see BandSpan).
void bandEnergies(const DisplayTables& tables, const CaptureBuffer& capture, Complex* work, double* energies);
// The same from every bin: the reference for the fast path.
void bandEnergiesFull(const DisplayTables& tables, const CaptureBuffer& capture, Complex* work, double* energies);
// Bar m from bands 2m and 2m + 1, in dB (floor about -200 dB).
void barLevels(const double* energies, double* levels);

// Bar tops and their falling peak marks, in rows of a picture of `height`
// rows at `percent` of the 300-row view (0 = top).
struct BarState {
    std::uint32_t barFall[kBars];
    std::uint32_t height;
    std::uint32_t percent;
    std::uint32_t tick = 0;  // pictures modulo 100: where the fall's fractions are
    explicit BarState(int percent_ = 100);
    void clear();  // every mark at the bottom
};
// Writes the top row of every bar (not below 0) to `barTop` and lets the
// marks follow: up at once, down by at most one row of the 300-row view per
// picture (percent / 100 rows, whole rows spread over the pictures).
void updateBars(BarState& state, const double* levels, int* barTop);

// ---- scope ---------------------------------------------------------------

// Keeps the scope picture still by correlating it with the previous one.
// 256 KiB; keep it on the heap with the display control.
struct ScopeAlignment {
    Complex scopeHistory[kFftSize];  // the previous picture's spectrum
    Complex work[kFftSize];
    std::int32_t scopeCounter;  // always within (-2993, 2993)
    std::int32_t rightLag;      // align mode: the right trace's offset
    ScopeAlignment() { clear(); }
    void clear();
};

// Once per picture before drawing. `alignMode` is "o.sync" above 0.5.
void alignScope(const DisplayTables& tables, const CaptureBuffer& capture, ScopeAlignment& state, bool alignMode);

// First ring slot of each 2205-frame trace (index into capture.frames; the
// trace continues modulo 8192).
std::uint32_t scopeLeftStart(const CaptureBuffer& capture, const ScopeAlignment& state);
std::uint32_t scopeRightStart(const CaptureBuffer& capture, const ScopeAlignment& state);

}  // namespace analyzer
