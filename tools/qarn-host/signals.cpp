#include "signals.h"

#include <cmath>
#include <cstdlib>

namespace host {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Chords as semitones above A2 (110 Hz), two seconds each: Am F C G.
constexpr int kChords[4][3] = {{12, 15, 19}, {8, 12, 15}, {15, 19, 22}, {10, 14, 17}};
constexpr int kBass[4] = {0, -4, 3, -2};
// A melody of eighth notes (0.25 s) over the eight-second cycle; -99 rests.
constexpr int kMelody[32] = {24, 27, 31, 27, 24, -99, 22, 24, 20, 24, 27, 24, 20, -99, 19, 20,
                             27, 31, 34, 31, 27, -99, 26, 27, 26, 29, 31, 29, 26, 24,  22, -99};

double noteHz(int semitones) {
    return 110.0 * std::pow(2.0, semitones / 12.0);
}

// A tone with falling harmonics, phase from the note's start so that each
// note begins cleanly.
double tone(double hz, double t, int harmonics) {
    double s = 0.0;
    for (int k = 1; k <= harmonics; ++k) s += std::sin(2.0 * kPi * hz * k * t) / std::pow(k, 1.3);
    return s * 0.55;
}

double envelope(double t, double attack, double decay) {
    return t < attack ? t / attack : 0.35 + 0.65 * std::exp(-(t - attack) / decay);
}
}  // namespace

bool SignalGenerator::configure(const std::string& description, double sampleRate, std::string& error) {
    const std::string name = description.substr(0, description.find(':'));
    args_.clear();
    for (std::size_t p = description.find(':'); p != std::string::npos; p = description.find(':', p + 1))
        args_.push_back(std::atof(description.c_str() + p + 1));
    if (name == "sine")
        kind_ = Kind::Sine;
    else if (name == "noise")
        kind_ = Kind::Noise;
    else if (name == "sine-noise")
        kind_ = Kind::SineNoise;
    else if (name == "impulse")
        kind_ = Kind::Impulse;
    else if (name == "music")
        kind_ = Kind::Music;
    else {
        error = "unknown signal \"" + description + "\" (sine:HZ[:AMP], noise[:AMP], sine-noise:HZ[:AMP[:NOISE]], impulse or music)";
        return false;
    }
    rate_ = sampleRate;
    frame_ = 0;
    seed_ = 12345;
    noiseState_[0] = noiseState_[1] = 0.0;
    return true;
}

double SignalGenerator::music(double t, int channel) {
    const double cycle = std::fmod(t, 8.0);
    const int bar = static_cast<int>(cycle / 2.0);
    const double inBar = cycle - bar * 2.0;
    // Slow swells, different per channel so that the stereo picture moves.
    const double swell = 0.75 + 0.25 * std::sin(2.0 * kPi * 0.07 * t + channel * 1.3);
    double s = 0.0;
    for (int v = 0; v < 3; ++v) {
        const double pan = v == 0 ? 0.8 : v == 1 ? 0.5 : 0.2;
        const double gain = (channel == 0 ? 1.0 - pan : pan) * 2.0;
        const double level = 0.09 * (0.8 + 0.2 * std::sin(2.0 * kPi * (0.05 + 0.02 * v) * t + v));
        s += gain * level * envelope(inBar, 0.03, 0.6) * tone(noteHz(kChords[bar][v]), inBar, 6);
    }
    s += 0.16 * envelope(inBar, 0.01, 0.4) * tone(noteHz(kBass[bar] - 12), inBar, 4);
    const int step = static_cast<int>(cycle / 0.25);
    if (kMelody[step] > -99) {
        const double inNote = cycle - step * 0.25;
        const double gain = channel == 0 ? 0.9 : 1.1;
        s += gain * 0.07 * envelope(inNote, 0.01, 0.12) * tone(noteHz(kMelody[step]), inNote, 8);
    }
    return 2.0 * s * swell;
}

void SignalGenerator::next(double& l, double& r) {
    const double i = static_cast<double>(frame_);
    switch (kind_) {
        case Kind::Sine: {
            const double f = args_.size() > 0 ? args_[0] : 1000.0, amp = args_.size() > 1 ? args_[1] : 0.5;
            l = amp * std::sin(2 * kPi * f * i / rate_);
            r = amp * std::sin(2 * kPi * 1.5 * f * i / rate_);
            break;
        }
        case Kind::Noise: {
            const double amp = args_.size() > 0 ? args_[0] : 0.5;
            double* out[2] = {&l, &r};
            for (double* s : out) {
                seed_ = seed_ * 1664525u + 1013904223u;
                *s = amp * (static_cast<double>(seed_ >> 8) / 8388608.0 - 1.0);
            }
            break;
        }
        case Kind::SineNoise: {
            const double f = args_.size() > 0 ? args_[0] : 1000.0, amp = args_.size() > 1 ? args_[1] : 0.5;
            const double noise = args_.size() > 2 ? args_[2] : 0.05;
            double* out[2] = {&l, &r};
            for (int c = 0; c < 2; ++c) {
                seed_ = seed_ * 1664525u + 1013904223u;
                *out[c] = amp * std::sin(2 * kPi * (c ? 1.5 : 1.0) * f * i / rate_) +
                          noise * (static_cast<double>(seed_ >> 8) / 8388608.0 - 1.0);
            }
            break;
        }
        case Kind::Impulse:
            l = r = frame_ == 0 ? 1.0 : 0.0;
            break;
        case Kind::Music: {
            const double t = i / rate_;
            double* out[2] = {&l, &r};
            for (int c = 0; c < 2; ++c) {
                seed_ = seed_ * 1664525u + 1013904223u;
                const double white = static_cast<double>(seed_ >> 8) / 8388608.0 - 1.0;
                // A one-pole low-pass leaves a soft hiss rather than a hard one.
                noiseState_[c] += 0.2 * (white - noiseState_[c]);
                *out[c] = music(t, c) + 0.01 * noiseState_[c];
            }
            break;
        }
    }
    ++frame_;
}

void SignalGenerator::generate(float* left, float* right, int frames) {
    for (int i = 0; i < frames; ++i) {
        double l = 0.0, r = 0.0;
        next(l, r);
        left[i] = static_cast<float>(l);
        right[i] = static_cast<float>(r);
    }
}

void SignalGenerator::generate(double* left, double* right, int frames) {
    for (int i = 0; i < frames; ++i) next(left[i], right[i]);
}

}  // namespace host
