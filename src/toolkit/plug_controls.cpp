#include "toolkit/plug_controls.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "text/font.h"
#include "toolkit/cursor.h"
#include "toolkit/menu.h"

namespace QarnNUT {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr const char* kLearning = "..learning..";
// Menu ids of the context menu; step s of a PlugMenu is kCommandStep + s.
enum : std::int32_t { kCommandReset = 0, kCommandLearn = 1, kCommandUnlearn = 2, kCommandStep = 3 };
constexpr std::uint32_t kNoMapping = 0xFFFFFFFFu;
constexpr std::size_t kTextSize = 128;  // what IPlugData writes at most

std::int32_t indexOf(std::uint32_t paramIndex) {
    return static_cast<std::int32_t>(paramIndex);
}

void setAsGesture(IPlugData* data, std::int32_t index, float value) {
    data->setEditing(index, true);
    data->setParameter(index, value);
    data->setEditing(index, false);
}

void onMouseMove(Control& control, std::uint8_t& hover) {
    if (!hover) {
        hover = 1;
        control.repaint();
    }
    setCursor(CursorShape::Hand);
}

// Reset, learn and unlearn; true when `id` was one of them.
bool commonCommand(IPlugData* data, std::int32_t index, std::int32_t id) {
    switch (id) {
        case kCommandReset:
            if (data->isLearning(index))
                data->cancelLearn();
            data->setEditing(index, true);
            data->resetParameter(index);
            data->setEditing(index, false);
            return true;
        case kCommandLearn:
            data->learn(index);
            return true;
        case kCommandUnlearn:
            data->unlearn(index);
            return true;
        default:
            return false;
    }
}

// The context menu, with the steps of a PlugMenu first (steps 0: none),
// popped up left-aligned at (0, popupY) of the control. The choice comes
// back later as menuCommand.
void showContextMenu(Control& control, IPlugData* data, std::int32_t index, std::uint32_t steps, int popupY) {
    if (!control.parent)
        return;
    std::unique_ptr<Menu> menu(control.parent->createMenu(&control));
    if (!menu)
        return;
    char text[kTextSize];
    if (steps > 0) {
        for (std::uint32_t s = 0; s < steps; ++s) {
            text[0] = '\0';
            data->getStepText(index, s, steps, text);
            menu->addItem(text, kCommandStep + s, true);
        }
        menu->addSeparator();
    }
    char item[kTextSize + 64];
    text[0] = '\0';
    data->getDefaultText(index, text);
    std::snprintf(item, sizeof item, "&Reset to default (%s)", text);
    menu->addItem(item, kCommandReset, true);
    menu->addSeparator();
    menu->addItem("MIDI &Learn", kCommandLearn, true);
    const std::uint32_t m = data->getMidiMapping(index);
    if (m != kNoMapping) {
        // The key is a sign-extended 16-bit value: channel in bits 8..11.
        const std::int32_t key = static_cast<std::int32_t>(m);
        std::snprintf(item, sizeof item, "MIDI &Unlearn (chan:%d, cc:%d)", ((key >> 8) & 15) + 1,
                      static_cast<int>(m & 255));
        menu->addItem(item, kCommandUnlearn, true);
    } else {
        menu->addItem("MIDI &Unlearn", kCommandUnlearn, false);
    }
    menu->popup(0, popupY, Menu::kAlignLeft);
}

bool menuOpenFor(Control& control) {
    return control.parent && control.parent->isMenuOpenFor(&control);
}

// Text centred in the control's width, unrounded.
void drawCentred(Pallox::Context& ctx, const Font* font, const char* text, float ax, float width, float baseline,
                 std::uint32_t colour, bool underline) {
    const float x = ax + (width - measureText(font, text, 0xFFFFFFFFu)) * 0.5f;
    drawText(font, ctx, text, 0xFFFFFFFFu, x, baseline, colour, underline);
}

// "label: value" on one line: the label and colon in the accent colour
// (underlined while hovered), the rest in white; just the label, larger,
// while the control's menu is open.
void renderOneLine(Pallox::Context& ctx, Control& control, IPlugData* data, const char* label, std::int32_t index,
                   bool hover) {
    const float ax = static_cast<float>(control.absoluteX());
    const float w = static_cast<float>(control.width);
    const float baseline = static_cast<float>(control.absoluteY() + control.height - data->scaled(2));
    const std::uint32_t accent = 0xFF000000u | data->getAccentColour();
    const Font* small = data->getFont(0);
    if (menuOpenFor(control)) {
        drawCentred(ctx, data->getFont(1), label, ax, w, baseline, accent, false);
        return;
    }
    if (data->isLearning(index)) {
        drawCentred(ctx, small, kLearning, ax, w, baseline, kWhite, false);
        return;
    }
    char value[kTextSize];
    value[0] = '\0';
    data->getParameter(index, value);
    char s[2 * kTextSize + 4];
    std::snprintf(s, sizeof s, "%s: %s", label, value);
    const std::size_t total = std::strlen(s);
    const std::uint32_t head = static_cast<std::uint32_t>(std::min(std::strlen(label) + 1, total));
    const float x0 = ax + std::floor((w - measureText(small, s, 0xFFFFFFFFu)) * 0.5f);
    const float advance = drawText(small, ctx, s, head, x0, baseline, accent, hover);
    drawText(small, ctx, s + head, 0xFFFFFFFFu, x0 + advance, baseline, kWhite, false);
}

}  // namespace

