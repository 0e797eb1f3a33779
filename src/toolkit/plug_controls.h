// The widgets that bind the editor to plug-in parameters through the frame's
// IPlugData: a two-state switch, a menu of fixed steps, and a container of
// pages of which a parameter's step selects the one shown. Switch and menu
// draw text only and offer the same context menu (reset, MIDI learn).
//
// Every value change a user makes here is one gesture: setEditing(begin),
// setParameter (or resetParameter), setEditing(end).
//
// Threading: GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/plug_data.h"
#include "toolkit/widget.h"

namespace QarnNUT {

// The step of an n-step control that value v in [0, 1] selects:
// trunc(min(n - 1, n * v)), so 1.0 is the last step. 0 for n of 0.
std::uint32_t valueToStep(float value, std::uint32_t steps);
// The value of step s of n: s / (n - 1); 0 for n below 2.
float stepToValue(std::uint32_t step, std::uint32_t steps);

// A two-state parameter shown as "label: value" (inline) or as the label
// above the value. Left click and the wheel toggle it (on above 0.5), the
// right button opens the context menu. GUI thread.
class PlugSwitch : public Control {
public:
    // `plugData` (not owned) must outlive the control; `label` is static text.
    PlugSwitch(Container* parent, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
               IPlugData* plugData, const char* label, std::uint32_t paramIndex, bool inlineLook = true);

    bool mouseMove(std::int32_t x, std::int32_t y, int mods) override;
    void mouseLeave() override;
    bool mouseDown(std::int32_t x, std::int32_t y, int button, int mods) override;
    bool mouseWheel(std::int32_t x, std::int32_t y, float delta, int mods) override;
    void menuCommand(std::int32_t id) override;
    void render(Pallox::Context& context) override;

    IPlugData* plugData;
    const char* label;
    std::uint32_t paramIndex;
    std::uint8_t hover = 0;   // 1 while the pointer is over the control
    std::uint8_t inlineLook;  // 1: one line; 0: label above value
};

// A parameter of `steps` choices (at least 2) shown as "label: value"; left
// or right click opens a menu of the steps plus the context menu, the wheel
// steps through them. GUI thread.
class PlugMenu : public Control {
public:
    // `plugData` (not owned) must outlive the control; `label` is static text.
    PlugMenu(Container* parent, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
             IPlugData* plugData, const char* label, std::uint32_t paramIndex, std::uint32_t steps);

    bool mouseMove(std::int32_t x, std::int32_t y, int mods) override;
    void mouseLeave() override;
    bool mouseDown(std::int32_t x, std::int32_t y, int button, int mods) override;
    // No repaint of its own: the new value comes back through the frame's
    // parameterChanged, which repaints.
    bool mouseWheel(std::int32_t x, std::int32_t y, float delta, int mods) override;
    void menuCommand(std::int32_t id) override;
    void render(Pallox::Context& context) override;

    IPlugData* plugData;
    const char* label;
    std::uint32_t paramIndex;
    std::uint32_t steps;
    std::uint8_t hover = 0;
};

// Pages of controls, one shown at a time: the step of the parameter picks
// the page while painting, so hit-testing follows the latest paint. GUI
// thread.
class PlugMulti : public Container {
public:
    // Covers `parent` exactly (at its origin, with its size) and creates
    // `pageCount` plain Container pages of the same size, in page order.
    PlugMulti(Container* parent, IPlugData* plugData, std::uint32_t paramIndex, std::uint32_t pageCount);

    // Page `index`; an index out of range is a programming error (asserts;
    // null in release builds).
    Container* page(std::uint32_t index) const;

    void render(Pallox::Context& context) override;

    IPlugData* plugData;
    std::uint32_t paramIndex;
    std::uint32_t pageCount;

private:
    // Makes exactly the page of the parameter's current step visible.
    void showCurrentPage();

    std::vector<Container*> pages_;  // not owned: they are children
};

}  // namespace QarnNUT
