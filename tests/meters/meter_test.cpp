#include "meters/meter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using meters::Meter;
using meters::Readings;

namespace {

constexpr double kPi = 3.141592653589793;

double amplitude(double db) { return std::pow(10.0, db / 20.0); }

// Planar audio of one or two channels.
struct Audio {
    double rate;
    std::vector<double> ch[2];
    int channels() const { return ch[1].empty() ? 1 : 2; }
    std::size_t frames() const { return ch[0].size(); }
};

// Feeds `audio` in blocks of `block` frames, so that steps end inside blocks.
void feed(Meter& meter, const Audio& audio, int block = 997) {
    for (std::size_t at = 0; at < audio.frames(); at += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), audio.frames() - at));
        const double* in[2] = {audio.ch[0].data() + at, audio.channels() == 2 ? audio.ch[1].data() + at : nullptr};
        meter.process(in, n);
    }
}

// A stereo sine of the same level and phase on both channels, `seconds`
// long per (seconds, dBFS) segment, phase continuous across segments.
// Made by rotating a phasor (cheap enough for minutes of audio in the
// sanitizer build), fed as it is made.
void feedTones(Meter& meter, double hz, const std::vector<std::pair<double, double>>& segments) {
    const double w = 2.0 * kPi * hz / meter.rate();
    const double cw = std::cos(w), sw = std::sin(w);
    double re = 1.0, im = 0.0;
    std::vector<double> block(4096);
    const double* in[2] = {block.data(), block.data()};
    for (const auto& [seconds, db] : segments) {
        const double amp = amplitude(db);
        auto left = static_cast<long>(std::lround(seconds * meter.rate()));
        while (left > 0) {
            const int n = static_cast<int>(std::min<long>(left, 4096));
            for (int i = 0; i < n; ++i) {
                block[static_cast<std::size_t>(i)] = amp * im;
                const double r = re * cw - im * sw;
                im = re * sw + im * cw;
                re = r;
            }
            // Keep the phasor on the unit circle.
            const double norm = 1.0 / std::sqrt(re * re + im * im);
            re *= norm;
            im *= norm;
            meter.process(in, n);
            left -= n;
        }
    }
}

Readings measureTones(double hz, const std::vector<std::pair<double, double>>& segments) {
    auto meter = std::make_unique<Meter>();
    meter->prepare(48000.0, 2);
    feedTones(*meter, hz, segments);
    return meter->measure();
}

Readings measureAll(const Audio& audio, int block = 997) {
    auto meter = std::make_unique<Meter>();
    meter->prepare(audio.rate, audio.channels());
    feed(*meter, audio, block);
    return meter->measure();
}

}  // namespace

// EBU Tech 3341's minimal-compliance signals that are defined by their
// description: a 1 kHz stereo sine at 48 kHz, steady or switching level.
// The switching ones read -23.0 only if both gates work.
TEST(Meter, Tech3341LoudnessCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> segments;
        bool steady;  // momentary and short-term read the level too
        double expected;
    };
    const Case cases[] = {
        {"1: -23 dBFS", {{20.0, -23.0}}, true, -23.0},
        {"2: -33 dBFS", {{20.0, -33.0}}, true, -33.0},
        {"3: -36/-23/-36", {{10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}}, false, -23.0},
        {"4: -72/-36/-23/-36/-72", {{10.0, -72.0}, {10.0, -36.0}, {60.0, -23.0}, {10.0, -36.0}, {10.0, -72.0}},
         false, -23.0},
        {"5: -26/-20/-26", {{20.0, -26.0}, {20.1, -20.0}, {20.0, -26.0}}, false, -23.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Readings r = measureTones(1000.0, c.segments);
        EXPECT_NEAR(r.integrated, c.expected, 0.1);
        if (c.steady) {
            EXPECT_NEAR(r.momentary, c.expected, 0.1);
            EXPECT_NEAR(r.shortTerm, c.expected, 0.1);
            EXPECT_NEAR(r.momentaryMax, c.expected, 0.1);
            EXPECT_NEAR(r.shortTermMax, c.expected, 0.1);
        }
    }
}

