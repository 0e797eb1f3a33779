#include "display/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "display/spectrum.h"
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

void levelAndFrequency(const Painter& p) {
    drawPictureQuad(p, Pallox::kCombineModulate);
    if (!p.font)
        return;
    frequencyLabels(p, 1, 10, kLabelGrey);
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
    if (!p.font || !(p.control.parameter(kRoleScopeSync) > 0.5f))
        return;
    p.text("waveform align active: master sync on left-channel", p.at(160), p.at(300), kStatusGrey);
}

void scaleReadout(const Painter& p) {
    drawPictureQuad(p, Pallox::kCombineModulate);
    if (!p.font || !(p.control.parameter(kRolePhaseZoom) > 0.5f))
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
    if (!p.control.pointerInside())
        return;
    char s[32];
    std::snprintf(s, sizeof s, "%5dHz", static_cast<int>(pointerFrequency(p.control.pointerX(), logScale(p.control))));
    pointerReadout(p, s, kFrequencyBox);
}

}  // namespace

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
}

}  // namespace QarnNUT
