// The five pictures as a user sees them: where a known signal lands in the
// pixels, what each parameter changes, and what persists between pictures.
#include "display_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace display_test;
using QarnNUT::kPictureHeight;
using QarnNUT::kPictureWidth;

namespace {

// Exact colour that every grid pixel must have on the default black background; the inverted
// background expects its bitwise complement, ~kGrid.
constexpr std::uint32_t kGrid = 0x00404040;

// The grid's 0x40 channels stay below the 0x80 threshold, so grid lines never count as curve,
// while the red and green live curves do.
bool isCurve(std::uint32_t p) { return red(p) >= 0x80 || green(p) >= 0x80; }

// Column and row of the topmost curve pixel (the spectrum's peak).
std::pair<int, int> peakOf(const Display& d) {
    // Scans row by row from the top, so the first hit is the highest curve pixel; within that row
    // the leftmost column wins.
    for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width(); ++x)
            if (isCurve(d.at(x, y))) return {x, y};
    // No curve pixel anywhere, as in a silent picture.
    return {-1, -1};
}

// Builds the set of columns where a silent picture must show a vertical grid line at 100 %.
std::set<int> gridColumns(const Display& d, bool logScale) {
    std::set<int> cols;
    if (!logScale) {
        // Linear axis: a line every 36 columns from 36 to 684, one per 1000 Hz at 720 columns for
        // 20000 Hz.
        for (int c = 36; c < kPictureWidth; c += 36) cols.insert(c);
    } else {
        // Logarithmic axis: the positions come from the control's own 4 by 9 table, and entries
        // outside the picture are dropped, so this helper follows the table rather than
        // recomputing the log positions.
        for (int m = 0; m < 4; ++m)
            for (int k = 0; k < 9; ++k) {
                const int c = d.control->tables()->gridX[m][k];
                if (c >= 0 && c < kPictureWidth) cols.insert(c);
            }
    }
    return cols;
}

// Returns the topmost row where this bar's column holds opaque white (the falling mark), or -1 if
// the bar has no mark.
int markRow(const Display& d, int bar) {
    for (int y = 0; y < d.height(); ++y)
        if (d.at(d.at(6 * bar + 2), y) == 0xFFFFFFFFu) return y;
    return -1;
}

}  // namespace

// Checks the peak column on both axes: the log axis in the first case, the linear axis in the
// second.
TEST(SpectrumPicture, SinePeakLandsInItsColumn) {
    struct Case {
        float freq;
        int column;
    } cases[] = {{1.0f, 408}, {0.0f, 36}};  // 1 kHz grid line; 1000 Hz x 720 / 20000
    for (const Case& c : cases) {
        Display d;
        // Values above 0.5 select the logarithmic axis, as gridColumns assumes.
        d.set(Scope::kFreq, c.freq);
        // The second and third arguments are the left and right amplitudes, as the left-only
        // sonogram case shows.
        d.picture(sine(1000.0, 0.5, 0.5));
        const auto peak = peakOf(d);
        // One column of slack absorbs the rounding of the bin-to-column mapping.
        EXPECT_NEAR(peak.first, c.column, 1) << "freq " << c.freq;
        // A full-scale-half sine reads about -12 dB: row 37.
        EXPECT_NEAR(peak.second, 37, 3);
    }
}

// The lifts 0, 18, 27, 36, 72 and 3 rows are 0, 6, 9, 12, 24 and 1 dB at three rows per dB.
TEST(SpectrumPicture, WeightingMovesTheCurveByItsAmount) {
    // Lifts at 4 kHz (bin 743), two octaves above 1 kHz, in rows (3 per dB).
    struct Case {
        int choice;
        int lift;
    } cases[] = {{0, 0}, {1, 18}, {2, 27}, {3, 36}, {4, 72}, {5, 3}};
    // 743 × 44100 / 8192 ≈ 3999.8 Hz, the exact centre of bin 743, so the sine's energy stays in
    // one bin for every weighting.
    const double hz = 743 * 44100.0 / 8192.0;
    int baseRow = -1;
    for (const Case& c : cases) {
        Display d;
        d.set(Scope::kWeight, choice(c.choice, 6));
        d.picture(sine(hz, 0.01, 0.01));
        const int row = peakOf(d).second;
        // Choice 0 is listed first, so it sets the reference row before any other case is
        // compared. With another order, baseRow would still be -1.
        if (c.choice == 0) baseRow = row;
        // A higher peak has a smaller row number, so the lift is the base row minus this row.
        EXPECT_NEAR(baseRow - row, c.lift, 1) << "weighting " << c.choice;
    }
}

