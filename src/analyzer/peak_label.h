// The label of the spectrum picture's strongest peak: its frequency between
// the bins, its note and its level on the picture's scale. Pure functions
// of a frame's levels; nothing here draws.
#pragma once

#include <cstddef>

#include "analyzer/analysis.h"
#include "analyzer/display_tables.h"

namespace analyzer {

struct SpectrumPeak {
    bool found;        // false for a picture without signal
    double frequency;  // Hz
    double level;      // dB as the picture shows it: the weighting row's offset included
};

// The highest point of the left and right curves over the drawn bins
// (1..4094) with weighting row `row`, refined between the bins by a
// parabola through the dB levels of its bin and the two beside it (on the
// Nuttall window's main lobe this places a steady sine within a few
// hundredths of a bin and reads its height within 0.1 dB). `binHz` is the
// capture's rate over 8192 (44100 / 8192 unless the host runs slower).
// Levels below -200 dB count as no signal. Any thread.
SpectrumPeak strongestPeak(const DisplayTables& tables, const SpectrumLevels& levels, int row,
                           double binHz = 44100.0 / kFftSize);

// The nearest equal-tempered note with A4 = 440 Hz, sharps and C4 as
// middle C, and the cents from it: "B5 +16 cents". An empty text for a
// frequency that is not positive. Any thread.
void noteLabel(double frequency, char* out, std::size_t size);

// The label as the editor and qarn-render show it: "997.0 Hz B5 +16 cents
// -20.0 dB", or "n/a" for a picture without a peak. Any thread.
void peakText(const SpectrumPeak& peak, char* out, std::size_t size);

}  // namespace analyzer
