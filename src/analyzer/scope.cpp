#include "analyzer/scope.h"

#include <cstdio>
#include <cstring>

namespace {

struct ParamDecl {
    const char* name;
    int choices;
    float defaultValue;
    const char* const* names;
};

const char* const kFreqNames[] = {"lin", "log"};
const char* const kWeightNames[] = {"none", "3dB/oct", "4.5dB/oct", "6dB/oct", "12dB/oct", "dB(A)"};
const char* const kOffOn[] = {"off", "on"};
const char* const kModeNames[] = {"spectrum", "bargraph", "scope", "phase", "sonogram"};
const char* const kSyncNames[] = {"normal", "align"};
const char* const kDrawNames[] = {"phoshor", "lines"};
const char* const kPhaseTypeNames[] = {"normal", "left/right", "power"};
const char* const kBackgroundNames[] = {"light", "dark"};
const char* const kPaletteNames[] = {"cold", "warm"};
const char* const kSpeedNames[] = {"slow", "fast"};
const char* const kSonogramNames[] = {"stereo", "power"};

const ParamDecl kParams[Scope::kNumParams] = {
    {"freq", 2, 1.0f, kFreqNames},      {"weight", 6, 0.0f, kWeightNames},    {"freeze", 2, 0.0f, kOffOn},
    {"peaks", 2, 0.0f, kOffOn},         {"mode", 5, 0.0f, kModeNames},        {"o.sync", 2, 0.0f, kSyncNames},
    {"o.draw", 2, 0.0f, kDrawNames},    {"p.zoom", 2, 0.0f, kOffOn},          {"p.type", 3, 0.0f, kPhaseTypeNames},
    {"bgcolor", 2, 0.0f, kBackgroundNames}, {"palette", 2, 1.0f, kPaletteNames}, {"speed", 2, 0.0f, kSpeedNames},
    {"sg.draw", 2, 0.0f, kSonogramNames},
};

constexpr std::int32_t kCaptureBufferSize = 131080;

}  // namespace

Scope::Scope(vst::AudioMasterCallback master) : Ombrik::Plug(master, kNumParams, kEffectName) {
    for (int i = 0; i < kNumParams; ++i) {
        Ombrik::ParamSlot& slot = params_[static_cast<std::uint32_t>(i)];
        slot.name = kParams[i].name;
        slot.label = "";
        slot.defaultValue = kParams[i].defaultValue;
        slot.flags = 0;
        params_.set(i, kParams[i].defaultValue);
    }
    editDescription_ = EditDescription{};
    editDescription_.editorWidth = 720;
    editDescription_.editorHeight = 330;
    editDescription_.dataSize = kCaptureBufferSize;
    editDescription_.parameterCount = kNumParams;
    editDescription_.accentColour = 0x88ffff;
    // No editor object yet: the core reports none to the host.
    setEditor(nullptr, nullptr);
    loadFactoryBank();
    loadDefaults();
}

Scope::~Scope() = default;

void Scope::prepare() {}

void Scope::reset() {}

bool Scope::process(bool, const Ombrik::TimingInfo*, double** inputs, double** outputs, int frames) {
    if (inputs[0] != outputs[0]) std::memmove(outputs[0], inputs[0], sizeof(double) * static_cast<std::size_t>(frames));
    if (inputs[1] != outputs[1]) std::memmove(outputs[1], inputs[1], sizeof(double) * static_cast<std::size_t>(frames));
    return true;
}

void Scope::formatValue(int index, char* text, float value) {
    if (index < 0 || index >= kNumParams) {
        std::snprintf(text, 16, "%.2f", static_cast<double>(value));
        return;
    }
    const ParamDecl& p = kParams[index];
    int choice;
    if (p.choices == 2) {
        choice = value >= 0.5f ? 1 : 0;  // NaN gives the first name
    } else {
        float x = value * static_cast<float>(p.choices);
        const float last = static_cast<float>(p.choices - 1);
        if (x > last) x = last;
        choice = x > 0.0f ? static_cast<int>(x) : 0;
    }
    std::strcpy(text, p.names[choice]);
}

Ombrik::Plug* createScope(vst::AudioMasterCallback master) { return new Scope(master); }