TEST(SpectrumPicture, SilenceShowsOnlyTheGrid) {
    struct Case {
        int mode;
        float freq;
    } cases[] = {{QarnNUT::kModeSpectrum, 1.0f}, {QarnNUT::kModeSpectrum, 0.0f}, {QarnNUT::kModeBargraph, 0.0f}};
    for (const Case& c : cases) {
        Display d;
        d.mode(c.mode);
        d.set(Scope::kFreq, c.freq);
        d.picture(silence());
        // The bargraph always uses the logarithmic columns.
        const std::set<int> cols = gridColumns(d, c.freq > 0.5f || c.mode == QarnNUT::kModeBargraph);
        int wrong = 0;
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x) {
                // Horizontal lines are every 30 rows from 30 to 270; row 0 has none.
                const bool grid = cols.count(x) || (y % 30 == 0 && y > 0);
                // Every pixel that is not grid must be exactly black. Counting mismatches gives
                // one failure per case instead of one per pixel.
                wrong += d.at(x, y) != (grid ? kGrid : 0u);
            }
        EXPECT_EQ(wrong, 0) << "mode " << c.mode << " freq " << c.freq;
    }
}

// Runs once with peak hold on and once with it off, then checks that toggling discards what was
// held.
TEST(SpectrumPicture, PeakHoldKeepsATransient) {
    for (bool peaks : {true, false}) {
        Display d;
        d.set(Scope::kPeaks, peaks ? 1.0f : 0.0f);
        d.picture(sine(1000.0, 0.5, 0.5));
        // Two silent pictures follow the sine, so the window checked below can only show what peak
        // hold keeps.
        d.picture(silence());
        d.picture(silence());
        int white = 0, coloured = 0;
        // The window spans rows 0 to 99 and columns 400 to 415, around the 1 kHz column 408 and
        // above the sine's row, near 37.
        for (int y = 0; y < 100; ++y)
            for (int x = 400; x < 416; ++x) {
                const std::uint32_t p = d.at(x, y);
                // Background and grid pixels are skipped. Anything else, grey or coloured, is
                // counted.
                if (p == 0 || p == kGrid) continue;
                ++white;
                // The held peak is drawn in greys; the live curves are red and green.
                coloured += !(red(p) == green(p) && green(p) == blue(p));
            }
        if (peaks) {
            EXPECT_GT(white, 5) << "the held peak stays after the sine stops";
            EXPECT_EQ(coloured, 0) << "the live curves are gone";
        } else {
            EXPECT_EQ(white, 0);
        }
    }
    // Switching peak hold off and on starts from empty.
    Display d;
    // Turning hold off for one picture and back on must leave nothing of the earlier sine at
    // column 408.
    d.set(Scope::kPeaks, 1.0f);
    d.picture(sine(1000.0, 0.5, 0.5));
    d.set(Scope::kPeaks, 0.0f);
    d.picture(silence());
    d.set(Scope::kPeaks, 1.0f);
    d.picture(silence());
    for (int y = 0; y < 100; ++y) ASSERT_TRUE(d.at(408, y) == 0 || d.at(408, y) == kGrid) << y;
}

