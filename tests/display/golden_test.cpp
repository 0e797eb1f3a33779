// Small golden pictures per mode against regressions. Compared exactly;
// after an intended change of the pictures, regenerate them with
//   QARN_UPDATE_GOLDEN=1 ./qarn_tests --gtest_filter='GoldenPictures.*'
// and look at every changed file before committing it.
#include "display_fixture.h"
#include "png_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace display_test;

namespace {

// Stateless noise in -1..1 from the frame index.
double noise(long t) {
    std::uint64_t x = static_cast<std::uint64_t>(t) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<double>(x >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// A little music: a low tone in both channels, a tone per channel that
// swells and fades, and a breath of noise.
void music(long t, double& l, double& r) {
    const double s = static_cast<double>(t) / 44100.0;
    const double swell = 0.5 + 0.5 * std::sin(2.0 * M_PI * 0.7 * s);
    const double low = 0.3 * std::sin(2.0 * M_PI * 110.0 * s);
    l = low + 0.2 * swell * std::sin(2.0 * M_PI * 1250.0 * s) + 0.02 * noise(t);
    r = 0.8 * low + 0.2 * (1.0 - swell) * std::sin(2.0 * M_PI * 4400.0 * s + 0.3) + 0.02 * noise(t + 77777);
}

struct Scenario {
    const char* name;
    int mode;
    std::vector<std::pair<int, float>> params;
    int pictures;
    bool pointer;
};

}  // namespace

TEST(GoldenPictures, MatchStoredFiles) {
    const Scenario scenarios[] = {
        {"spectrum_log_peaks", QarnNUT::kModeSpectrum, {{Scope::kPeaks, 1.0f}}, 6, true},
        {"spectrum_lin_dba_light",
         QarnNUT::kModeSpectrum,
         {{Scope::kFreq, 0.0f}, {Scope::kWeight, 1.0f}, {Scope::kBackground, 0.0f}},
         3,
         false},
        {"bargraph_warm", QarnNUT::kModeBargraph, {}, 8, true},
        {"bargraph_cold_light", QarnNUT::kModeBargraph, {{Scope::kPalette, 0.0f}, {Scope::kBackground, 0.0f}}, 8, false},
        {"scope_lines_align", QarnNUT::kModeScope, {{Scope::kScopeDraw, 1.0f}, {Scope::kScopeSync, 1.0f}}, 4, false},
        {"scope_phosphor", QarnNUT::kModeScope, {}, 6, false},
        {"phase_normal_zoom", QarnNUT::kModePhase, {{Scope::kPhaseZoom, 1.0f}}, 12, false},
        {"phase_power_cold",
         QarnNUT::kModePhase,
         {{Scope::kPhaseType, 1.0f}, {Scope::kPalette, 0.0f}, {Scope::kPhaseZoom, 1.0f}},
         12,
         false},
        {"sonogram_stereo_fast", QarnNUT::kModeSonogram, {{Scope::kSpeed, 1.0f}}, 40, false},
        {"sonogram_hue_linear", QarnNUT::kModeSonogram, {{Scope::kSonogramDraw, 1.0f}, {Scope::kFreq, 0.0f}}, 40, false},
    };
    const bool update = std::getenv("QARN_UPDATE_GOLDEN") != nullptr;
    for (const Scenario& s : scenarios) {
        Display d;
        d.mode(s.mode);
        for (auto p : s.params) d.set(p.first, p.second);
        if (s.pointer) d.control->mouseMove(300, 120, 0);
        for (int i = 0; i < s.pictures; ++i) d.picture(music);
        const std::string path = std::string(QARN_GOLDEN_DIR) + "/" + s.name + ".png";
        std::string error;
        if (update) {
            ASSERT_TRUE(qarnpng::write(path, d.control->pixels(), 720, 300, error)) << error;
            continue;
        }
        std::vector<std::uint32_t> golden;
        int w = 0, h = 0;
        ASSERT_TRUE(qarnpng::read(path, golden, w, h, error)) << error << " (QARN_UPDATE_GOLDEN=1 writes it)";
        ASSERT_EQ(w, 720);
        ASSERT_EQ(h, 300);
        int differ = 0, first = -1;
        for (int i = 0; i < QarnNUT::kPicturePixels; ++i)
            if ((d.control->pixels()[i] & 0xFFFFFF) != golden[static_cast<std::size_t>(i)]) {
                if (first < 0) first = i;
                ++differ;
            }
        EXPECT_EQ(differ, 0) << s.name << ": first at (" << first % 720 << ", " << first / 720 << ")";
    }
}
