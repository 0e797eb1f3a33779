#include "analyzer/analysis.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace analyzer;

namespace {

class Analysis : public ::testing::Test {
protected:
    // Built once for the suite: the build is the slow part.
    static void SetUpTestSuite() { tables_ = new SharedRef<DisplayTables>(displayTablesSlot()); }
    static void TearDownTestSuite() { delete tables_; }

    const DisplayTables& tables() { return *tables_->get(); }

    // A record whose time-ordered frames are (left(i), right(i)); the ring
    // starts at an arbitrary slot so that the readers must unwrap it.
    static std::unique_ptr<CaptureBuffer> record(const std::function<double(int)>& left,
                                                 const std::function<double(int)>& right,
                                                 std::uint32_t writeIndex = 1234) {
        auto c = std::make_unique<CaptureBuffer>();
        c->writeIndex = writeIndex;
        c->spare = 0;
        for (int i = 0; i < kFftSize; ++i)
            c->frames[(writeIndex + static_cast<std::uint32_t>(i)) % kRingFrames] = {left(i), right(i)};
        return c;
    }
    static double silence(int) { return 0.0; }

    std::vector<Complex> work_ = std::vector<Complex>(kFftSize);
    static SharedRef<DisplayTables>* tables_;
};

SharedRef<DisplayTables>* Analysis::tables_ = nullptr;

constexpr double kBinHz = 44100.0 / 8192.0;

}  // namespace

TEST_F(Analysis, TablesAreBuiltAndTheCallersFpModeIsRestored) {
    ASSERT_TRUE(*tables_);
    // A caller's mode that is neither the default nor the tables' own (round
    // down and flush to zero), so that a build which resets it is caught.
    const unsigned saved = _mm_getcsr();
    const unsigned before = 0x1F80u | 0x2000u | 0x8000u;
    _mm_setcsr(before);
    DisplayTables* t = buildDisplayTables();
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(after & ~0x3Fu, before) << std::hex << after;
    freeDisplayTables(t);
    double sum = 0;
    for (double w : tables().window) sum += w;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    for (int i = 0; i < kFftSize; ++i) {
        ASSERT_GE(tables().scopeWindow[i], 0.0);
        ASSERT_LE(tables().scopeWindow[i], 1.0);
        if (i >= 4410) {
            ASSERT_EQ(tables().scopeWindow[i], 0.0);
        }
    }
}

// Also under the truncating mode the display runs its pictures in.
TEST_F(Analysis, SineAtBinCentreOnTheLeftOnly) {
    for (bool truncating : {false, true}) {
        SCOPED_TRACE(truncating ? "truncating" : "nearest");
        auto c = record([](int i) { return std::sin(2 * M_PI * 186.0 * i / 8192.0); }, silence);
        auto levels = std::make_unique<SpectrumLevels>();
        {
            std::unique_ptr<TruncatingFpMode> mode(truncating ? new TruncatingFpMode : nullptr);
            spectralFrame(tables(), *c, work_.data(), *levels);
        }
        EXPECT_NEAR(levels->left[186], -6.02, 0.05);
        EXPECT_NEAR(levels->mid[186], -12.04, 0.05);
        double loudestRight = -1000;
        for (int k = 1; k < kBins - 1; ++k) loudestRight = std::max(loudestRight, levels->right[k]);
        EXPECT_LT(loudestRight, -200.0);
        // Far from the tone, the window leaves nothing.
        EXPECT_LT(levels->left[186 + 40], -150.0);
        EXPECT_EQ(levels->left[0], -100.0);
    }
}