TEST(SpectrumPicture, BackgroundInversionAndCrosshair) {
    struct Case {
        float background;
        std::uint32_t paper, grid, crosshair;
    } cases[] = {
        {1.0f, 0x00000000, kGrid, 0x00FF00FF},       // magenta on black
        {0.0f, 0xFFFFFFFF, ~kGrid, 0xFF00FF00},      // green on white
    };
    for (const Case& c : cases) {
        for (int mode : {QarnNUT::kModeSpectrum, QarnNUT::kModeBargraph}) {
            Display d;
            d.mode(mode);
            d.set(Scope::kBackground, c.background);
            // Puts the crosshair at column 100, row 50. The flag passed here is 0.
            d.control->mouseMove(100, 50, 0);
            d.picture(silence());
            // (5, 5) lies off every grid line and both crosshair lines, so it shows the paper.
            EXPECT_EQ(d.at(5, 5), c.paper);
            // Row 30 is the first horizontal grid line.
            EXPECT_EQ(d.at(5, 30), c.grid);
            EXPECT_EQ(d.at(100, 10), c.crosshair) << "vertical line";
            EXPECT_EQ(d.at(600, 50), c.crosshair) << "horizontal line";
            // The two crosshair colours are each other's complement, like the paper and grid
            // colours. The crossing pixel shows the same colour as a single line.
            EXPECT_EQ(d.at(100, 50), c.crosshair) << "the crossing is flipped once";
            d.control->mouseLeave();
            d.picture(silence());
            // After mouseLeave, the next picture must draw no crosshair.
            EXPECT_EQ(d.at(100, 10), c.paper) << "leaving removes the crosshair";
        }
    }
}

TEST(BargraphPicture, SineLightsItsBarAndTheMarkFalls) {
    Display d;
    d.mode(QarnNUT::kModeBargraph);
    d.picture(sine(1000.0, 0.5, 0.5));
    // Starting at the picture height lets the first mark found become the best.
    int best = -1, bestRow = kPictureHeight;
    // 720 columns at six per bar gives 120 bars.
    for (int bar = 0; bar < 120; ++bar) {
        const int row = markRow(d, bar);
        // The highest mark wins. With equal rows, the lower bar number is kept because the test is
        // strictly less than.
        if (row >= 0 && row < bestRow) best = bar, bestRow = row;
    }
    EXPECT_EQ(best, 67) << "bands 134 and 135 hold 1 kHz";
    // Row 299 is the bottom row of the 100 % picture.
    EXPECT_GT(blue(d.at(6 * 67 + 2, 299)), 0) << "the bar itself is drawn down to the bottom";
    for (int n = 1; n <= 5; ++n) {
        d.picture(silence());
        // After n silent pictures, the mark sits exactly n rows below where the sine left it.
        EXPECT_EQ(markRow(d, 67), bestRow + n) << "one row per picture";
    }
    // Palette and background choose the ramp: warm is red first, cold blue.
    for (float palette : {0.0f, 1.0f}) {
        Display p;
        p.mode(QarnNUT::kModeBargraph);
        p.set(Scope::kPalette, palette);
        p.picture(sine(1000.0, 0.5, 0.5));
        // Row 120 lies inside the lit bar, below the mark near row 52, so it shows the ramp colour
        // rather than the white mark.
        const std::uint32_t px = p.at(6 * 67 + 2, 120);
        if (palette < 0.5f) {
            EXPECT_GT(blue(px), red(px));
        } else {
            EXPECT_GT(red(px), blue(px));
        }
    }
}

