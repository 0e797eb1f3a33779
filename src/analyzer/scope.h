// Scope, the analyzer plug-in: thirteen display parameters on top of the
// core, audio passed through unchanged, and the newest audio captured for
// the editor.
#pragma once

#include "core/plug.h"

#include <cstdint>

namespace QarnNUT {
class IEditBuilder;  // the editor's layout builder, implemented by Scope later
}

// What the plug-in tells its editor.
struct EditDescription {
    std::int32_t editorWidth;
    std::int32_t editorHeight;
    std::int32_t dataSize;
    std::int32_t parameterCount;
    std::uint32_t accentColour;  // 0x00RRGGBB
    const char* backgroundImageName;
};

class Scope : public Ombrik::Plug {
public:
    enum Param : int {
        kFreq = 0,
        kWeight,
        kFreeze,
        kPeaks,
        kMode,
        kScopeSync,
        kScopeDraw,
        kPhaseZoom,
        kPhaseType,
        kBackground,
        kPalette,
        kSpeed,
        kSonogramDraw,
        kNumParams
    };

    static constexpr const char* kEffectName = "Qarn Analyzer";

    // Host thread.
    explicit Scope(vst::AudioMasterCallback master);
    ~Scope() override;

    void prepare() override;
    void reset() override;
    // Audio thread: no allocation, no lock.
    bool process(bool paramsChanged, const Ombrik::TimingInfo* timing, double** inputs, double** outputs,
                 int frames) override;
    void formatValue(int index, char* text, float value) override;

    const EditDescription& editDescription() const { return editDescription_; }

private:
    EditDescription editDescription_{};
};

// The entry point's factory for this module.
Ombrik::Plug* createScope(vst::AudioMasterCallback master);