// Every bin's three levels are 10 log10 of its power (plus the 1e-40 floor),
// held against a plain DFT of the windowed record: bins next to each other
// differ, so levels landing in a neighbour's slot show, as do the last bins.
TEST_F(Analysis, EveryBinReadsItsOwnPower) {
    std::mt19937 rng(99);
    std::normal_distribution<double> noise(0.0, 0.1);
    std::vector<double> l(kFftSize), r(kFftSize);
    for (int i = 0; i < kFftSize; ++i) {
        l[i] = noise(rng) + 0.5 * std::sin(2 * M_PI * 20.5 * i / kFftSize);
        r[i] = noise(rng) * (i % 3 == 0 ? 2.0 : 0.5);
    }
    auto c = record([&](int i) { return l[i]; }, [&](int i) { return r[i]; }, 5000);
    auto levels = std::make_unique<SpectrumLevels>();
    spectralFrame(tables(), *c, work_.data(), *levels);
    std::vector<int> bins;
    for (int k = 1; k <= 64; ++k) bins.push_back(k);
    for (int k : {2047, 2048, kBins - 4, kBins - 3, kBins - 2}) bins.push_back(k);
    for (int k : bins) {
        double lr = 0, li = 0, rr = 0, ri = 0;
        for (int n = 0; n < kFftSize; ++n) {
            const double a = -2 * M_PI * static_cast<double>((static_cast<long long>(k) * n) % kFftSize) / kFftSize;
            const double w = tables().window[n];
            lr += l[n] * w * std::cos(a), li += l[n] * w * std::sin(a);
            rr += r[n] * w * std::cos(a), ri += r[n] * w * std::sin(a);
        }
        auto db = [](double re, double im) { return 10.0 * std::log10(re * re + im * im + 1e-40); };
        EXPECT_NEAR(levels->left[k], db(lr, li), 1e-6) << k;
        EXPECT_NEAR(levels->right[k], db(rr, ri), 1e-6) << k;
        EXPECT_NEAR(levels->mid[k], db(0.5 * (lr + rr), 0.5 * (li + ri)), 1e-4) << k;
    }
}

TEST_F(Analysis, SilenceReadsTheFloors) {
    auto c = record(silence, silence);
    auto levels = std::make_unique<SpectrumLevels>();
    spectralFrame(tables(), *c, work_.data(), *levels);
    for (int k = 1; k < kBins; ++k) {
        ASSERT_NEAR(levels->left[k], -400.0, 1e-9) << k;
        ASSERT_NEAR(levels->right[k], -400.0, 1e-9) << k;
        ASSERT_NEAR(levels->mid[k], -400.0f, 1e-3f) << k;
    }
    double energies[kBands], bars[kBars];
    bandEnergies(tables(), *c, work_.data(), energies);
    barLevels(energies, bars);
    for (double level : bars) ASSERT_NEAR(level, -200.0, 1e-6);
}

TEST_F(Analysis, FrequencyAxisAndWeighting) {
    const DisplayTables& t = tables();
    EXPECT_NEAR(t.logX[1], -0.19, 0.005);
    EXPECT_LT(t.logX[3], 0.0f);            // 16.1 Hz
    EXPECT_GT(t.logX[4], 0.0f);            // 21.5 Hz
    EXPECT_LT(t.logX[117], 0.5f);          // 629.8 Hz
    EXPECT_GT(t.logX[118], 0.5f);          // 635.2 Hz
    EXPECT_NEAR(t.logX[3715], 1.0, 1e-4);  // 19999 Hz
    // Weighting rows in display units (3 per dB).
    struct Case {
        int row, bin;
        double dB, tolerance;
    } cases[] = {
        {0, 186, 0.0, 0.0},    {3, 186, 0.0, 0.02},   {1, 1, -22.69, 0.01},
        {5, 186, 0.004, 0.01}, {5, 1858, -2.49, 0.1},  // A at 10 kHz
        {5, 19, -19.0, 0.2},                           // A at 102 Hz
    };
    for (const Case& c : cases)
        EXPECT_NEAR(t.weighting[c.row][c.bin] / 3.0, c.dB, c.tolerance) << c.row << " " << c.bin;
    // One octave up adds 3, 4.5, 6 and 12 dB (in units of 10 log10 2) on the tilt rows.
    const double perOctave[] = {0, 3, 4.5, 6, 12};
    for (int row = 1; row <= 4; ++row)
        EXPECT_NEAR((t.weighting[row][372] - t.weighting[row][186]) / 3.0,
                    perOctave[row] * 10.0 * std::log10(2.0) / 3.0, 0.02)
            << row;
    EXPECT_NEAR(t.inverseFrequency[186], 1.0 / (186 * kBinHz), 1e-15);
    const std::int32_t grid[4][9] = {{-71, 0, 42, 72, 96, 115, 131, 144, 157},
                                     {168, 240, 282, 312, 336, 355, 371, 384, 397},
                                     {408, 480, 522, 552, 576, 595, 611, 624, 637},
                                     {648, 720, 762, 792, 816, 835, 851, 864, 877}};
    for (int m = 0; m < 4; ++m)
        for (int d = 0; d < 9; ++d) EXPECT_EQ(t.gridX[m][d], grid[m][d]) << m << " " << d;
}