// With equal channels, type 0 draws a vertical line at column 150 and type 1 draws the diagonal x
// + y = 300. The dark points lie off each line.
TEST(PhasePicture, MonoSignalLines) {
    struct Case {
        int type;
        std::vector<std::pair<int, int>> lit, dark;
    } cases[] = {
        {0, {{150, 8}, {150, 80}, {150, 220}, {150, 292}}, {{140, 80}, {160, 220}, {200, 200}}},
        {1, {{250, 50}, {200, 100}, {100, 200}, {50, 250}}, {{160, 80}, {250, 250}, {50, 50}}},
    };
    for (const Case& c : cases) {
        Display d;
        d.mode(QarnNUT::kModePhase);
        d.set(Scope::kPhaseType, choice(c.type, 3));
        d.picture(sine(437.3, 1.0, 1.0));  // not a whole number of frames per period
        for (auto p : c.lit) {
            // Drops the top byte and requires more than the axis grey 0x202020, so a pixel lit
            // only by the axis fails.
            EXPECT_GT(d.at(p.first, p.second) & 0xFFFFFF, 0x202020u) << c.type << " " << p.first << "," << p.second;
        }
        for (auto p : c.dark) {
            EXPECT_EQ(d.at(p.first, p.second), 0u) << c.type << " " << p.first << "," << p.second;
        }
        // Column 400 is past the square plot, which is 300 pixels wide.
        EXPECT_EQ(d.at(400, 150), 0u) << "nothing right of the plot";
    }
}

TEST(PhasePicture, ClippedSamplesOnTheBorderInTheirColour) {
    // Mono frames beyond full scale land on the top and bottom ends of the
    // line; the newest frame, at 0.5, is drawn in the normal colour.
    for (float palette : {0.0f, 1.0f}) {
        Display d;
        d.mode(QarnNUT::kModePhase);
        d.set(Scope::kPalette, palette);
        // One picture feeds 882 frames, so this is the index of the last frame of the coming
        // picture.
        const long newest = d.total + 882 - 1;
        // Every other frame alternates between +2.0 and -2.0, both beyond full scale. Only the
        // newest frame sits at 0.5.
        d.picture([newest](long t, double& l, double& r) { l = r = t == newest ? 0.5 : t % 2 ? 2.0 : -2.0; });
        // The clipped colour depends on the palette: 0x00FFFF00 for palette 0 and 0x0000FFFF for
        // palette 1.
        const std::uint32_t clipped = palette < 0.5f ? 0x00FFFF00u : 0x0000FFFFu;
        const std::uint32_t axis = 0x00202020;
        // At row 5 the clipped point shares its pixel with the axis, so the expected value is the
        // two colours added with saturation.
        EXPECT_EQ(d.at(150, 5), QarnNUT::addSaturate(clipped, axis));
        EXPECT_EQ(d.at(150, 295), clipped) << "just below the axis";
        const std::uint32_t normal = d.at(150, 77);
        if (palette < 0.5f) {  // normal blue
            EXPECT_GT(blue(normal), red(normal) + 80);
        } else {  // normal orange
            EXPECT_GT(red(normal), blue(normal) + 80);
        }
    }
}

TEST(PhasePicture, AutomaticZoomGrowsTenPercentPerPicture) {
    Display d;
    d.mode(QarnNUT::kModePhase);
    d.set(Scope::kPhaseZoom, 1.0f);
    d.picture(silence());
    // The first picture after enabling automatic zoom sets the limit to exactly 1.0.
    EXPECT_FLOAT_EQ(d.control->state().phaseZoom, 1.0f) << "the first limit is 1.0";
    float zoom = 1.0f;
    for (int i = 0; i < 5; ++i) {
        d.picture(silence());
        // Each further silent picture multiplies the limit by 1.1, giving 1.1, 1.21, 1.331 and so
        // on.
        EXPECT_FLOAT_EQ(d.control->state().phaseZoom, zoom * 1.1f);
        zoom *= 1.1f;
    }
    d.picture(sine(441.0, 1.0, 1.0));
    // One full-scale sine picture drops the value straight to 0.25: it grows by 10 % per picture
    // but falls at once.
    EXPECT_FLOAT_EQ(d.control->state().phaseZoom, 0.25f) << "zooming out is immediate";
}