std::uint32_t valueToStep(float value, std::uint32_t steps) {
    if (steps == 0)
        return 0;
    const float step = std::min(static_cast<float>(steps - 1), static_cast<float>(steps) * value);
    return step > 0.0f ? static_cast<std::uint32_t>(step) : 0;
}

float stepToValue(std::uint32_t step, std::uint32_t steps) {
    return steps < 2 ? 0.0f : static_cast<float>(step) / static_cast<float>(steps - 1);
}

// ---- PlugSwitch -------------------------------------------------------------

PlugSwitch::PlugSwitch(Container* parent_, std::int32_t x_, std::int32_t y_, std::int32_t width_, std::int32_t height_,
                       IPlugData* plugData_, const char* label_, std::uint32_t paramIndex_, bool inlineLook_)
    : Control(parent_, x_, y_, width_, height_),
      plugData(plugData_),
      label(label_),
      paramIndex(paramIndex_),
      inlineLook(inlineLook_ ? 1 : 0) {}

bool PlugSwitch::mouseMove(std::int32_t, std::int32_t, int) {
    onMouseMove(*this, hover);
    return true;
}

void PlugSwitch::mouseLeave() {
    hover = 0;
    repaint();
}

bool PlugSwitch::mouseDown(std::int32_t, std::int32_t, int button, int) {
    const std::int32_t index = indexOf(paramIndex);
    if (plugData->isLearning(index))
        plugData->cancelLearn();
    if (button == kButtonLeft) {
        setAsGesture(plugData, index, plugData->getParameter(index, nullptr) > 0.5f ? 0.0f : 1.0f);
        repaint();
    } else if (button == kButtonRight) {
        // The two-line look opens the menu over its value line.
        showContextMenu(*this, plugData, index, 0,
                        inlineLook ? height + plugData->scaled(1) : height - plugData->scaled(11));
    }
    return true;
}

bool PlugSwitch::mouseWheel(std::int32_t, std::int32_t, float delta, int) {
    if (std::fabs(delta) > 0.5f) {
        const std::int32_t index = indexOf(paramIndex);
        setAsGesture(plugData, index, plugData->getParameter(index, nullptr) > 0.5f ? 0.0f : 1.0f);
        repaint();
    }
    return true;
}

void PlugSwitch::menuCommand(std::int32_t id) {
    commonCommand(plugData, indexOf(paramIndex), id);
    repaint();
}

void PlugSwitch::render(Pallox::Context& ctx) {
    const std::int32_t index = indexOf(paramIndex);
    if (inlineLook) {
        renderOneLine(ctx, *this, plugData, label, index, hover != 0);
        return;
    }
    const float ax = static_cast<float>(absoluteX());
    const float w = static_cast<float>(width);
    const float ay = static_cast<float>(absoluteY());
    const float h = static_cast<float>(height);
    const Font* small = plugData->getFont(0);
    const float valueBaseline = ay + h - static_cast<float>(plugData->scaled(2));
    const float labelBaseline = ay + h - static_cast<float>(plugData->scaled(15));
    if (plugData->isLearning(index)) {
        drawCentred(ctx, small, kLearning, ax, w, valueBaseline, kWhite, false);
    } else {
        char value[kTextSize];
        value[0] = '\0';
        plugData->getParameter(index, value);
        drawCentred(ctx, small, value, ax, w, valueBaseline, kWhite, false);
    }
    const std::uint32_t accent = 0xFF000000u | plugData->getAccentColour();
    if (menuOpenFor(*this))
        drawCentred(ctx, plugData->getFont(1), label, ax, w, labelBaseline, accent, false);
    else
        drawCentred(ctx, small, label, ax, w, labelBaseline, accent, hover != 0);
}

