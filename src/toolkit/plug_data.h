// What the editor frame offers the controls inside it: parameters, MIDI
// learn, the hand-off record of display data, fonts and the GUI atlas
// (IPlugData), and the worker-thread half of display controls (IVisuals).
#pragma once

#include <cstdint>

#include "core/editor_scale.h"
#include "core/readings_choice.h"
#include "meters/meter.h"

namespace Pallox {
class StaticTexture;
}
class Font;  // text/font.h

namespace QarnNUT {

// What the editor shows of the readings: the user's choice and the values
// last read from the plug-in.
struct ReadingsView {
    Ombrik::ReadingsChoice choice;
    bool valid = false;  // values were published since the meter started
    double pictureRate = 44100.0;  // the captured audio's: the host's, at most 44.1 kHz
    meters::Readings values{};
};

// A display control that computes its picture off the GUI thread.
class IVisuals {
public:
    virtual ~IVisuals() = default;
    // Worker thread ("Qarn visuals"), while the GUI thread waits for it:
    // computes the next picture from the frame's copy of the display data.
    // True when the picture differs from the last one, which is then all
    // that needs showing.
    virtual bool renderVisuals() = 0;
};

// Implemented by the plug-in frame. GUI thread, except getData and
// getParameter, which display controls also call from renderVisuals while
// the GUI thread waits for them.
class IPlugData {
public:
    virtual ~IPlugData() = default;
    // Host gesture notifications around a user's edit.
    virtual void setEditing(std::int32_t index, bool begin) = 0;
    virtual void setParameter(std::int32_t index, float value) = 0;
    virtual void resetParameter(std::int32_t index) = 0;
    // Display text of the default value / of step `step` of `steps`; `out`
    // needs 128 bytes.
    virtual void getDefaultText(std::int32_t index, char* out) = 0;
    virtual void getStepText(std::int32_t index, std::uint32_t step, std::uint32_t steps, char* out) = 0;
    virtual void learn(std::int32_t index) = 0;
    virtual void unlearn(std::int32_t index) = 0;
    virtual void cancelLearn() = 0;
    // 0xFFFFFFFF when the parameter has no controller.
    virtual std::uint32_t getMidiMapping(std::int32_t index) = 0;
    virtual bool isLearning(std::int32_t index) = 0;
    // The frame's copy of the last hand-off record plus `offset`; null when
    // the plug-in hands over no data.
    virtual const std::uint8_t* getData(std::uint32_t offset) = 0;
    // Registers a display control; not owned.
    virtual void addVisuals(IVisuals* visuals) = 0;
    // Normalized value 0..1 (0 beyond the parameter count); with `out`, also
    // its display text (128 bytes).
    virtual float getParameter(std::int32_t index, char* out) = 0;
    // May be null before the first paint.
    virtual Pallox::StaticTexture* getCommonTexture() = 0;
    // 0: 8 pt, 1: 10 pt. May be null before the first paint.
    virtual ::Font* getFont(std::int32_t index) = 0;
    // 0x00RRGGBB.
    virtual std::uint32_t getAccentColour() = 0;
    // The editor's size in percent of its 720 x 330 layout (a step of
    // Ombrik::kScaleSteps), fixed while the editor is open. Controls lie at
    // their layout position times this; fonts are built at their size times
    // this.
    virtual std::int32_t scalePercent() { return 100; }
    // The readings the editor shows, refreshed by the frame's tick; null
    // where the plug-in has none. GUI thread, or the worker while the GUI
    // waits for it.
    virtual const ReadingsView* readings() { return nullptr; }
    // GUI thread: the readings start afresh (a click on them).
    virtual void resetReadings() {}
    // A line to draw over the picture (a program's, IAppHooks); null or
    // empty for none. GUI thread, while painting.
    virtual const char* statusLine() { return nullptr; }
    // A length (0 or more) of the 100 % layout at the editor's size.
    std::int32_t scaled(std::int32_t length) { return Ombrik::scaledLength(length, scalePercent()); }
};

}  // namespace QarnNUT