TEST(ScopePicture, KnownWaveformAtItsRows) {
    Display d;
    d.mode(QarnNUT::kModeScope);
    d.set(Scope::kScopeDraw, 1.0f);  // lines
    // Constant input keeps each trace flat across all 720 columns.
    d.picture([](long, double& l, double& r) { l = 0.5, r = -0.5; });
    for (int x : {0, 10, 360, 719}) {
        int greenRow = -1, redRow = -1, gMax = 0, rMax = 0;
        for (int y = 0; y < kPictureHeight; ++y) {
            const std::uint32_t p = d.at(x, y);
            if (green(p) > gMax) gMax = green(p), greenRow = y;
            if (red(p) > rMax) rMax = red(p), redRow = y;
            // Only rows 73–77 and 222–226 may be lit: the two pens, at most five rows thick. Every
            // other pixel in these columns must be black.
            if ((y < 73 || y > 77) && (y < 222 || y > 226)) {
                ASSERT_EQ(p, 0u) << x << "," << y;
            }
        }
        // +0.5 maps to 300 / 4 = 75; -0.5 maps to 3 × 300 / 4 = 225, reached as row 224.
        EXPECT_EQ(greenRow, 75) << "left +0.5: a quarter of the way down";
        EXPECT_EQ(redRow, 224) << "right -0.5: three quarters down";
    }
}

TEST(ScopePicture, PeriodicSignalStandsStill) {
    // Both sync settings must hold a periodic signal still.
    for (float sync : {0.0f, 1.0f}) {
        Display d;
        d.mode(QarnNUT::kModeScope);
        d.set(Scope::kScopeDraw, 1.0f);
        d.set(Scope::kScopeSync, sync);
        auto signal = [](long t, double& l, double& r) {
            // A period of 100 frames is 441 Hz at 44100 Hz.
            const double x = 2.0 * M_PI * static_cast<double>(t) / 100.0;  // 441 Hz
            l = 0.6 * std::sin(x) + 0.3 * std::sin(2.0 * x + 0.7);
            r = 0.5 * std::sin(x + 1.0);
        };
        // Two pictures come before the comparison, so the state settles before the loop compares
        // pictures.
        d.picture(signal);
        d.picture(signal);
        for (int n = 0; n < 6; ++n) {
            const std::vector<std::uint32_t> before = d.copy();
            // 882 + 37n frames is never a whole number of 100-frame periods, so the phase shifts
            // each time, yet the picture must not change.
            d.picture(signal, 882 + 37 * n);  // new audio, not whole periods
            EXPECT_EQ(before, d.copy()) << "sync " << sync << " picture " << n;
        }
    }
}

TEST(ScopePicture, PersistentTracesFade) {
    Display d;
    d.mode(QarnNUT::kModeScope);
    // Draw setting 0 gives the persistent traces, which build up and fade across pictures.
    d.set(Scope::kScopeDraw, 0.0f);
    auto dc = [](long, double& l, double& r) { l = 0.5, r = -0.5; };
    d.picture(dc);
    const int first = green(d.at(360, 75));
    for (int i = 0; i < 4; ++i) d.picture(dc);
    const int settled = green(d.at(360, 75));
    EXPECT_GT(settled, first) << "a static trace brightens";
    // Zero input moves both traces away from row 75. Nine pictures are enough for the old trace
    // there to reach black.
    for (int i = 0; i < 9; ++i) d.picture([](long, double& l, double& r) { l = r = 0.0; });
    EXPECT_EQ(d.at(360, 75), 0u) << "a removed trace fades out";
}