// ---- PlugMenu ---------------------------------------------------------------

PlugMenu::PlugMenu(Container* parent_, std::int32_t x_, std::int32_t y_, std::int32_t width_, std::int32_t height_,
                   IPlugData* plugData_, const char* label_, std::uint32_t paramIndex_, std::uint32_t steps_)
    : Control(parent_, x_, y_, width_, height_),
      plugData(plugData_),
      label(label_),
      paramIndex(paramIndex_),
      steps(steps_) {
    assert(steps >= 2);
}

bool PlugMenu::mouseMove(std::int32_t, std::int32_t, int) {
    onMouseMove(*this, hover);
    return true;
}

void PlugMenu::mouseLeave() {
    hover = 0;
    repaint();
}

bool PlugMenu::mouseDown(std::int32_t, std::int32_t, int button, int) {
    const std::int32_t index = indexOf(paramIndex);
    if (plugData->isLearning(index))
        plugData->cancelLearn();
    if (button == kButtonLeft || button == kButtonRight)
        showContextMenu(*this, plugData, index, steps, height + plugData->scaled(1));
    return true;
}

bool PlugMenu::mouseWheel(std::int32_t, std::int32_t, float delta, int) {
    if (delta >= -0.5f && delta <= 0.5f)
        return true;
    const std::int32_t index = indexOf(paramIndex);
    std::uint32_t step = valueToStep(plugData->getParameter(index, nullptr), steps);
    if (delta < -0.5f) {
        if (step + 1 < steps)
            ++step;
    } else if (step > 0) {
        --step;
    }
    // A gesture even when the step stays: the host sees the user's touch.
    setAsGesture(plugData, index, stepToValue(step, steps));
    return true;
}

void PlugMenu::menuCommand(std::int32_t id) {
    const std::int32_t index = indexOf(paramIndex);
    if (!commonCommand(plugData, index, id) && id >= kCommandStep) {
        const std::uint32_t step = static_cast<std::uint32_t>(id - kCommandStep);
        if (step < steps)
            setAsGesture(plugData, index, stepToValue(step, steps));
    }
    repaint();
}

void PlugMenu::render(Pallox::Context& ctx) {
    renderOneLine(ctx, *this, plugData, label, indexOf(paramIndex), hover != 0);
}

// ---- PlugMulti --------------------------------------------------------------

PlugMulti::PlugMulti(Container* parent_, IPlugData* plugData_, std::uint32_t paramIndex_, std::uint32_t pageCount_)
    : Container(parent_, 0, 0, parent_ ? parent_->width : 0, parent_ ? parent_->height : 0),
      plugData(plugData_),
      paramIndex(paramIndex_),
      pageCount(pageCount_) {
    pages_.reserve(pageCount);
    for (std::uint32_t i = 0; i < pageCount; ++i) pages_.push_back(new Container(this, 0, 0, width, height));
    // Until the first paint, events go to the page of the value at creation.
    showCurrentPage();
}

Container* PlugMulti::page(std::uint32_t index) const {
    assert(index < pages_.size());
    return index < pages_.size() ? pages_[index] : nullptr;
}

void PlugMulti::showCurrentPage() {
    const float value = plugData ? plugData->getParameter(indexOf(paramIndex), nullptr) : 0.0f;
    const std::uint32_t current = valueToStep(value, pageCount);
    for (std::uint32_t i = 0; i < pageCount; ++i) pages_[i]->visible = i == current ? 1 : 0;
}

void PlugMulti::render(Pallox::Context& ctx) {
    showCurrentPage();
    Container::render(ctx);
}

}  // namespace QarnNUT