// Tech 3341's true-peak sines at 48 kHz: phases that put the samples off
// the crests, so the sample peak reads low and the true peak must not.
TEST(Meter, Tech3341TruePeakCases) {
    struct Case {
        double divisor;  // of the rate
        double phaseDegrees;
        double dbtp;
    };
    const Case cases[] = {{4.0, 0.0, -6.0}, {4.0, 45.0, -6.0}, {6.0, 60.0, -6.0}, {8.0, 67.5, -6.0}, {4.0, 45.0, 3.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fs/" << c.divisor << " at " << c.phaseDegrees << " degrees, "
                                        << c.dbtp << " dBTP");
        Audio a{48000.0, {}};
        // A 20 ms fade in: a sine switched on at full level overshoots
        // between its first samples.
        const double amp = amplitude(c.dbtp);
        for (int i = 0; i < 48000; ++i) {
            const double fade = i < 960 ? 0.5 - 0.5 * std::cos(kPi * i / 960.0) : 1.0;
            a.ch[0].push_back(fade * amp * std::sin(2.0 * kPi * i / c.divisor + c.phaseDegrees * kPi / 180.0));
        }
        a.ch[1] = a.ch[0];
        const Readings r = measureAll(a);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_GE(r.truePeakMax[ch], c.dbtp - 0.4);
            EXPECT_LE(r.truePeakMax[ch], c.dbtp + 0.2);
        }
        if (c.phaseDegrees != 0.0 || c.divisor != 4.0) {
            EXPECT_LT(r.samplePeakMax[0], c.dbtp - 0.5) << "the case must put the samples off the crests";
        }
    }
}

// EBU Tech 3342's cases: two levels of a 1 kHz stereo sine, 20 s each.
TEST(Meter, Tech3342RangeCases) {
    struct Case {
        double first, second, range;
    };
    for (const Case& c : {Case{-20.0, -30.0, 10.0}, Case{-20.0, -15.0, 5.0}, Case{-40.0, -20.0, 20.0}}) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        const Readings r = measureTones(1000.0, {{20.0, c.first}, {20.0, c.second}});
        EXPECT_NEAR(r.range, c.range, 1.0);
    }
}

