#include "analyzer/peak_label.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace analyzer;

namespace {

constexpr double kPi = 3.141592653589793;

class PeakLabel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tables_ = new SharedRef<DisplayTables>(displayTablesSlot()); }
    static void TearDownTestSuite() { delete tables_; }

    // The levels of a picture of sines (Hz, dBFS) on both channels, the
    // newest 8192 frames at 44.1 kHz, the ring starting at an odd slot.
    SpectrumLevels& frame(const std::vector<std::pair<double, double>>& sines) {
        auto capture = std::make_unique<CaptureBuffer>();
        capture->writeIndex = 777;
        capture->spare = 0;
        for (std::uint32_t i = 0; i < kRingFrames; ++i) {
            double v = 0.0;
            for (const auto& [hz, db] : sines)
                v += std::pow(10.0, db / 20.0) * std::sin(2.0 * kPi * hz * (i + 5000) / 44100.0 + 0.3);
            capture->frames[(capture->writeIndex + i) % kRingFrames] = {v, v};
        }
        spectralFrame(*tables_->get(), *capture, work_.data(), *levels_);
        return *levels_;
    }
    const DisplayTables& tables() { return *tables_->get(); }

    std::vector<Complex> work_ = std::vector<Complex>(kFftSize);
    std::unique_ptr<SpectrumLevels> levels_ = std::make_unique<SpectrumLevels>();
    static SharedRef<DisplayTables>* tables_;
};

SharedRef<DisplayTables>* PeakLabel::tables_ = nullptr;

}  // namespace

// A steady sine reads within 0.5 % or 1 Hz, whichever is larger, and at the
// height the picture's scale gives it: half its amplitude through the unit
// window, plus the weighting row's offset at that frequency.
TEST_F(PeakLabel, SinesAtTheirFrequencyAndLevel) {
    struct Case {
        double hz, db;
        int row;
    };
    const Case cases[] = {{30.0, -10.0, 0},   {31.7, -30.0, 0},  {100.0, -30.0, 0}, {440.0, -20.0, 0},
                          {997.0, -20.0, 0},  {2503.3, -45.0, 0}, {9000.0, -6.0, 0}, {15000.0, -20.0, 0},
                          {1234.5, -20.0, 3}, {7777.0, -12.0, 5}, {150.0, -24.0, 4}};
    ASSERT_TRUE(*tables_);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.db << " dBFS, weighting row " << c.row);
        const SpectrumPeak p = strongestPeak(tables(), frame({{c.hz, c.db}}), c.row);
        ASSERT_TRUE(p.found);
        EXPECT_NEAR(p.frequency, c.hz, std::max(0.005 * c.hz, 1.0));
        // The weighting at the sine's own frequency, from the table's bins.
        const double bin = c.hz / (44100.0 / kFftSize);
        const int k = static_cast<int>(bin);
        const double w = (tables().weighting[c.row][k] * (k + 1 - bin) + tables().weighting[c.row][k + 1] * (bin - k)) / 3.0;
        EXPECT_NEAR(p.level, c.db + 20.0 * std::log10(0.5) + w, 0.5);
    }
}

// Of two close sines the stronger is the peak, whichever side it lies on.
TEST_F(PeakLabel, TheStrongerOfTwoCloseSinesWins) {
    ASSERT_TRUE(*tables_);
    for (const auto& [strong, weak] : {std::pair{1000.0, 1060.0}, std::pair{1060.0, 1000.0}}) {
        const SpectrumPeak p = strongestPeak(tables(), frame({{strong, -14.0}, {weak, -20.0}}), 0);
        ASSERT_TRUE(p.found);
        EXPECT_NEAR(p.frequency, strong, 0.005 * strong);
        EXPECT_NEAR(p.level, -14.0 - 6.02, 0.5);
    }
}

TEST_F(PeakLabel, SilenceHasNoPeak) {
    ASSERT_TRUE(*tables_);
    EXPECT_FALSE(strongestPeak(tables(), frame({}), 0).found);
}

TEST(NoteLabel, NearestNoteAndCents) {
    struct Case {
        double hz;
        const char* label;
    };
    const Case cases[] = {{440.0, "A4 +0 cents"},      {997.0, "B5 +16 cents"},     {261.6256, "C4 +0 cents"},
                          {277.1826, "C#4 +0 cents"},  {430.0, "A4 -40 cents"},     {16.3516, "C0 +0 cents"},
                          {27.5, "A0 +0 cents"},       {4186.009, "C8 +0 cents"},   {12.0, "G-1 -36 cents"},
                          {1000.0, "B5 +21 cents"},    {0.0, ""}};
    for (const Case& c : cases) {
        char s[32];
        noteLabel(c.hz, s, sizeof s);
        EXPECT_EQ(std::string(s), c.label) << c.hz << " Hz";
    }
}
