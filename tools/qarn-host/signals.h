// Generated stereo test signals, produced frame by frame so that a real-time
// run can go on for as long as it likes.
//
//   sine:HZ[:AMP]   left a sine at HZ, right one at 1.5 x HZ (default 1000, 0.5)
//   noise[:AMP]     white noise, independent per channel (default 0.5)
//   sine-noise:HZ[:AMP[:NOISE]]  the sine plus white noise (default 1000, 0.5, 0.05)
//   impulse         one full-scale frame at the start, then silence
//   music           a few harmonic tones in a slow chord progression with
//                   swelling levels, a bass and a little noise (peak about -7 dBFS)
//
// All of them are deterministic: the same frames for the same sample rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// One generator per thread (it keeps the noise state).
class SignalGenerator {
public:
    // False with `error` set for an unknown signal.
    bool configure(const std::string& description, double sampleRate, std::string& error);
    // The next `frames` frames into left and right.
    void generate(float* left, float* right, int frames);
    void generate(double* left, double* right, int frames);

private:
    enum class Kind { Sine, Noise, SineNoise, Impulse, Music };
    void next(double& l, double& r);
    double music(double t, int channel);

    Kind kind_ = Kind::Sine;
    std::vector<double> args_;
    double rate_ = 44100.0;
    std::uint64_t frame_ = 0;
    std::uint32_t seed_ = 12345;
    double noiseState_[2] = {};
};

}  // namespace host
