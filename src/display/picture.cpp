#include "display/picture.h"

#include <algorithm>

namespace QarnNUT {

// freq, peaks, weight, mode, o.draw, o.sync, p.zoom, p.type, bgcolor,
// palette, speed, freeze, sg.draw.
const std::uint32_t kAnalyzerRoles[kRoleCount] = {0, 3, 1, 4, 6, 5, 7, 8, 9, 10, 11, 2, 12};

int choiceOf(float value, int choices) {
    const float x = std::min(value * static_cast<float>(choices), static_cast<float>(choices - 1));
    return x > 0.0f ? static_cast<int>(x) : 0;  // NaN and negatives give 0
}

int displayMode(float modeValue) { return choiceOf(modeValue, 5); }

PictureGeometry::PictureGeometry(int scalePercent)
    : percent(Ombrik::isScaleStep(scalePercent) ? scalePercent : 100),
      width(Ombrik::scaledLength(kPictureWidth, percent)),
      height(Ombrik::scaledLength(kPictureHeight, percent)),
      scale(static_cast<float>(percent) / 100.0f),
      line(std::max(1, Ombrik::scaledLength(1, percent))) {
    analyzer::gridColumns(width, gridX);
}

int PictureGeometry::at(int length) const { return Ombrik::scaledLength(length, percent); }

PictureState::PictureState(int scalePercent)
    : geometry(scalePercent),
      pixels(static_cast<std::size_t>(geometry.width) * static_cast<std::size_t>(geometry.height), 0u),
      bars(geometry.percent),
      raster(geometry.width, geometry.height) {
    analyzer::clearPeakHold(peakHold);
    outline.reserve(4096);
    leftCurve.reserve(2048);
    rightCurve.reserve(2048);
    peakCurve.reserve(2048);
    sonoX.reserve(2048);
    sonoLeft.reserve(2048);
    sonoRight.reserve(2048);
    sonoMid.reserve(2048);
}

void renderPicture(PictureState& state, const PictureInput& in) {
    switch (displayMode(in.param(kRoleMode))) {
        case kModeSpectrum: renderSpectrum(state, in); break;
        case kModeBargraph: renderBargraph(state, in); break;
        case kModeScope: renderScope(state, in); break;
        case kModePhase: renderPhase(state, in); break;
        default: renderSonogram(state, in); break;
    }
}

bool drawsWholePicture(const PictureInput& in) {
    switch (displayMode(in.param(kRoleMode))) {
        case kModeSpectrum:
        case kModeBargraph:
        case kModePhase: return true;
        case kModeScope: return in.on(kRoleScopeDraw);
        default: return false;
    }
}

}  // namespace QarnNUT