TEST_F(Analysis, BandKernelLengths) {
    struct Case {
        int band, length;
    } cases[] = {{0, 8192}, {85, 8192}, {86, 8153}, {239, 99}};
    for (const Case& c : cases) {
        EXPECT_EQ(bandKernelLength(c.band), c.length) << c.band;
        // Back in time order, the kernel is that long and no longer.
        std::vector<Complex> k(tables().bandKernels[c.band], tables().bandKernels[c.band] + kFftSize);
        fftDit(k.data(), kFftSize, twiddleStep(kFftSize, +1));
        scaleByInverse(k.data(), kFftSize);
        int last = 0;
        double peak = 0;
        for (int n = 0; n < kFftSize; ++n) peak = std::max(peak, std::fabs(k[n].re));
        for (int n = 0; n < kFftSize; ++n)
            if (std::fabs(k[n].re) > 1e-12 * peak)
                last = n;
        EXPECT_EQ(last + 1, c.length) << c.band;
    }
}

TEST_F(Analysis, SineLightsTheBarsAroundItsFrequency) {
    auto c = record([](int i) { return std::sin(2 * M_PI * 1000.0 * i / 44100.0); },
                    [](int i) { return 0.5 * std::sin(2 * M_PI * 1000.0 * i / 44100.0); });
    double energies[kBands], bars[kBars];
    bandEnergies(tables(), *c, work_.data(), energies);
    barLevels(energies, bars);
    int loudest = 0;
    for (int m = 1; m < kBars; ++m)
        if (bars[m] > bars[loudest])
            loudest = m;
    const double barHz = std::sqrt(bandFrequency(2 * loudest) * bandFrequency(2 * loudest + 1));
    EXPECT_NEAR(std::log2(barHz / 1000.0), 0.0, 1.0 / 20.0);  // half a bar
    for (int m = 0; m < kBars; ++m) {
        const double octaves =
            std::fabs(std::log2(std::sqrt(bandFrequency(2 * m) * bandFrequency(2 * m + 1)) / 1000.0));
        if (octaves > 1.0) {
            EXPECT_LT(bars[m], bars[loudest] - 60.0) << m;
        }
    }
}

TEST_F(Analysis, SkippedKernelBinsChangeNoBandEnergy) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> l(kFftSize), r(kFftSize);
    for (int i = 0; i < kFftSize; ++i) l[i] = noise(rng), r[i] = noise(rng);
    const std::function<double(int)> signals[][2] = {
        {[&](int i) { return l[i]; }, [&](int i) { return r[i]; }},
        {[&](int i) {
             double s = 0;
             for (double f : {31.0, 440.0, 3000.0, 15000.0}) s += 0.2 * std::sin(2 * M_PI * f * i / 44100.0);
             return s + 0.01 * l[i];
         },
         [&](int i) { return 0.5 * std::sin(2 * M_PI * 97.0 * i / 44100.0) + 1e-3 * r[i]; }},
        {[&](int i) { return i == 4000 ? 1.0 : 0.0; }, silence},
    };
    for (const auto& s : signals) {
        auto c = record(s[0], s[1]);
        double fast[kBands], full[kBands];
        bandEnergies(tables(), *c, work_.data(), fast);
        bandEnergiesFull(tables(), *c, work_.data(), full);
        for (int b = 0; b < kBands; ++b) ASSERT_NEAR(fast[b], full[b], 1e-9 * full[b]) << b;
    }
}

