// True peak per BS.1770 Annex 2: the samples interpolated by a polyphase
// FIR, the largest magnitude of the points between the samples.
#pragma once

namespace meters {

// Oversampling 4x below 96 kHz and 2x from 96 kHz, so that the points lie
// at least 192,000 times a second as at 48 kHz; from 192 kHz the samples
// alone are that dense and the true peak is the sample peak. The filter is
// a Hann-windowed sinc of 49 taps at the oversampled rate (12 taps a phase
// reaching 6 samples either side at 4x, 24 reaching 12 at 2x), each phase
// scaled to unit gain at DC: within 0.1 dB up to 0.7 of the Nyquist
// frequency at 4x (15.4 kHz at 44.1 kHz, 16.8 kHz at 48 kHz; 0.2 dB at
// 0.75) and up to 0.83 of it at 2x. Above that the points read low, as with
// every short interpolator: full-band white noise reads about 1.3 dB under
// an ideal interpolator's peak at 44.1 kHz, as libebur128 reads it too.
// The original samples are not among the points: the caller takes the
// sample peak beside them.
class TruePeak {
public:
    static constexpr int kMaxTaps = 24;   // per phase
    static constexpr int kMaxPhases = 3;  // interpolated points per sample

    // Host thread, never while process runs: the factor and the taps for
    // `rate`, the history cleared. `wide`: eight lanes with fused
    // multiply-adds (only where wideAvailable()), else four.
    void prepare(double rate, bool wide = wideAvailable());
    // Any thread: whether this CPU has AVX2 and FMA.
    static bool wideAvailable();
    // Owner thread. The samples before now count as silence.
    void clear();
    // Owner thread: the points that still lie before now (they lag the
    // input) are left out, so that a reset forgets the audio before it.
    void skipPointsBeforeNow() { skip_[0] = skip_[1] = taps_ / 2; }
    int factor() const { return factor_; }
    // Owner (audio) thread, no allocation: the largest |y| of the points
    // interpolated after `frames` new samples of `channel` (0 or 1), which
    // lag the input by half the taps of a phase.
    float process(int channel, const double* x, int frames);

private:
    int factor_ = 4;
    int phases_ = 3;
    int taps_ = 12;                                     // per phase
    bool wide_ = false;                                 // AVX2 and FMA at hand
    int skip_[2] = {0, 0};                              // input samples whose points are left out
    alignas(16) float coeff_[kMaxPhases][kMaxTaps][4];  // each tap in four lanes
    float history_[2][kMaxTaps - 1];                    // the last samples, oldest first
};

}  // namespace meters