namespace {

Audio noise(double rate, double seconds, int channels, double db, unsigned seed) {
    Audio a{rate, {}};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double amp = amplitude(db);
    const auto n = static_cast<std::size_t>(seconds * rate);
    for (int c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < n; ++i) a.ch[c].push_back(amp * u(rng));
    return a;
}

// Tones of a melody over a bass, the level drifting by 20 dB over seconds
// and the right channel a little different: material whose loudness moves.
Audio musicLike(double rate, double seconds) {
    Audio a{rate, {}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const auto n = static_cast<std::size_t>(seconds * rate);
    const double notes[] = {220.0, 261.6, 329.6, 392.0, 440.0, 523.3, 659.3, 880.0};
    double p1 = 0.0, p2 = 0.0, p3 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double hz = notes[static_cast<std::size_t>(t * 2.0) % 8];
        const double level = amplitude(-18.0 + 10.0 * std::sin(2.0 * kPi * t / 7.0));
        p1 += 2.0 * kPi * hz / rate;
        p2 += 2.0 * kPi * hz * 3.0 / rate;
        p3 += 2.0 * kPi * 55.0 / rate;
        const double tone = 0.6 * std::sin(p1) + 0.2 * std::sin(p2) + 0.4 * std::sin(p3);
        a.ch[0].push_back(level * (tone + 0.05 * u(rng)));
        a.ch[1].push_back(level * (0.8 * tone + 0.3 * std::sin(p1 * 1.5) + 0.05 * u(rng)));
    }
    return a;
}

struct Reference {
    double integrated, range, momentaryMax, shortTermMax, truePeak[2], samplePeak[2];
};

// libebur128 over the same samples, fed in 100 ms pieces so that its
// momentary and short-term values can be read as often as ours are made.
Reference reference(const Audio& audio) {
    const int channels = audio.channels();
    const unsigned long rate = static_cast<unsigned long>(audio.rate);
    ebur128_state* st = ebur128_init(static_cast<unsigned>(channels), rate,
                                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    Reference r{-HUGE_VAL, 0.0, -HUGE_VAL, -HUGE_VAL, {0, 0}, {0, 0}};
    const std::size_t step = (rate + 5) / 10;
    std::vector<double> interleaved(step * static_cast<std::size_t>(channels));
    for (std::size_t at = 0; at < audio.frames(); at += step) {
        const std::size_t n = std::min(step, audio.frames() - at);
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) interleaved[i * channels + c] = audio.ch[c][at + i];
        ebur128_add_frames_double(st, interleaved.data(), n);
        if (n == step) {
            double m, s;
            ebur128_loudness_momentary(st, &m);
            ebur128_loudness_shortterm(st, &s);
            r.momentaryMax = std::max(r.momentaryMax, m);
            r.shortTermMax = std::max(r.shortTermMax, s);
        }
    }
    ebur128_loudness_global(st, &r.integrated);
    ebur128_loudness_range(st, &r.range);
    for (int c = 0; c < channels; ++c) {
        double tp, sp;
        ebur128_true_peak(st, static_cast<unsigned>(c), &tp);
        ebur128_sample_peak(st, static_cast<unsigned>(c), &sp);
        r.truePeak[c] = 20.0 * std::log10(tp);
        r.samplePeak[c] = 20.0 * std::log10(sp);
    }
    ebur128_destroy(&st);
    return r;
}

// Equal within `tolerance`, or both -inf.
void expectClose(double ours, double theirs, double tolerance, const char* what) {
    if (std::isinf(theirs) && theirs < 0.0) {
        EXPECT_TRUE(std::isinf(ours) && ours < 0.0) << what << ": " << ours << ", reference -inf";
        return;
    }
    EXPECT_NEAR(ours, theirs, tolerance) << what;
}

}  // namespace