TEST_F(Analysis, PeakHoldKeepsATransientUntilSwitchedOff) {
    auto levels = std::make_unique<SpectrumLevels>();
    std::vector<float> hold(kBins);
    clearPeakHold(hold.data());
    auto loud = record([](int i) { return std::sin(2 * M_PI * 186.0 * i / 8192.0); }, silence);
    auto quiet = record(silence, silence);
    spectralFrame(tables(), *loud, work_.data(), *levels);
    updatePeakHold(hold.data(), *levels, true);
    const float held = hold[186];
    EXPECT_NEAR(held, 1.0 + 3.0 * 6.02, 0.2);
    spectralFrame(tables(), *quiet, work_.data(), *levels);
    updatePeakHold(hold.data(), *levels, true);
    EXPECT_EQ(hold[186], held);
    updatePeakHold(hold.data(), *levels, false);
    updatePeakHold(hold.data(), *levels, true);
    for (float h : hold) ASSERT_EQ(h, kEmptyHold);
}

TEST_F(Analysis, BarMarksJumpUpAndFallOneRowPerPicture) {
    BarState state;
    double levels[kBars];
    int tops[kBars];
    for (double& l : levels) l = -10.0;  // row 31
    updateBars(state, levels, tops);
    EXPECT_EQ(tops[0], 31);
    EXPECT_EQ(state.barFall[0], 31u);
    for (double& l : levels) l = -200.0;
    for (int picture = 1; picture <= 3; ++picture) {
        updateBars(state, levels, tops);
        EXPECT_EQ(state.barFall[5], 31u + static_cast<std::uint32_t>(picture));
    }
    levels[7] = 10.0;  // above the top of the view
    updateBars(state, levels, tops);
    EXPECT_EQ(tops[7], 0);
    EXPECT_EQ(state.barFall[7], 0u);
    levels[7] = -200.0;
    for (int picture = 0; picture < 400; ++picture) updateBars(state, levels, tops);
    EXPECT_EQ(state.barFall[7], 300u);
}

// A waveform that repeats every 441 frames and whose start moves by 100
// frames per picture: the left trace keeps the same phase.
TEST_F(Analysis, ScopeFollowsAMovingPeriodicSignal) {
    auto state = std::make_unique<ScopeAlignment>();
    auto wave = [](long i) {
        const double p = 2 * M_PI * double(((i % 441) + 441) % 441) / 441.0;
        return std::sin(p) + 0.5 * std::sin(3 * p + 1.0);
    };
    std::uint32_t writeIndex = 0;
    long start = 0;  // stream frame at ring time-order index 0
    double previousPhase = -1;
    for (int picture = 0; picture < 30; ++picture) {
        auto c = record([&](int i) { return wave(start + i); }, silence, writeIndex);
        alignScope(tables(), *c, *state, false);
        ASSERT_LT(std::abs(state->scopeCounter), kScopeLimit);
        // Stream frame at the left trace's first slot.
        const long first = start + ((scopeLeftStart(*c, *state) - writeIndex) & (kRingFrames - 1));
        const double phase = double(first % 441);
        if (picture > 0) {
            EXPECT_EQ(phase, previousPhase) << picture;
        }
        previousPhase = phase;
        writeIndex = (writeIndex + 100) & (kRingFrames - 1);
        start += 100;
    }
}

TEST_F(Analysis, AlignModeFindsTheDelayOfTheRightChannel) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> stream(kFftSize + 200);
    // Low-pass noise: what a scope typically shows.
    double y = 0;
    for (double& v : stream) v = y = 0.9 * y + noise(rng);
    for (int d : {0, 7, 33, 150}) {
        auto state = std::make_unique<ScopeAlignment>();
        auto c = record([&](int i) { return stream[static_cast<std::size_t>(i) + 200]; },
                        [&](int i) { return stream[static_cast<std::size_t>(i + 200 - d)]; });
        alignScope(tables(), *c, *state, true);
        alignScope(tables(), *c, *state, true);
        EXPECT_EQ(state->rightLag, d);
        // The right trace starts d slots after the left one.
        EXPECT_EQ((scopeRightStart(*c, *state) - scopeLeftStart(*c, *state)) & (kRingFrames - 1),
                  static_cast<std::uint32_t>(d));
    }
}
