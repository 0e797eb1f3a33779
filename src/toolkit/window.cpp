#include "toolkit/window.h"

#include "platform/platform.h"
#include "render/pallox.h"

namespace QarnNUT {

namespace {
constexpr std::uint32_t kTimerMilliseconds = 10;
}

Winwrapper::Winwrapper(IFrameController* owner_, std::int32_t width_, std::int32_t height_)
    : Container(nullptr, 0, 0, width_, height_), owner(owner_) {}

Winwrapper::~Winwrapper() {
    if (native_)
        native_->stopDrawing();
    // Children first: their destructors may still talk to the window.
    deleteChildren();
    if (timerTarget && native_)
        native_->stopTimer();
    timerTarget = nullptr;
    if (device) {
        device->destroy();
        device = nullptr;
    }
    delete native_;
}

bool Winwrapper::confirm(const char* caption, const char* text) {
    return native_ && native_->confirm(caption ? caption : "", text ? text : "");
}

void Winwrapper::repaint() {
    if (native_)
        native_->invalidate();
}

void Winwrapper::releaseResources() {
    if (native_)
        native_->stopDrawing();
    if (!device)
        return;
    Container::releaseResources();
    device->destroy();
    device = nullptr;
}

bool Winwrapper::clearColour(std::uint32_t& argb) const {
    if (children.empty())
        return false;
    const Control* bottom = children.back();
    return bottom->x == 0 && bottom->y == 0 && bottom->width >= width && bottom->height >= height &&
           bottom->clearColour(argb);
}

void Winwrapper::setCapture(Control* control) {
    if (captured && captured != control)
        captured->captureLost();
    captured = control;
    if (!native_)
        return;
    if (!control) {
        native_->releaseCapture();
        return;
    }
    native_->setCapture();
    if (hover != control) {
        if (hover)
            hover->mouseLeave();
        hover = control;
    }
}

bool Winwrapper::hasCapture(Control* control) {
    return control == captured && native_ && native_->hasCapture();
}

void Winwrapper::setFocus(Control* control) {
    if (focused && focused != control)
        focused->focusLost();
    focused = control;
    if (control && native_)
        native_->setFocus();
}

Menu* Winwrapper::createMenu(Control* owner_) {
    return native_ ? native_->createMenu(owner_) : nullptr;
}

bool Winwrapper::isMenuOpenFor(Control* control) {
    return menuOpen == 1 && menuOwner == control;
}

void Winwrapper::setTimer(ITimerController* target) {
    if (timerTarget && native_)
        native_->stopTimer();
    timerTarget = nullptr;
    // Without a window the user has already been told it failed.
    if (!target || !native_ || !native_->handle())
        return;
    // Set before the timer starts: its first tick may come on another thread.
    timerTarget = target;
    if (!native_->startTimer(kTimerMilliseconds)) {
        timerTarget = nullptr;
        platform::messageBox("Error!", "Failed to create timer.", platform::kMbIconError);
    }
}

void Winwrapper::destroyWindow() {
    // Without a native window no event will ever delete us.
    if (!native_ || !native_->handle()) {
        handleDestroy();
        handleNcDestroy();
        return;
    }
    native_->destroy();
}

void Winwrapper::handleMouse(MouseEvent kind, std::int32_t px, std::int32_t py, int button, int mods) {
    // A captured control gets everything, in its own coordinates, even
    // outside itself or the window.
    Control* target = captured;
    if (target) {
        const std::int64_t lx = static_cast<std::int64_t>(px) - target->absoluteX();
        const std::int64_t ly = static_cast<std::int64_t>(py) - target->absoluteY();
        px = static_cast<std::int32_t>(lx);
        py = static_cast<std::int32_t>(ly);
    } else {
        target = this;
    }
    switch (kind) {
        case MouseEvent::Move:
            target->mouseMove(px, py, mods);
            break;
        case MouseEvent::Down:
            target->mouseDown(px, py, button, mods);
            break;
        case MouseEvent::Up:
            target->mouseUp(px, py, button, mods);
            break;
        case MouseEvent::DoubleClick:
            target->mouseDoubleClick(px, py, button, mods);
            break;
    }
}

void Winwrapper::handleWheel(std::int32_t px, std::int32_t py, float delta, int mods) {
    Control* target = captured;
    if (target) {
        px = static_cast<std::int32_t>(static_cast<std::int64_t>(px) - target->absoluteX());
        py = static_cast<std::int32_t>(static_cast<std::int64_t>(py) - target->absoluteY());
    } else {
        target = this;
    }
    target->mouseWheel(px, py, delta, mods);
}

void Winwrapper::handleKillFocus() {
    if (focused)
        focused->focusLost();
    focused = nullptr;
}

void Winwrapper::handleKeyDown(std::int32_t key) {
    if (focused)
        focused->keyDown(key);
}

void Winwrapper::handleKeyUp(std::int32_t key) {
    if (focused)
        focused->keyUp(key);
}

void Winwrapper::handleChar(const char* text) {
    if (focused)
        focused->keyChar(text);
}

void Winwrapper::handleCommand(std::int32_t id) {
    Control* target = menuOwner;
    menuOwner = nullptr;
    if (target)
        target->menuCommand(id);
}

void Winwrapper::handleTimer() {
    if (ITimerController* target = timerTarget.load())
        target->onTimer();
}

void Winwrapper::handleCaptureChanged() {
    if (captured) {
        Control* lost = captured;
        captured = nullptr;
        lost->captureLost();
    }
    if (menuOpen) {
        menuOpen = 0;
        repaint();
    }
}

void Winwrapper::handlePaint() {
    if (!native_)
        return;
    try {
        if (!device)
            device = native_->createDevice();
        device->render(*this);
    } catch (const Pallox::Exception&) {
        // No GL: black this time, a fresh attempt at the next paint.
        native_->fillBlack();
    }
}

void Winwrapper::handleClose() {
    if (owner && owner->allowClose())
        destroyWindow();
}

void Winwrapper::handleDestroy() {
    releaseResources();
}

void Winwrapper::handleNcDestroy() {
    if (owner)
        owner->windowDestroyed();
    delete this;
}

void Winwrapper::menuOpening(Control* owner_) {
    menuOwner = owner_;
    menuOpen = 1;
    repaint();
}

}  // namespace QarnNUT
