// The widget tree: every visible element of an editor is a Control, and
// elements that hold others are Containers. A container owns its children
// (created inside it, deleted with it), routes mouse events to the topmost
// hit child, paints its children bottom-up and passes repaint requests and
// window services up to the root, the window wrapper.
//
// Threading: GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "render/nocopy.h"
#include "render/pallox.h"

namespace QarnNUT {

class Container;
class Menu;

// Mouse arguments: button 1 left, 2 right, 3 middle; mods bit 0 Shift,
// bit 1 Ctrl; wheel delta +1.0 per notch away from the user. Coordinates
// are local to the receiving widget.
enum : int { kButtonLeft = 1, kButtonRight = 2, kButtonMiddle = 3 };
enum : int { kModShift = 1, kModCtrl = 2 };

class Control : public NoCopy, public Pallox::Scene {
public:
    // Appends the new control to `parent`'s children, which own it from now
    // on. A null parent makes a root.
    Control(Container* parent, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // Leaves the parent's children if still there: a control whose
    // constructor throws after this base was built leaves nothing behind.
    ~Control() override;

    virtual bool confirm(const char* caption, const char* text);
    virtual void repaint();
    // Before the GL context goes away: drop textures and other GL objects.
    virtual void releaseResources();
    virtual bool hitTest(std::int32_t x, std::int32_t y);
    virtual bool mouseMove(std::int32_t x, std::int32_t y, int mods);
    virtual bool mouseDown(std::int32_t x, std::int32_t y, int button, int mods);
    virtual bool mouseUp(std::int32_t x, std::int32_t y, int button, int mods);
    virtual bool mouseDoubleClick(std::int32_t x, std::int32_t y, int button, int mods);
    virtual bool mouseWheel(std::int32_t x, std::int32_t y, float delta, int mods);
    virtual void mouseLeave();
    virtual void captureLost();
    virtual void focusLost();
    virtual void keyChar(const char* text);
    virtual void keyDown(std::int32_t virtualKey);
    virtual void keyUp(std::int32_t virtualKey);
    virtual void menuCommand(std::int32_t id);

    // Leaf controls draw themselves at their absolute position.
    void render(Pallox::Context& context) override;

    // Position in window coordinates.
    std::int32_t absoluteX() const;
    std::int32_t absoluteY() const;

    Container* parent;  // not owned; null only for the root
    std::int32_t x, y;  // relative to the parent's top-left corner
    std::int32_t width, height;
    std::uint8_t enabled;  // takes part in hit-testing
    std::uint8_t visible;  // painted, hit-tested, may request repaints
};

class Container : public Control {
public:
    Container(Container* parent, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // Deletes the children, last added first.
    ~Container() override;

    void releaseResources() override;
    // True when some child is under the point.
    bool hitTest(std::int32_t x, std::int32_t y) override;
    bool mouseMove(std::int32_t x, std::int32_t y, int mods) override;
    bool mouseDown(std::int32_t x, std::int32_t y, int button, int mods) override;
    bool mouseUp(std::int32_t x, std::int32_t y, int button, int mods) override;
    bool mouseDoubleClick(std::int32_t x, std::int32_t y, int button, int mods) override;
    bool mouseWheel(std::int32_t x, std::int32_t y, float delta, int mods) override;
    void mouseLeave() override;

    // Window services; only the window wrapper implements them, every other
    // container passes the call up (a root without wrapper answers "no").
    virtual void setCapture(Control* control);
    virtual bool hasCapture(Control* control);
    virtual void setFocus(Control* control);
    virtual bool hasCaptureReserved(Control* control);
    virtual Menu* createMenu(Control* owner);
    virtual bool isMenuOpenFor(Control* control);

    // Paints the visible children from last to first, so the first child,
    // which wins hit-tests, lies on top.
    void render(Pallox::Context& context) override;

    // Called by the Control constructor and destructor.
    void addChild(Control* child) { children.push_back(child); }
    void removeChild(Control* child);

    std::vector<Control*> children;  // owned; the first is the topmost
    Control* hover = nullptr;        // receiver of the last routed event

protected:
    // Deletes the children, last added first.
    void deleteChildren();
    // The topmost enabled, visible child under the point whose hitTest
    // agrees, or null.
    Control* findTarget(std::int32_t x, std::int32_t y);
    // Hover bookkeeping of a routed event; returns the target.
    Control* route(std::int32_t x, std::int32_t y);
};

}  // namespace QarnNUT
