// QarnNUT::Winwrapper, the root of an editor's widget tree. It owns one
// native child window inside the host's window (through a NativeWindow
// backend), turns the window's events into widget events, owns the GL
// device that paints the window, and keeps the mouse capture, keyboard focus
// and popup-menu state for the whole tree.
//
// The portable half lives here; a backend (win32_window.cpp; a fake in the
// tests) creates the native window and calls the handle* operations from its
// event loop.
//
// Threading: GUI thread only (the thread that created the window). A backend
// may tick and paint on a drawing thread of its own (X11); it then holds a
// lock of its own over the tree whenever either thread is in it.
#pragma once

#include <atomic>
#include <cstdint>

#include "toolkit/menu.h"
#include "toolkit/widget.h"

namespace QarnNUT {

// The editor side of a window: asked before the window closes, told when it
// is gone.
class IFrameController {
public:
    virtual bool allowClose() = 0;
    virtual void windowDestroyed() = 0;
    // The screen's DPI for the window changed (it moved to another monitor).
    virtual void dpiChanged() {}

protected:
    ~IFrameController() = default;
};

// Receiver of the window's 10 ms timer.
class ITimerController {
public:
    virtual void onTimer() = 0;

protected:
    ~ITimerController() = default;
};

class Winwrapper;

// What a window system does for the wrapper. One per wrapper, owned by it.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    // The OS handle (HWND, X11 window id), null when creation failed.
    virtual void* handle() = 0;
    // Requests a repaint of the whole window.
    virtual void invalidate() = 0;
    virtual void setCapture() = 0;
    virtual void releaseCapture() = 0;
    // True while this window holds the OS pointer capture.
    virtual bool hasCapture() = 0;
    virtual void setFocus() = 0;
    // A periodic timer; false when the system refused one.
    virtual bool startTimer(std::uint32_t milliseconds) = 0;
    virtual void stopTimer() = 0;
    // Modal OK/Cancel question; true for OK.
    virtual bool confirm(const char* caption, const char* text) = 0;
    virtual Menu* createMenu(Control* owner) = 0;
    // The GL device of this window; throws Pallox::Exception.
    virtual Pallox::Device* createDevice() = 0;
    // Fills the window with black without GL (the fallback paint).
    virtual void fillBlack() = 0;
    // Destroys the native window; the backend then calls the wrapper's
    // handleDestroy and handleNcDestroy, the last of which deletes the
    // wrapper (and this object).
    virtual void destroy() = 0;
    // The host's idle call: where the system has no event loop of ours
    // (X11), events, the timer and paints are handled here.
    virtual void idle() {}
    // Where a thread of the backend's own ticks and paints (X11): ends it,
    // so that the tree and the device belong to the calling (GUI) thread
    // alone from then on. Called before the tree's resources go.
    virtual void stopDrawing() {}
    // The descriptor a host's run loop watches for this window's events
    // (X11: its connection); -1 where the system delivers them itself.
    virtual int eventDescriptor() { return -1; }
    // Hides or shows the window, keeping it and everything drawn for it.
    virtual void setVisible(bool visible) { (void)visible; }
};

class Winwrapper : public Container {
public:
    // The wrapper sits at (0, 0) with the given size. Attach the backend
    // before anything else happens.
    Winwrapper(IFrameController* owner, std::int32_t width, std::int32_t height);
    // Deletes the children (last first), stops the timer, destroys a
    // remaining device, then the backend object.
    ~Winwrapper() override;

    void attach(NativeWindow* native) { native_ = native; }
    NativeWindow* native() const { return native_; }
    // The OS handle, null when the window could not be created.
    void* window() const { return native_ ? native_->handle() : nullptr; }

    // Widget operations.
    bool confirm(const char* caption, const char* text) override;
    void repaint() override;
    // Children's resources, then the device; only while a device exists.
    void releaseResources() override;
    // The bottom child's, when it covers the window.
    bool clearColour(std::uint32_t& argb) const override;
    void setCapture(Control* control) override;
    bool hasCapture(Control* control) override;
    void setFocus(Control* control) override;
    Menu* createMenu(Control* owner) override;
    bool isMenuOpenFor(Control* control) override;

    // Starts the 10 ms timer for `target`; null stops it.
    void setTimer(ITimerController* target);
    // Destroys the window, which deletes this wrapper, its children and its
    // timer. The only way to end a wrapper.
    void destroyWindow();
    // The host's editor idle call.
    void idle() {
        if (native_)
            native_->idle();
    }
    // A host's hide and show: the window goes from the screen and comes back.
    void setVisible(bool visible) {
        if (native_)
            native_->setVisible(visible);
    }

    // ---- called by the backend -------------------------------------------
    enum class MouseEvent { Move, Down, Up, DoubleClick };
    // Window (client) coordinates.
    void handleMouse(MouseEvent kind, std::int32_t x, std::int32_t y, int button, int mods);
    void handleWheel(std::int32_t x, std::int32_t y, float delta, int mods);
    void handleMouseLeave() { mouseLeave(); }
    void handleKillFocus();
    void handleKeyDown(std::int32_t key);
    void handleKeyUp(std::int32_t key);
    void handleChar(const char* text);
    void handleCommand(std::int32_t id);
    void handleTimer();
    // The pointer capture went elsewhere (also the end of a popup menu).
    void handleCaptureChanged();
    void handlePaint();
    void handleClose();
    void handleDestroy();
    // Last event of the window: tells the owner and deletes this wrapper.
    void handleNcDestroy();
    void handleDpiChanged() {
        if (owner)
            owner->dpiChanged();
    }
    // A popup menu for `owner` is about to show.
    void menuOpening(Control* owner);

    IFrameController* owner;
    // Atomic: a backend's drawing thread runs the timer.
    std::atomic<ITimerController*> timerTarget{nullptr};
    Pallox::Device* device = nullptr;
    Control* captured = nullptr;
    Control* focused = nullptr;
    Control* menuOwner = nullptr;
    std::uint8_t menuOpen = 0;
    // The editor's size in percent, set by its owner before anything shows;
    // popup menus and message boxes of our own draw at it.
    std::int32_t scalePercent = 100;

private:
    NativeWindow* native_ = nullptr;
};

// The platform's window: a child of `parentWindow` (or a top-level window
// without one), holding a new wrapper. On failure the user is told and the
// wrapper has no window. Null only when the platform has no windows here.
using WindowFactory = Winwrapper* (*)(IFrameController* owner, std::int32_t width, std::int32_t height,
                                      void* parentWindow);
Winwrapper* createNativeWrapper(IFrameController* owner, std::int32_t width, std::int32_t height, void* parentWindow);
// The same for a host that drives the window from its own run loop, calling
// idle from a timer and when eventDescriptor() is readable: on X11 the
// window then ticks and paints only inside those calls, on the host's
// thread, with no thread of ours. On Windows the window's own timer already
// runs on the host's thread: the same as createNativeWrapper.
Winwrapper* createHostDrivenWrapper(IFrameController* owner, std::int32_t width, std::int32_t height,
                                    void* parentWindow);

// Auto's editor size for a window opening in `parentWindow` (null: not known
// yet), a step of Ombrik::kScaleSteps: the screen's DPI as the window system
// reports it to this thread, divided by 96 and rounded down to a step; 100
// where it reports none. Host GUI thread; may open a window-system
// connection for the question.
std::int32_t nativeAutoScale(void* parentWindow);

}  // namespace QarnNUT
