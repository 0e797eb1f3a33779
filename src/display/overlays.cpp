#include "display/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analyzer/analysis.h"
#include "analyzer/peak_label.h"
#include "display/spectrum.h"
#include "meters/readings_text.h"
#include "text/font.h"

namespace QarnNUT {

namespace {

const std::uint32_t kLabelGrey = 0x00808080u;
const std::uint32_t kStatusGrey = 0x00D0D0D0u;
const std::uint32_t kBlack = 0x00000000u;
const std::uint32_t kWhite = 0xFFFFFFFFu;
const std::uint32_t kBoxColour = 0xD0D0D0D0u;

// Where the readout text of a mode sits next to the pointer.
struct ReadoutBox {
    std::int32_t width;
    std::int32_t limit;  // rightmost left edge, so the box stays in the picture
};
const ReadoutBox kLevelBox = {94, 625};
const ReadoutBox kFrequencyBox = {49, 670};

// The readings' panel in the picture's top-right corner, below the
// frequency labels (layout units): one line each.
const std::int32_t kPanelRight = 716, kPanelTop = 14, kPanelWidth = 124, kLineHeight = 11;
const std::uint32_t kPanelColour = 0xB0000000u;  // premultiplied: black at 69 %
const std::uint32_t kReadingWhite = 0x00E8E8E8u;

// Everything an overlay draws, in the control's place on the frame.
struct Painter {
    const Spectrum& control;
    Pallox::Context& context;
    const ::Font* font;
    float x0, y0;