// libebur128 as an independent yardstick on signals of other rates, widths
// and shapes: every value within 0.1 LU or 0.2 dB. A K-weighting with fixed
// 48 kHz coefficients fails at the other rates.
TEST(Meter, AgreesWithReferenceLibrary) {
    struct Case {
        const char* name;
        Audio audio;
    };
    const Case cases[] = {
        {"noise 44.1 kHz stereo", noise(44100.0, 10.0, 2, -20.0, 1)},
        {"noise 96 kHz stereo", noise(96000.0, 5.0, 2, -12.0, 2)},
        {"noise 192 kHz mono", noise(192000.0, 5.0, 1, -30.0, 3)},
        {"noise 22.05 kHz mono", noise(22050.0, 8.0, 1, -6.0, 4)},
        {"music-like 48 kHz stereo", musicLike(48000.0, 30.0)},
        {"silence 48 kHz stereo", noise(48000.0, 2.0, 2, -HUGE_VAL, 5)},
        {"0.3 s of noise 44.1 kHz stereo", noise(44100.0, 0.3, 2, -10.0, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Readings ours = measureAll(c.audio);
        const Reference theirs = reference(c.audio);
        expectClose(ours.integrated, theirs.integrated, 0.1, "integrated");
        expectClose(ours.range, theirs.range, 0.1, "range");
        expectClose(ours.momentaryMax, theirs.momentaryMax, 0.1, "momentary max");
        expectClose(ours.shortTermMax, theirs.shortTermMax, 0.1, "short-term max");
        for (int ch = 0; ch < c.audio.channels(); ++ch) {
            expectClose(ours.truePeakMax[ch], theirs.truePeak[ch], 0.2, "true peak");
            expectClose(ours.samplePeakMax[ch], theirs.samplePeak[ch], 0.2, "sample peak");
        }
    }
}

TEST(Meter, CorrelationOfLeftAndRight) {
    const Audio base = noise(48000.0, 1.0, 2, -20.0, 11);
    struct Case {
        const char* name;
        std::vector<double> right;
        bool silentLeft;
        double expected;  // NaN: n/a
    };
    std::vector<double> inverted = base.ch[0], silent(base.frames(), 0.0);
    for (double& v : inverted) v = -v;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"identical", base.ch[0], false, 1.0},
        {"inverted", inverted, false, -1.0},
        {"independent noises", base.ch[1], false, 0.0},
        {"silent right", silent, false, 0.0},
        {"silence", silent, true, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Audio a{48000.0, {c.silentLeft ? silent : base.ch[0], c.right}};
        const Readings r = measureAll(a);
        for (double v : {r.correlation, r.correlationTotal}) {
            if (std::isnan(c.expected))
                EXPECT_TRUE(std::isnan(v)) << v;
            else
                EXPECT_NEAR(v, c.expected, 0.05);
        }
    }
}

// A reset asked for on another thread clears every measure at the audio
// thread's next block, and the published readings follow.
TEST(Meter, ResetRequestClearsAtTheNextBlock) {
    auto meter = std::make_unique<Meter>();
    meter->prepare(48000.0, 2);
    feedTones(*meter, 1000.0, {{5.0, -10.0}});
    std::thread([&] { meter->requestReset(); }).join();
    feedTones(*meter, 1000.0, {{5.0, -30.0}});
    Readings published;
    ASSERT_TRUE(meter->read(published));
    EXPECT_EQ(published.generation, 1u);
    EXPECT_NEAR(published.momentaryMax, -30.0, 0.1);
    EXPECT_NEAR(published.integrated, -30.0, 0.1);
    EXPECT_NEAR(published.samplePeakMax[0], -30.0, 0.01);
    EXPECT_LT(published.truePeakMax[1], -29.5);
    EXPECT_NEAR(published.seconds, 5.0, 0.1);
}

// The readings cross threads whole: a reader never sees half of one
// publish and half of another.
TEST(Meter, PublishedReadingsAreNeverTorn) {
    meters::ReadingsBoard board;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        Readings r{};
        for (std::uint32_t k = 1; !stop.load(std::memory_order_relaxed); ++k) {
            r.momentary = r.shortTerm = r.integrated = r.range = r.correlation = r.seconds = k;
            r.generation = k;
            board.publish(r);
        }
    });
    // Until the reads have met thousands of publishes, however the two
    // threads are scheduled.
    long torn = 0, changes = 0;
    std::uint32_t last = 0;
    while (changes < 5000) {
        Readings r;
        if (!board.read(r))
            continue;
        changes += r.generation != last;
        last = r.generation;
        const double k = r.generation;
        if (r.momentary != k || r.shortTerm != k || r.integrated != k || r.range != k || r.correlation != k ||
            r.seconds != k)
            ++torn;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
}

// The eight-lane path (where the CPU has it) finds the same points as the
// four-lane one, on block lengths that leave every kind of remainder.
TEST(TruePeak, WideAndNarrowPathsAgree) {
    if (!meters::TruePeak::wideAvailable())
        GTEST_SKIP() << "no AVX2 and FMA here";
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const Audio a = noise(rate, 0.5, 1, -6.0, 21);
        meters::TruePeak wide, narrow;
        wide.prepare(rate, true);
        narrow.prepare(rate, false);
        std::size_t at = 0;
        for (int n = 1; at + static_cast<std::size_t>(n) <= a.frames(); at += static_cast<std::size_t>(n), n = n % 37 + 1) {
            const float w = wide.process(0, a.ch[0].data() + at, n), s = narrow.process(0, a.ch[0].data() + at, n);
            ASSERT_NEAR(w, s, 1e-5f * s) << "block of " << n << " at " << at;
        }
    }
}
