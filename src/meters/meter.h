// Meter: the readings of one plug-in instance, measured on the audio side
// from every sample at the host's rate: loudness (BS.1770-4 / EBU R 128),
// loudness range (EBU Tech 3342), true and sample peaks, and the
// correlation of left and right. Nothing here knows of pixels or windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "meters/loudness.h"
#include "meters/true_peak.h"

namespace meters {

// What the meter shows, in dB; -inf where a level has no value, NaN for a
// correlation that has none. Everything counts from the last reset.
struct Readings {
    double momentary;         // LUFS, the last 400 ms
    double shortTerm;         // LUFS, the last 3 s
    double integrated;        // LUFS, gated at -70 LUFS and -10 LU
    double range;             // LU, EBU Tech 3342; 0 until blocks pass its gates
    double momentaryMax;      // LUFS, the largest momentary value
    double shortTermMax;      // LUFS, the largest short-term value
    double truePeak[2];       // dBTP per channel, the last 100 ms
    double truePeakMax[2];    // dBTP per channel
    double samplePeak[2];     // dBFS per channel, the last 100 ms
    double samplePeakMax[2];  // dBFS per channel
    double correlation;       // -1 .. +1, the last 400 ms; NaN for silence
    double correlationTotal;  // the same over everything measured
    double seconds;           // audio measured
    std::uint32_t channels;   // 1 (then channel 1 repeats channel 0) or 2
    std::uint32_t generation;  // resets honoured so far
};
static_assert(std::is_trivially_copyable<Readings>::value, "published as words");
static_assert(sizeof(Readings) % 8 == 0, "published as words");

// The hand-off of Readings from the audio side to any reader: a sequence
// lock over relaxed atomic words. The writer never waits; a reader retries
// while a write overlaps its copy.
class ReadingsBoard {
public:
    ReadingsBoard();
    // One writer at a time (the meter's owner thread).
    void publish(const Readings& r);
    // Any thread. False before the first publish, or when writes kept
    // overlapping the copy (out is then untouched).
    bool read(Readings& out) const;

private:
    static constexpr int kWords = sizeof(Readings) / 8;
    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<std::uint64_t> words_[kWords];
};

class Meter {
public:
    // Host thread: allocates the gate histograms (256 KiB).
    Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    // Host thread, never while process runs: coefficients for `rate`
    // (taken as at least 8 kHz), `channels` 1 or 2 (others read as 2), every
    // measure cleared and published. Allocates nothing.
    void prepare(double rate, int channels);
    // Any thread: asks the audio thread to clear every measure at the start
    // of its next process call; never waits.
    void requestReset();
    // Audio thread: no allocation, no lock, no wait. in[0] (and in[1] for
    // two channels) hold `frames` samples. Publishes the readings every
    // 100 ms of audio and after a reset.
    void process(const double* const* in, int frames);
    // The thread that calls process: the readings now, with the peaks and
    // the overall correlation of the samples since the last 100 ms step.
    Readings measure() const;
    // Any thread: the last published readings (see ReadingsBoard::read).
    bool read(Readings& out) const { return board_.read(out); }

    double rate() const { return rate_; }
    int channels() const { return channels_; }
    int stepFrames() const { return stepFrames_; }  // samples in 100 ms
    int truePeakFactor() const { return truePeak_.factor(); }

private:
    void clearMeasures();
    void measureSpan(const double* left, const double* right, int frames);
    void endStep();

    static constexpr int kShortSteps = 30;     // 3 s in 100 ms steps
    static constexpr int kMomentarySteps = 4;  // 400 ms

    double rate_ = 48000.0;
    int channels_ = 2;
    int stepFrames_ = 4800;
    int stepLeft_ = 4800;

    // K-weighting, left and right side by side.
    alignas(16) double coeff_[10][2];  // shelf b0 b1 b2 a1 a2, high-pass b0 b1 b2 a1 a2
    alignas(16) double state_[4][2];   // shelf s1 s2, high-pass s1 s2

    // The step being measured.
    double stepEnergy_ = 0.0;                  // K-weighted squares, both channels
    double stepLr_ = 0.0, stepLl_ = 0.0, stepRr_ = 0.0;  // raw products
    double stepSample_[2] = {0.0, 0.0};
    double stepTrue_[2] = {0.0, 0.0};

    // Completed steps.
    std::uint64_t steps_ = 0;
    double energy_[kShortSteps];  // ring, steps_ % 30 is the next
    double products_[kMomentarySteps][3];  // ring of lr, ll, rr
    double totalLr_ = 0.0, totalLl_ = 0.0, totalRr_ = 0.0;
    double lastSample_[2], lastTrue_[2], maxSample_[2], maxTrue_[2];
    double momentary_, shortTerm_, momentaryMax_, shortTermMax_, integrated_, range_;
    std::uint64_t frames_ = 0;

    GatedHistogram blocks_;      // 400 ms blocks every 100 ms
    GatedHistogram shortTerms_;  // 3 s blocks every second
    TruePeak truePeak_;

    std::atomic<std::uint32_t> resetRequests_{0};
    std::uint32_t resetsSeen_ = 0;
    std::uint32_t generation_ = 0;
    ReadingsBoard board_;
};

}  // namespace meters
