// What the five renderers of the display share: the parameters by role,
// the picture state that persists in a display control between pictures,
// and the working buffers of one picture.
//
// Threading: the renderers run on the visuals worker thread; a
// PictureState belongs to one display control.
#pragma once

#include "analyzer/analysis.h"
#include "core/editor_scale.h"
#include "display/raster.h"

#include <cstdint>
#include <vector>

namespace QarnNUT {

// Roles: where the display finds each of its parameters. The creator maps
// them to its own parameter indices.
enum Role : std::uint32_t {
    kRoleFrequencyScale = 0,  // logarithmic above 0.5
    kRolePeaks,               // peak hold above 0.5
    kRoleWeighting,           // 6 choices
    kRoleMode,                // 5 choices
    kRoleScopeDraw,           // "lines" above 0.5, else persistent
    kRoleScopeSync,           // align above 0.5
    kRolePhaseZoom,           // automatic above 0.5
    kRolePhaseType,           // 3 choices
    kRoleBackground,          // light (inverted picture) below 0.5
    kRolePalette,             // cold below 0.5
    kRoleSpeed,               // sonogram fast above 0.5
    kRoleFreeze,              // sonogram stands still above 0.5
    kRoleSonogramDraw,        // hue colouring above 0.5
    kRoleCount
};

// The analyzer's parameter index for each role.
extern const std::uint32_t kAnalyzerRoles[kRoleCount];

enum DisplayMode : int { kModeSpectrum = 0, kModeBargraph, kModeScope, kModePhase, kModeSonogram };
// trunc(min(value x 5, 4)); 0 for values below 0 or NaN.
int displayMode(float modeValue);
// trunc(min(value x choices, choices - 1)), 0 for values below 0 or NaN.
int choiceOf(float value, int choices);

// The picture's size at the editor's scale and the 100 % layout's lengths
// in its pixels.
struct PictureGeometry {
    explicit PictureGeometry(int scalePercent = 100);

    int percent;  // a step of the editor's scale, 100..300
    int width, height;
    float scale;   // percent / 100
    int line;      // pixels of a line one pixel wide at 100 %, at least 1
    std::int32_t gridX[4][9];  // logarithmic grid columns at this width

    // A 100 % position or length in this picture's pixels.
    int at(int length) const;
};

// One picture's inputs. The pointer is in the picture's pixels.
struct PictureInput {
    const analyzer::DisplayTables* tables = nullptr;
    const analyzer::CaptureBuffer* capture = nullptr;
    float params[kRoleCount] = {};
    bool pointerInside = false;
    std::int32_t pointerX = 0, pointerY = 0;

    float param(Role r) const { return params[r]; }
    bool on(Role r) const { return params[r] > 0.5f; }
};

// Per-control state of the renderers plus their working memory. About
// 1.5 MB at 100 % (the pixels grow with the square of the scale); allocated
// once with the control.
struct PictureState {
    explicit PictureState(int scalePercent = 100);

    PictureGeometry geometry;
    std::vector<std::uint32_t> pixels;  // row 0 at the top, pitch geometry.width
    float peakHold[analyzer::kBins];       // display rows, 600 = empty
    analyzer::BarState bars;
    analyzer::ScopeAlignment scope;
    float phaseZoom = 0.25f;  // zoom of the last phase picture
    float phaseLimit = 1.0f;  // upper limit of the next one

    // Working memory of one picture.
    analyzer::Complex work[analyzer::kFftSize];
    analyzer::SpectrumLevels levels;
    double energies[analyzer::kBands];
    double barLevels[analyzer::kBars];
    int barTop[analyzer::kBars];
    float trace[kWaveformSamples];
    RasterScratch raster;
    EdgeQueue outline;
    std::vector<SubPoint> leftCurve, rightCurve, peakCurve;
    std::vector<float> sonoX, sonoLeft, sonoRight, sonoMid;
    std::uint32_t sonoRows = 0;  // rows of the 300-row view entered, modulo 100
};

// The renderers; each rewrites the whole picture (the sonogram scrolls it).
void renderSpectrum(PictureState& state, const PictureInput& in);
void renderBargraph(PictureState& state, const PictureInput& in);
void renderScope(PictureState& state, const PictureInput& in);
void renderPhase(PictureState& state, const PictureInput& in);
void renderSonogram(PictureState& state, const PictureInput& in);
// The renderer of the mode that the mode parameter selects.
void renderPicture(PictureState& state, const PictureInput& in);
// Whether that renderer sets every pixel without reading the last picture
// (the persistent scope and the sonogram build on it).
bool drawsWholePicture(const PictureInput& in);

}  // namespace QarnNUT
