// A frame interface for a display control driven without an editor window
// (command-line tools, tests, benchmarks): the owner supplies parameters and
// display data; MIDI learn, fonts, the atlas and host gestures do not exist
// there and answer "none".
//
// Threading: the thread that drives the control.
#pragma once

#include "toolkit/plug_data.h"

namespace QarnNUT {

class HeadlessPlugData : public IPlugData {
public:
    void setEditing(std::int32_t, bool) override {}
    void resetParameter(std::int32_t) override {}
    void getDefaultText(std::int32_t, char* out) override { out[0] = 0; }
    void getStepText(std::int32_t, std::uint32_t, std::uint32_t, char* out) override { out[0] = 0; }
    void learn(std::int32_t) override {}
    void unlearn(std::int32_t) override {}
    void cancelLearn() override {}
    std::uint32_t getMidiMapping(std::int32_t) override { return 0xFFFFFFFFu; }
    bool isLearning(std::int32_t) override { return false; }
    void addVisuals(IVisuals*) override {}
    Pallox::StaticTexture* getCommonTexture() override { return nullptr; }
    ::Font* getFont(std::int32_t) override { return nullptr; }
    std::uint32_t getAccentColour() override { return 0; }
};

}  // namespace QarnNUT