    // A position of the 100 % layout in the picture's pixels.
    float at(int length) const { return static_cast<float>(control.geometry().at(length)); }
    // Text at picture pixels.
    void text(const char* s, float x, float y, std::uint32_t colour) const {
        drawText(font, context, s, 0xFFFFFFFFu, x0 + x, y0 + y, colour);
    }
};

void drawPictureQuad(const Painter& p, std::uint32_t combine) {
    Pallox::Shader shader(p.context, Pallox::kBlendOff, combine, p.control.texture());
    Pallox::Quad quad;
    Pallox::setQuad(quad, p.x0, p.y0, static_cast<float>(p.control.pictureWidth()),
                    static_cast<float>(p.control.pictureHeight()), 0.0f, 0.0f, 0xFFFFFFFFu);
    Pallox::drawQuad(p.context, quad);
}

bool logScale(const Spectrum& control) {
    return control.parameter(kRoleFrequencyScale) > 0.5f;
}

// The labels of 100 Hz, 1 kHz and 10 kHz, or of 5, 10 and 15 kHz, with
// their left edge `dx` right of the grid line (layout units).
void frequencyLabels(const Painter& p, int dx, int y, std::uint32_t colour) {
    static const char* const kLogNames[3] = {"100", "1k", "10k"};
    static const char* const kLinearNames[3] = {"5k", "10k", "15k"};
    if (logScale(p.control)) {
        if (!p.control.tables())
            return;
        // gridX[d][0] is the grid line of 10^(d + 1) Hz.
        const PictureGeometry& g = p.control.geometry();
        for (int i = 0; i < 3; ++i)
            p.text(kLogNames[i], static_cast<float>(g.gridX[i + 1][0]) + p.at(dx), p.at(y), colour);
    } else {
        for (int i = 0; i < 3; ++i) p.text(kLinearNames[i], p.at(180 * (i + 1)) + p.at(dx), p.at(y), colour);
    }
}

// The readout in a light box above and right of the pointer.
void pointerReadout(const Painter& p, const char* s, const ReadoutBox& box) {
    const std::int32_t bx = std::min(p.control.pointerX() + 10, box.limit);
    const std::int32_t by = std::max(p.control.pointerY() - 20, 10);
    const float x = p.at(bx), y = p.at(by);
    {
        Pallox::Shader shader(p.context, Pallox::kBlendPremultiplied, Pallox::kCombineColour);
        Pallox::Quad quad;
        Pallox::setQuad(quad, p.x0 + x, p.y0 + y - p.at(12), p.at(box.width), p.at(16), 0.0f, 0.0f, kBoxColour);
        Pallox::drawQuad(p.context, quad);
    }
    p.text(s, x, y, kBlack);
}

void box(const Painter& p, float x, float y, float w, float h, std::uint32_t colour) {
    Pallox::Shader shader(p.context, Pallox::kBlendPremultiplied, Pallox::kCombineColour);
    Pallox::Quad quad;
    Pallox::setQuad(quad, p.x0 + x, p.y0 + y, w, h, 0.0f, 0.0f, colour);
    Pallox::drawQuad(p.context, quad);
}

const ReadingsView* shownReadings(const Spectrum& control) {
    const ReadingsView* v = control.readings();
    return v && (v->choice.levels || v->choice.correlation) ? v : nullptr;
}

int panelLines(const ReadingsView& v) {
    return (v.choice.levels ? 6 : 0) + (v.choice.correlation ? 1 : 0);
}

// The levels and loudness since the last reset, and the correlation; a
// meter that has published nothing yet reads as silence.
void readingsPanel(const Painter& p) {
    const ReadingsView* v = shownReadings(p.control);
    if (!v)
        return;
    meters::Readings r = v->values;
    if (!v->valid) {
        r = meters::Readings{};
        r.momentary = r.shortTerm = r.integrated = r.truePeakMax[0] = r.truePeakMax[1] = r.samplePeakMax[0] =
            r.samplePeakMax[1] = -HUGE_VAL;
        r.correlation = std::nan("");
    }
    struct Line {
        const char* name;
        char value[32];
    } lines[7];
    int n = 0;
    const auto level = [&](const char* name, double db, const char* unit) {
        Line& l = lines[n++];
        l.name = name;
        char v[24];
        meters::levelText(db, v, sizeof v);
        std::snprintf(l.value, sizeof l.value, "%s %s", v, unit);
    };
    if (v->choice.levels) {
        level("M", r.momentary, "LUFS");
        level("S", r.shortTerm, "LUFS");
        level("I", r.integrated, "LUFS");
        level("LRA", r.range, "LU");
        level("TP max", std::max(r.truePeakMax[0], r.truePeakMax[1]), "dBTP");
        level("SP max", std::max(r.samplePeakMax[0], r.samplePeakMax[1]), "dBFS");
    }
    if (v->choice.correlation) {
        Line& l = lines[n++];
        l.name = "corr";
        meters::correlationText(r.correlation, l.value, sizeof l.value);
    }
    const float left = p.at(kPanelRight - kPanelWidth);
    box(p, left, p.at(kPanelTop), p.at(kPanelWidth), p.at(n * kLineHeight + 4), kPanelColour);
    for (int i = 0; i < n; ++i) {
        const float y = p.at(kPanelTop + (i + 1) * kLineHeight);
        p.text(lines[i].name, left + p.at(4), y, kReadingWhite);
        p.text(lines[i].value, left + p.at(46), y, kReadingWhite);
    }
}

// The spectrum's strongest peak, labelled beside it.
void peakLabel(const Painter& p) {
    const ReadingsView* v = p.control.readings();
    if (!v || !v->choice.peakLabel || !p.control.tables())
        return;
    const analyzer::SpectrumPeak peak =
        analyzer::strongestPeak(*p.control.tables(), p.control.state().levels,
                                analyzer::weightingRow(p.control.parameter(kRoleWeighting)),
                                v->pictureRate / analyzer::kFftSize);
    if (!peak.found)
        return;
    char s[64];
    analyzer::peakText(peak, s, sizeof s);
    // Beside the peak as drawn: the picture's axis is 44.1 kHz audio's.
    const double drawn = peak.frequency * 44100.0 / v->pictureRate;
    const double column = logScale(p.control) ? 720.0 * std::log(drawn / 20.0) / std::log(1000.0)
                                              : drawn * 720.0 / 20000.0;
    const double row = 1.0 - 3.0 * peak.level;
    // Right of the peak and above it, inside the picture; a peak too far
    // right is labelled on its left.
    const int width = 172;
    int x = static_cast<int>(std::lround(std::clamp(column, 0.0, 720.0))) + 6;
    if (x + width > 716)
        x = std::max(0, x - 12 - width);
    const int y = static_cast<int>(std::lround(std::clamp(row - 4.0, 24.0, 296.0)));
    box(p, p.at(x - 2), p.at(y - 10), p.at(width), p.at(13), kPanelColour);
    p.text(s, p.at(x), p.at(y), kReadingWhite);
}

void levelAndFrequency(const Painter& p) {
    drawPictureQuad(p, Pallox::kCombineModulate);
    if (!p.font)
        return;
    frequencyLabels(p, 1, 10, kLabelGrey);
    if (p.control.mode() == kModeSpectrum)
        peakLabel(p);
    readingsPanel(p);
    if (!p.control.pointerInside())
        return;
    char s[64];
    std::snprintf(s, sizeof s, "%5dHz %.1fdB",
                  static_cast<int>(pointerFrequency(p.control.pointerX(), logScale(p.control))),
                  p.control.pointerY() * -0.33333333333333337);
    pointerReadout(p, s, kLevelBox);
}

void alignNotice(const Painter& p) {
    // The persistent style's faint trails are brightened: 1 - (1 - t)^2.
    const bool lines = p.control.parameter(kRoleScopeDraw) > 0.5f;
    drawPictureQuad(p, lines ? Pallox::kCombineModulate : Pallox::kCombineSoftCoverage);
    if (!p.font)
        return;
    readingsPanel(p);
    if (!(p.control.parameter(kRoleScopeSync) > 0.5f))
        return;
    p.text("waveform align active: master sync on left-channel", p.at(160), p.at(300), kStatusGrey);
}

void scaleReadout(const Painter& p) {
    drawPictureQuad(p, Pallox::kCombineModulate);
    if (!p.font)
        return;
    readingsPanel(p);
    if (!(p.control.parameter(kRolePhaseZoom) > 0.5f))
        return;
    // The automatic zoom relative to the fixed one of 0.25.
    char s[64];
    std::snprintf(s, sizeof s, "scale: %.2fdB", 20.0 * std::log10(4.0 * p.control.state().phaseZoom));
    p.text(s, p.at(180), p.at(300), kStatusGrey);
}

void sonogramLabels(const Painter& p) {
    drawPictureQuad(p, Pallox::kCombineModulate);
    if (!p.font)
        return;
    // A one-pixel shadow keeps the labels readable on any colour.
    frequencyLabels(p, 2, 11, kBlack);
    frequencyLabels(p, 1, 10, kWhite);
    readingsPanel(p);
    if (!p.control.pointerInside())
        return;
    char s[32];
    std::snprintf(s, sizeof s, "%5dHz", static_cast<int>(pointerFrequency(p.control.pointerX(), logScale(p.control))));
    pointerReadout(p, s, kFrequencyBox);
}

// A program's line over the picture (the live program's "no input: ..."),
// in a dark box across the middle, where no mode puts its text.
void statusLine(const Painter& p) {
    const char* s = p.control.statusLine();
    if (!s || !*s || !p.font)
        return;
    const std::uint32_t length = static_cast<std::uint32_t>(std::strlen(s));
    const float width = measureText(p.font, s, length);
    const float left = p.at(20);
    box(p, left, p.at(136), width + p.at(16), p.at(22), kPanelColour);
    p.text(s, left + p.at(8), p.at(151), kReadingWhite);
}

}  // namespace

bool readingsAt(const Spectrum& control, std::int32_t px, std::int32_t py) {
    const ReadingsView* v = shownReadings(control);
    if (!v)
        return false;
    const PictureGeometry& g = control.geometry();
    return px >= g.at(kPanelRight - kPanelWidth) && px < g.at(kPanelRight) && py >= g.at(kPanelTop) &&
           py < g.at(kPanelTop + panelLines(*v) * kLineHeight + 4);
}

std::uint32_t pointerFrequency(std::int32_t px, bool logScale) {
    if (logScale) {
        // The tree routes only columns inside the picture; a wild one must not
        // overflow the conversion.
        const double f = 20.0 * std::pow(1000.0, px * 0.001388888888888889);
        return f < 4294967295.0 ? static_cast<std::uint32_t>(f) : 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(px) * 20000u / 720u;
}

void drawOverlay(const Spectrum& control, Pallox::Context& context) {
    if (!control.texture())
        return;
    const Painter p{control, context, control.font(), static_cast<float>(control.absoluteX()),
                    static_cast<float>(control.absoluteY())};
    switch (control.mode()) {
        case kModeSpectrum:
        case kModeBargraph:
            levelAndFrequency(p);
            break;
        case kModeScope:
            alignNotice(p);
            break;
        case kModePhase:
            scaleReadout(p);
            break;
        default:
            sonogramLabels(p);
            break;
    }
    statusLine(p);
}

}  // namespace QarnNUT