TEST(SonogramPicture, ScrollInterpolateAndFreeze) {
    struct Case {
        bool fast, frozen;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        Display d;
        d.mode(QarnNUT::kModeSonogram);
        // Two known rows come before the snapshot: a left-only 1 kHz sine, then a right-only 3 kHz
        // sine.
        d.picture(sine(1000.0, 0.5, 0.0));
        d.picture(sine(3000.0, 0.0, 0.5));
        d.set(Scope::kSpeed, c.fast ? 1.0f : 0.0f);
        d.set(Scope::kFreeze, c.frozen ? 1.0f : 0.0f);
        const std::vector<std::uint32_t> a = d.copy();
        d.picture(sine(200.0, 0.5, 0.5));
        d.picture(silence());
        const std::vector<std::uint32_t> now = d.copy();
        if (c.frozen) {
            // With freeze on, both further pictures leave every pixel as it was.
            EXPECT_EQ(now, a) << "frozen: not even the scroll";
            continue;
        }
        // Two pictures later (200 Hz, then silence): rows moved by 2 x shift.
        const int shift = c.fast ? 3 : 1;
        // Every row still on screen must equal the snapshot row 2 × shift further down, pixel for
        // pixel.
        for (int y = 0; y + 2 * shift < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x)
                ASSERT_EQ(now[static_cast<std::size_t>(y * kPictureWidth + x)],
                          a[static_cast<std::size_t>((y + 2 * shift) * kPictureWidth + x)])
                    << "fast " << c.fast << " at " << x << "," << y;
        // The newest row is silence: black in the channel colouring.
        for (int x = 0; x < kPictureWidth; ++x) ASSERT_EQ(now[static_cast<std::size_t>(299 * kPictureWidth + x)], 0u);
        if (c.fast) {
            // Rows 297 and 298 lie a third and two thirds of the way from the
            // previous newest row (the 200 Hz one, now 296) to the new one.
            for (int x = 0; x < kPictureWidth; ++x) {
                const std::uint32_t p = now[static_cast<std::size_t>(296 * kPictureWidth + x)];
                // 84 and 170 are about one and two thirds of 255, mixing the 200 Hz row toward the
                // black newest row.
                ASSERT_EQ(now[static_cast<std::size_t>(297 * kPictureWidth + x)], QarnNUT::mixColours(p, 0, 84));
                ASSERT_EQ(now[static_cast<std::size_t>(298 * kPictureWidth + x)], QarnNUT::mixColours(p, 0, 170));
            }
        }
    }
}

TEST(SonogramPicture, ChannelAndHueColouring) {
    Display d;
    d.mode(QarnNUT::kModeSonogram);
    d.picture(sine(1000.0, 1.0, 0.0));  // left only
    // Column 408 holds 1 kHz on the log axis, and row 299 is the newest row.
    const std::uint32_t left = d.at(408, 299);
    EXPECT_GT(green(left), 100) << "left-only sound is green";
    EXPECT_EQ(red(left), 0);
    d.picture(sine(1000.0, 0.0, 1.0));
    EXPECT_GT(red(d.at(408, 299)), 100) << "right-only sound is red";
    EXPECT_EQ(green(d.at(408, 299)), 0);
    // Setting 1 switches to the hue colouring for the pictures that follow.
    d.set(Scope::kSonogramDraw, 1.0f);
    d.picture(silence());
    EXPECT_EQ(d.at(408, 299), 0u) << "silence is black in the hue colouring too";
    d.picture(sine(1000.0, 1.0, 1.0));
    const std::uint32_t loud = d.at(408, 299);
    EXPECT_GT(red(loud) + green(loud) + blue(loud), 300) << "loud sound is bright";
}

// Above 100 % the renderers draw the same geometry at the picture's own
// size: positions scale, lines stay whole pixels.
TEST(ScaledPicture, SinePeakAtTheScaledColumnAndRow) {
    struct Case {
        int percent;
        float freq;
        int column;
    } cases[] = {{125, 1.0f, 510}, {125, 0.0f, 45}, {200, 1.0f, 816}, {200, 0.0f, 72}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << " % freq " << c.freq);
        Display d(c.percent);
        // The picture size uses integer scaling: 720 × 125 / 100 = 900 wide and 300 × 125 / 100 =
        // 375 high.
        ASSERT_EQ(d.width(), 720 * c.percent / 100);
        ASSERT_EQ(d.height(), 300 * c.percent / 100);
        d.set(Scope::kFreq, c.freq);
        d.picture(sine(1000.0, 0.5, 0.5));
        const auto peak = peakOf(d);
        EXPECT_NEAR(peak.first, c.column, 2);
        // Row 37 scales to 46 at 125 % and 74 at 200 %, with wider slack for the larger picture.
        EXPECT_NEAR(peak.second, 37 * c.percent / 100, 4);
    }
}

