#include "toolkit/widget.h"

namespace QarnNUT {

namespace {
// A point in a child's coordinates, without overflow for any input.
std::int64_t offset(std::int32_t p, std::int32_t origin) {
    return static_cast<std::int64_t>(p) - static_cast<std::int64_t>(origin);
}
// Only called for points inside the child, where the offset fits.
std::int32_t local(std::int32_t p, std::int32_t origin) {
    return static_cast<std::int32_t>(offset(p, origin));
}
}  // namespace

Control::Control(Container* parent_, std::int32_t x_, std::int32_t y_, std::int32_t width_, std::int32_t height_)
    : parent(parent_), x(x_), y(y_), width(width_), height(height_), enabled(1), visible(1) {
    if (parent)
        parent->addChild(this);
}

Control::~Control() {
    if (parent)
        parent->removeChild(this);
}

bool Control::confirm(const char* caption, const char* text) {
    return parent ? parent->confirm(caption, text) : false;
}

void Control::repaint() {
    if (visible && parent)
        parent->repaint();
}

void Control::releaseResources() {}
bool Control::hitTest(std::int32_t, std::int32_t) {
    return true;
}
bool Control::mouseMove(std::int32_t, std::int32_t, int) {
    return true;
}
bool Control::mouseDown(std::int32_t, std::int32_t, int, int) {
    return true;
}
bool Control::mouseUp(std::int32_t, std::int32_t, int, int) {
    return true;
}
bool Control::mouseDoubleClick(std::int32_t x_, std::int32_t y_, int button, int mods) {
    return mouseDown(x_, y_, button, mods);
}
bool Control::mouseWheel(std::int32_t, std::int32_t, float, int) {
    return true;
}
void Control::mouseLeave() {}
void Control::captureLost() {}
void Control::focusLost() {}
void Control::keyChar(const char*) {}
void Control::keyDown(std::int32_t) {}
void Control::keyUp(std::int32_t) {}
void Control::menuCommand(std::int32_t) {}
void Control::render(Pallox::Context&) {}

std::int32_t Control::absoluteX() const {
    return parent ? x + parent->absoluteX() : 0;
}
std::int32_t Control::absoluteY() const {
    return parent ? y + parent->absoluteY() : 0;
}

Container::Container(Container* parent_, std::int32_t x_, std::int32_t y_, std::int32_t width_, std::int32_t height_)
    : Control(parent_, x_, y_, width_, height_) {}

Container::~Container() {
    deleteChildren();
}

void Container::deleteChildren() {
    hover = nullptr;
    while (!children.empty()) {
        Control* last = children.back();
        children.pop_back();
        delete last;
    }
}

void Container::removeChild(Control* child) {
    if (hover == child)
        hover = nullptr;
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (*it == child) {
            children.erase(it);
            return;
        }
    }
}

void Container::releaseResources() {
    for (Control* c : children) c->releaseResources();
}

Control* Container::findTarget(std::int32_t px, std::int32_t py) {
    for (Control* c : children) {
        if (!c->enabled || !c->visible || c->width <= 0 || c->height <= 0)
            continue;
        const std::int64_t dx = offset(px, c->x), dy = offset(py, c->y);
        if (dx < 0 || dx >= c->width || dy < 0 || dy >= c->height)
            continue;
        if (c->hitTest(static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy)))
            return c;
    }
    return nullptr;
}

Control* Container::route(std::int32_t px, std::int32_t py) {
    Control* target = findTarget(px, py);
    if (hover && hover != target)
        hover->mouseLeave();
    hover = target;
    return target;
}

bool Container::hitTest(std::int32_t px, std::int32_t py) {
    return findTarget(px, py) != nullptr;
}

bool Container::mouseMove(std::int32_t px, std::int32_t py, int mods) {
    Control* c = route(px, py);
    return c && c->mouseMove(local(px, c->x), local(py, c->y), mods);
}

bool Container::mouseDown(std::int32_t px, std::int32_t py, int button, int mods) {
    Control* c = route(px, py);
    return c && c->mouseDown(local(px, c->x), local(py, c->y), button, mods);
}

bool Container::mouseUp(std::int32_t px, std::int32_t py, int button, int mods) {
    Control* c = route(px, py);
    return c && c->mouseUp(local(px, c->x), local(py, c->y), button, mods);
}

bool Container::mouseDoubleClick(std::int32_t px, std::int32_t py, int button, int mods) {
    Control* c = route(px, py);
    return c && c->mouseDoubleClick(local(px, c->x), local(py, c->y), button, mods);
}

bool Container::mouseWheel(std::int32_t px, std::int32_t py, float delta, int mods) {
    Control* c = route(px, py);
    return c && c->mouseWheel(local(px, c->x), local(py, c->y), delta, mods);
}

void Container::mouseLeave() {
    if (hover) {
        Control* old = hover;
        hover = nullptr;
        old->mouseLeave();
    }
}

void Container::setCapture(Control* control) {
    if (parent)
        parent->setCapture(control);
}
bool Container::hasCapture(Control* control) {
    return parent ? parent->hasCapture(control) : false;
}
void Container::setFocus(Control* control) {
    if (parent)
        parent->setFocus(control);
}
bool Container::hasCaptureReserved(Control* control) {
    return parent ? parent->hasCapture(control) : false;
}
Menu* Container::createMenu(Control* owner) {
    return parent ? parent->createMenu(owner) : nullptr;
}
bool Container::isMenuOpenFor(Control* control) {
    return parent ? parent->isMenuOpenFor(control) : false;
}

void Container::render(Pallox::Context& context) {
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->visible)
            (*it)->render(context);
    }
}

}  // namespace QarnNUT
