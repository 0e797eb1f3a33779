#include "editor/editor_layout.h"

#include "analyzer/scope.h"
#include "display/spectrum.h"
#include "platform/platform.h"
#include "toolkit/plug_controls.h"
#include "toolkit/plug_frame.h"

using QarnNUT::PlugMenu;
using QarnNUT::PlugSwitch;

const std::uint32_t ScopeEditBuilder::kRoles[13] = {
    Scope::kFreq,       Scope::kPeaks,      Scope::kWeight,     Scope::kMode,  Scope::kScopeDraw,
    Scope::kScopeSync,  Scope::kPhaseZoom,  Scope::kPhaseType,  Scope::kBackground,
    Scope::kPalette,    Scope::kSpeed,      Scope::kFreeze,     Scope::kSonogramDraw,
};

namespace {
// Every parameter control: 80 x 12 on the row at y = 310, in the units of
// the 100 % layout.
constexpr std::int32_t kRowY = 310, kWidth = 80, kHeight = 12;
enum Page : std::uint32_t { kSpectrumPage, kBargraphPage, kScopePage, kPhasePage, kSonogramPage, kPageCount };
}  // namespace

bool ScopeEditBuilder::buildEditor(QarnNUT::PlugFrame* frame) {
    QarnNUT::IPlugData* data = frame;
    // Edges scale, sizes follow from them, so neighbours never overlap.
    const std::int32_t y = data->scaled(kRowY), height = data->scaled(kRowY + kHeight) - y;
    auto toggle = [=](QarnNUT::Container* parent, std::int32_t x, const char* label, std::uint32_t index) {
        const std::int32_t left = data->scaled(x);
        new PlugSwitch(parent, left, y, data->scaled(x + kWidth) - left, height, data, label, index);
    };
    auto choice = [=](QarnNUT::Container* parent, std::int32_t x, const char* label, std::uint32_t index,
                      std::uint32_t steps) {
        const std::int32_t left = data->scaled(x);
        new PlugMenu(parent, left, y, data->scaled(x + kWidth) - left, height, data, label, index, steps);
    };

    toggle(frame, 10, "freeze", Scope::kFreeze);
    choice(frame, 105, "mode", Scope::kMode, 5);
    auto* pages = new QarnNUT::PlugMulti(frame, data, Scope::kMode, kPageCount);
    toggle(pages->page(kSpectrumPage), 200, "freq scale", Scope::kFreq);
    choice(pages->page(kSpectrumPage), 292, "weight", Scope::kWeight, 6);
    toggle(pages->page(kSpectrumPage), 385, "peak hold", Scope::kPeaks);
    toggle(pages->page(kSpectrumPage), 463, "color", Scope::kBackground);
    toggle(pages->page(kBargraphPage), 463, "color", Scope::kBackground);
    toggle(pages->page(kBargraphPage), 540, "palette", Scope::kPalette);
    toggle(pages->page(kPhasePage), 540, "palette", Scope::kPalette);
    toggle(pages->page(kScopePage), 200, "draw", Scope::kScopeDraw);
    toggle(pages->page(kScopePage), 295, "stereo", Scope::kScopeSync);
    toggle(pages->page(kPhasePage), 200, "autozoom", Scope::kPhaseZoom);
    choice(pages->page(kPhasePage), 295, "type", Scope::kPhaseType, 3);
    toggle(pages->page(kSonogramPage), 200, "freq scale", Scope::kFreq);
    toggle(pages->page(kSonogramPage), 292, "scroll", Scope::kSpeed);
    toggle(pages->page(kSonogramPage), 385, "channels", Scope::kSonogramDraw);

    // Created last, so the controls above lie on top of it.
    auto* display = new QarnNUT::Spectrum(frame, data, kRoles);
    if (!display->hasTables()) {
        platform::messageBox("Error!",
                             "Qarn Analyzer cannot show its display: there is not enough memory for its analysis "
                             "tables (about 36 MB). Close other editors or programs and open it again.",
                             platform::kMbIconError | platform::kMbTaskModal);
        return false;
    }
    return true;
}

ScopeEditBuilder& scopeEditBuilder() {
    static ScopeEditBuilder builder;
    return builder;
}