TEST(ScaledPicture, GridLinesWholePixelsAtScaledPlaces) {
    // Each 100 % line pixel becomes `line` pixels from its scaled place,
    // exactly the grid colour: no blurred edges.
    struct Case {
        int percent, line, mode;
        float freq;
    } cases[] = {{125, 1, QarnNUT::kModeSpectrum, 1.0f},
                 {200, 2, QarnNUT::kModeSpectrum, 0.0f},
                 {250, 3, QarnNUT::kModeBargraph, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << " % mode " << c.mode << " freq " << c.freq);
        Display d(c.percent);
        d.mode(c.mode);
        d.set(Scope::kFreq, c.freq);
        d.picture(silence());
        // Rounds half up. The 1 kHz line at 407.75 × 2 = 815.5 becomes 816.
        auto scaled = [&c](double x) { return static_cast<int>(std::floor(x * c.percent / 100.0 + 0.5)); };
        std::set<int> cols, rows;
        if (c.freq > 0.5f || c.mode == QarnNUT::kModeBargraph) {
            for (double decade = 10.0; decade < 1e5; decade *= 10.0)
                for (int k = 1; k <= 9; ++k) {
                    // Three decades, 20 Hz to 20 kHz, span 720 columns. Candidates from 10 Hz to
                    // 90 kHz that fall outside the picture never match a pixel, so they are
                    // harmless in the set.
                    const int x = scaled(720.0 * std::log10(k * decade / 20.0) / 3.0);
                    // Each line starts at its scaled place and is `line` pixels wide: 1 at 125 %,
                    // 2 at 200 % and 3 at 250 %.
                    for (int i = 0; i < c.line; ++i) cols.insert(x + i);
                }
        } else {
            for (int x = 36; x < 720; x += 36)
                for (int i = 0; i < c.line; ++i) cols.insert(scaled(x) + i);
        }
        // The horizontal lines are the 100 % rows 30 to 270, scaled the same way.
        for (int y = 30; y < 300; y += 30)
            for (int i = 0; i < c.line; ++i) rows.insert(scaled(y) + i);
        int wrong = 0;
        for (int y = 0; y < d.height(); ++y)
            for (int x = 0; x < d.width(); ++x) wrong += d.at(x, y) != (cols.count(x) || rows.count(y) ? kGrid : 0u);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ScaledPicture, BarsAndFallingMarks) {
    // Four pictures fall four rows of the 100 % view: 5 rows at 125 %, 8 at 200 %.
    for (int percent : {125, 200}) {
        SCOPED_TRACE(percent);
        Display d(percent);
        d.mode(QarnNUT::kModeBargraph);
        d.picture(sine(1000.0, 0.5, 0.5));
        const int top = markRow(d, 67);
        // 52 is the mark's 100 % row: 65 at 125 %, 104 at 200 %.
        EXPECT_NEAR(top, 52 * percent / 100, 2) << "where the 100 % mark sits, scaled";
        for (int y = top; y < top + d.at(1); ++y) EXPECT_EQ(d.at(d.at(6 * 67 + 2), y), 0xFFFFFFFFu) << "mark row " << y;
        // The bar fills its scaled columns and no others.
        EXPECT_GT(blue(d.at(d.at(6 * 67), d.height() - 1)), 0);
        EXPECT_GT(blue(d.at(d.at(6 * 68) - 1, d.height() - 1)), 0);
        for (int n = 0; n < 4; ++n) d.picture(silence());
        // Integer scaling of the four rows: 4 × 125 / 100 = 5 and 4 × 200 / 100 = 8.
        EXPECT_EQ(markRow(d, 67), top + 4 * percent / 100);
    }
}

TEST(ScaledPicture, PhaseLineAndAxesAtTheScaledSquare) {
    // At 200 % the plot becomes a 600-pixel square with its centre column at 300.
    Display d(200);
    d.mode(QarnNUT::kModePhase);
    d.picture(sine(437.3, 1.0, 1.0));
    // Mono: a vertical line through the centre, two pixels of axis wide.
    for (int y : {16, 160, 440, 584}) EXPECT_GT(d.at(300, y) & 0xFFFFFF, 0x202020u) << y;
    for (auto p : std::vector<std::pair<int, int>>{{280, 160}, {320, 440}, {400, 400}, {800, 300}})
        EXPECT_EQ(d.at(p.first, p.second), 0u) << p.first << "," << p.second;
    for (int x : {10, 100, 589}) {
        // The horizontal axis covers rows 300 and 301 and must be exactly the axis grey. Row 302
        // must be black.
        EXPECT_EQ(d.at(x, 300), 0x00202020u) << x;
        EXPECT_EQ(d.at(x, 301), 0x00202020u) << x;
        EXPECT_EQ(d.at(x, 302), 0u) << x;
    }
}

TEST(ScaledPicture, ScopeTracesAtTheScaledRows) {
    Display d(200);
    d.mode(QarnNUT::kModeScope);
    d.set(Scope::kScopeDraw, 1.0f);
    d.picture([](long, double& l, double& r) { l = 0.5, r = -0.5; });
    for (int x : {0, 720, 1439}) {
        int greenRow = -1, redRow = -1, gMax = 0, rMax = 0, lit = 0;
        for (int y = 0; y < d.height(); ++y) {
            const std::uint32_t p = d.at(x, y);
            if (green(p) > gMax) gMax = green(p), greenRow = y;
            if (red(p) > rMax) rMax = red(p), redRow = y;
            lit += p != 0;
        }
        // 75 × 2 = 150 and 224 × 2 = 448, each reached within one row.
        EXPECT_NEAR(greenRow, 149, 1) << x;
        EXPECT_NEAR(redRow, 447, 1) << x;
        // With pens twice as wide, 6 to 10 lit pixels per column cover both traces.
        EXPECT_GE(lit, 6) << "pens twice as wide";
        EXPECT_LE(lit, 10);
    }
}

TEST(ScaledPicture, SonogramRowsScale) {
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast);
        Display d(200);
        d.mode(QarnNUT::kModeSonogram);
        d.set(Scope::kSpeed, fast ? 1.0f : 0.0f);
        d.picture(sine(1000.0, 0.5, 0.0));
        const std::vector<std::uint32_t> a = d.copy();
        d.picture(silence());
        const std::vector<std::uint32_t> now = d.copy();
        // The scroll doubles at 200 %: 2 rows per picture, or 6 when fast.
        const int w = d.width(), h = d.height(), shift = fast ? 6 : 2;
        for (int y = 0; y + shift < h; ++y)
            ASSERT_TRUE(std::equal(now.begin() + y * w, now.begin() + (y + 1) * w, a.begin() + (y + shift) * w)) << y;
        // The new view row is two rows of silence; the fast scroll's
        // in-between rows are two each.
        const std::uint32_t* prev = &now[static_cast<std::size_t>((h - shift - 1) * w)];
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(now[static_cast<std::size_t>((h - 1) * w + x)], 0u);
            ASSERT_EQ(now[static_cast<std::size_t>((h - 2) * w + x)], 0u);
            // When fast, rows h - 6 to h - 3 hold two copies each of the third and two-thirds
            // mixes toward black.
            for (int r = 0; fast && r < 4; ++r) {
                ASSERT_EQ(now[static_cast<std::size_t>((h - 6 + r) * w + x)],
                          QarnNUT::mixColours(prev[x], 0, r < 2 ? 84 : 170))
                    << x << " row " << r;
            }
        }
        // Column 816 is the 1 kHz column 408 at 200 %.
        EXPECT_GT(green(prev[816]), 100) << "the 1 kHz row above them";
    }
}
