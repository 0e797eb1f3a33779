#include "analyzer/peak_label.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace analyzer {

SpectrumPeak strongestPeak(const DisplayTables& tables, const SpectrumLevels& levels, int row, double binHz) {
    const float* weight = tables.weighting[row < 0 || row >= kWeightRows ? 0 : row];
    // Weighted level of bin k on one channel's curve, in dB.
    auto at = [&](const double* curve, int k) { return curve[k] + weight[k] / 3.0; };
    const double* best = levels.left;
    int peak = 1;
    double top = -HUGE_VAL;
    for (int k = 1; k <= kBins - 2; ++k)
        for (const double* curve : {levels.left, levels.right})
            if (at(curve, k) > top) {
                top = at(curve, k);
                best = curve;
                peak = k;
            }
    if (!(top > -200.0))
        return {false, 0.0, 0.0};
    double offset = 0.0, level = top;
    if (peak > 1 && peak < kBins - 2) {
        const double a = at(best, peak - 1), b = top, c = at(best, peak + 1);
        const double bend = a - 2.0 * b + c;
        if (bend < 0.0) {
            offset = 0.5 * (a - c) / bend;
            level = b - 0.25 * (a - c) * offset;
        }
    }
    return {true, (peak + offset) * binHz, level};
}

void noteLabel(double frequency, char* out, std::size_t size) {
    if (size == 0)
        return;
    out[0] = 0;
    if (!(frequency > 0.0) || !std::isfinite(frequency))
        return;
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const double key = 69.0 + 12.0 * std::log2(frequency / 440.0);  // MIDI numbering: 60 is C4
    const double nearest = std::floor(key + 0.5);
    const int cents = static_cast<int>(std::lround((key - nearest) * 100.0));
    const long n = static_cast<long>(nearest);
    const long pitch = ((n % 12) + 12) % 12;
    const long octave = (n - pitch) / 12 - 1;
    std::snprintf(out, size, "%s%ld %+d cents", kNames[pitch], octave, cents);
}

void peakText(const SpectrumPeak& peak, char* out, std::size_t size) {
    if (!peak.found) {
        std::snprintf(out, size, "n/a");
        return;
    }
    char note[32];
    noteLabel(peak.frequency, note, sizeof note);
    std::snprintf(out, size, "%.1f Hz %s %.1f dB", peak.frequency, note, peak.level);
}

}  // namespace analyzer
