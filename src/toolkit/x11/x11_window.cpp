// The X11 backend of the window wrapper: a child window of the host's window
// on a display connection of its own, with a GLX-capable visual; X events
// turned into the wrapper's events; the cursor shapes; popup menus and
// questions through x11_popup.
//
// Hosts on Linux give the editor no event loop of ours, and many call
// effEditIdle only 15 to 25 times a second. So input is read on the host's
// GUI thread at each effEditIdle (Winwrapper::idle), while a drawing thread
// of ours runs the 10 ms timer and paints, on a display connection and GL
// context of its own: 50 pictures a second whatever the host's idle rate.
// The drawing thread makes no call into the host. Where it cannot start,
// the timer is a deadline checked at each idle call and paints happen there.
//
// Threading: the GUI thread that opened the editor reads and handles events
// on the window's connection; the drawing thread uses only its own
// connection. TreeLock keeps them out of the widget tree at the same time;
// modal loops (menus, boxes) let go of it so the picture runs on under them.
#include "toolkit/window.h"
#include "toolkit/x11/x11_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/thread.h"
#include "render/gl_device.h"
#include "toolkit/cursor.h"

// Last: Xlib's macros (None, Bool, Status ...) must not reach our headers.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include "toolkit/x11/x11_popup.h"

// X.h's query class of that name hides our pointer shapes; we never query.
#undef CursorShape

namespace QarnNUT {

namespace {

constexpr unsigned kDoubleClickMilliseconds = 500;
constexpr int kDoubleClickDistance = 4;

// ---- X errors ---------------------------------------------------------
// Xlib's default error handler ends the process. Errors on our connections
// (a parent the host destroyed first, a bad window id from the host) are
// recorded instead; others go to whatever handler was there before us.
std::mutex g_errorMutex;
std::vector<Display*> g_ourDisplays;
XErrorHandler g_previousHandler = nullptr;
thread_local int t_lastError = 0;

int onXError(Display* display, XErrorEvent* error) {
    bool ours = false;
    {
        std::lock_guard<std::mutex> lock(g_errorMutex);
        ours = std::find(g_ourDisplays.begin(), g_ourDisplays.end(), display) != g_ourDisplays.end();
    }
    if (ours) {
        t_lastError = error->error_code;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

void adoptDisplay(Display* display) {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    if (g_ourDisplays.empty())
        g_previousHandler = XSetErrorHandler(onXError);
    g_ourDisplays.push_back(display);
}

void releaseDisplay(Display* display) {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    g_ourDisplays.erase(std::remove(g_ourDisplays.begin(), g_ourDisplays.end(), display), g_ourDisplays.end());
    if (g_ourDisplays.empty()) {
        // Hand back only if nobody replaced us meanwhile: this module may be
        // unloaded and its handler must not stay installed.
        XErrorHandler current = XSetErrorHandler(g_previousHandler);
        if (current != onXError)
            XSetErrorHandler(current);
        g_previousHandler = nullptr;
    }
}

std::atomic<bool> g_drawingThreadAllowed{true};

// The widget tree's lock, which also knows whether this thread holds it.
class TreeLock {
public:
    void lock() {
        mutex_.lock();
        owner_.store(std::this_thread::get_id());
    }
    void unlock() {
        owner_.store(std::thread::id());
        mutex_.unlock();
    }
    bool heldHere() const { return owner_.load() == std::this_thread::get_id(); }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

class X11Window;
thread_local X11Window* t_pointerWindow = nullptr;
thread_local const X11Window* t_drawingFor = nullptr;  // set on a drawing thread

void x11Cursor(CursorShape shape);

int modifiers(unsigned state) {
    // The wrapper's bits: 1 Shift, 2 Control (as MK_SHIFT, MK_CONTROL >> 2).
    return ((state & ShiftMask) ? 1 : 0) | ((state & ControlMask) ? 2 : 0);
}

class X11Menu;

class X11Window final : public NativeWindow {
public:
    X11Window(Winwrapper& wrapper, Display* display, Window window, Colormap colormap, bool hostDriven)
        : wrapper_(wrapper), display_(display), window_(window), colormap_(colormap), hostDriven_(hostDriven) {
        ref_.display = display_;
        ref_.window = window_;
        if (display_ && window_) {
            link_.display = display_;
            link_.window = window_;
            link_.hooks = modalHooks();
            link_.percent = &wrapper_.scalePercent;
            x11::setEditorOnThisThread(&link_);
        }
    }
    ~X11Window() override {
        stopDrawing();
        if (x11::editorOnThisThread() == &link_)
            x11::setEditorOnThisThread(nullptr);
        if (t_pointerWindow == this)
            t_pointerWindow = nullptr;
        if (!display_)
            return;
        for (Cursor c : cursors_)
            if (c)
                XFreeCursor(display_, c);
        if (gc_)
            XFreeGC(display_, gc_);
        if (colormap_)
            XFreeColormap(display_, colormap_);
        XSync(display_, False);
        releaseDisplay(display_);
        XCloseDisplay(display_);
    }

    void* handle() override { return window_ ? reinterpret_cast<void*>(window_) : nullptr; }
    void invalidate() override { dirty_ = true; }
    void setCapture() override {
        if (!window_ || gone_)
            return;
        const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                              LeaveWindowMask;
        captured_ = XGrabPointer(display_, window_, False, mask, GrabModeAsync, GrabModeAsync, None, None,
                                 CurrentTime) == GrabSuccess;
    }
    void releaseCapture() override {
        if (!captured_)
            return;
        captured_ = false;
        XUngrabPointer(display_, CurrentTime);
        XFlush(display_);
    }
    bool hasCapture() override { return captured_; }
    void setFocus() override {
        // Focus on a window that is not viewable is an X error.
        XWindowAttributes a{};
        if (window_ && !gone_ && XGetWindowAttributes(display_, window_, &a) && a.map_state == IsViewable)
            XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    }
    bool startTimer(std::uint32_t ms) override {
        if (!window_)
            return false;
        timerMs_ = ms ? ms : 1;
        lastTick_ = platform::milliseconds();
        startDrawing();
        return true;
    }
    void stopTimer() override { timerMs_ = 0; }
    int eventDescriptor() override { return display_ ? ConnectionNumber(display_) : -1; }
    // Unmapped, the window paints nothing and the drawing thread rests; its
    // GL context and pictures stay. The flag goes at once (the drawing
    // thread may not wait for UnmapNotify); MapNotify then paints it anew.
    void setVisible(bool visible) override {
        if (!window_ || gone_)
            return;
        if (visible) {
            XMapWindow(display_, window_);
            mapped_ = true;
            dirty_ = true;
        } else {
            mapped_ = false;
            XUnmapWindow(display_, window_);
        }
        XFlush(display_);
    }
    bool confirm(const char* caption, const char* text) override {
        if (!window_)
            return false;
        return x11::runMessageBox(display_, window_, caption, text, platform::kMbOkCancel | platform::kMbIconQuestion,
                                  modalHooks(), wrapper_.scalePercent) == platform::kIdOk;
    }
    Menu* createMenu(Control* owner) override;
    // Each thread's GL and drawing go through its own connection.
    Pallox::Device* createDevice() override {
        return new Pallox::GLDevice(onDrawingThread() ? &drawRef_ : &ref_);
    }
    void fillBlack() override {
        if (!window_ || gone_)
            return;
        const bool drawing = onDrawingThread();
        Display* display = drawing ? drawDisplay_ : display_;
        GC& gc = drawing ? drawGc_ : gc_;
        if (!gc)
            gc = XCreateGC(display, window_, 0, nullptr);
        XSetForeground(display, gc, 0);
        XFillRectangle(display, window_, gc, 0, 0, static_cast<unsigned>(wrapper_.width),
                       static_cast<unsigned>(wrapper_.height));
        XFlush(display);
    }
    void stopDrawing() override {
        if (!drawer_.joinable() || onDrawingThread())
            return;
        {
            std::lock_guard<std::mutex> lock(sleepMutex_);
            stop_ = true;
        }
        wake_.notify_all();
        // The thread takes the tree once more to let go of its GL resources.
        const bool held = tree_.heldHere();
        if (held)
            tree_.unlock();
        drawer_.join();
        if (held)
            tree_.lock();
        threaded_ = false;
    }
    void destroy() override {
        stopDrawing();
        // GL goes while its drawable still exists; the wrapper follows.
        wrapper_.handleDestroy();
        if (window_ && !gone_) {
            XDestroyWindow(display_, window_);
            XSync(display_, False);
        }
        window_ = 0;
        wrapper_.handleNcDestroy();  // deletes the wrapper and this object
    }
    void idle() override {
        if (!display_)
            return;
        std::lock_guard<TreeLock> tree(tree_);
        pump();
        if (!threaded_) {
            service();
            return;
        }
        deliverCommand();
        XFlush(display_);
    }

    // The queued command of a menu that has closed.
    void postCommand(std::uint32_t id) {
        pendingCommand_ = id;
        hasPendingCommand_ = true;
    }
    Display* display() const { return display_; }
    Window window() const { return window_; }
    Winwrapper& wrapper() { return wrapper_; }

    // The shape the pointer should have over this window.
    void wantCursor(CursorShape shape) {
        wantedCursor_ = shape;
        if (!deferCursor_)
            applyCursor();
    }

    // What a modal loop (menu, question) does with our events meanwhile: it
    // keeps painting and ticking, and input to the editor waits.
    x11::ModalHooks modalHooks() {
        x11::ModalHooks hooks;
        hooks.otherEvent = [this](XEvent& e) {
            if (e.xany.window == window_ && e.type != ButtonPress && e.type != ButtonRelease &&
                e.type != MotionNotify && e.type != KeyPress && e.type != KeyRelease)
                withTree([&] { dispatch(e); });
        };
        hooks.tick = [this] {
            if (!threaded_)
                withTree([this] { service(); });
        };
        // The loop runs inside an event handler, which holds the tree: the
        // drawing thread goes on meanwhile.
        hooks.modal = [this](bool entering) {
            if (entering) {
                modalReleased_.push_back(tree_.heldHere());
                if (modalReleased_.back())
                    tree_.unlock();
            } else if (!modalReleased_.empty()) {
                if (modalReleased_.back())
                    tree_.lock();
                modalReleased_.pop_back();
            }
        };
        return hooks;
    }

private:
    void pump() {
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            // Only the newest position of a run of moves matters.
            if (e.type == MotionNotify) {
                XEvent next;
                while (XCheckTypedWindowEvent(display_, e.xmotion.window, MotionNotify, &next)) e = next;
            }
            dispatch(e);
        }
    }

    // The timer, a queued menu command and a pending paint.
    void service() {
        if (timerMs_) {
            const std::uint32_t now = platform::milliseconds();
            const std::uint32_t elapsed = now - lastTick_;
            if (elapsed >= timerMs_) {
                lastTick_ = now;
                wrapper_.handleTimer();
                // A tick hands a picture to the worker and the next one shows
                // it. Hosts call idle 20 to 60 times a second, less often than
                // the timer would fire: after a long gap both run now, so
                // each idle call can show a picture, up to 50 a second.
                if (elapsed >= 2 * timerMs_)
                    wrapper_.handleTimer();
            }
        }
        deliverCommand();
        if (dirty_ && window_ && !gone_ && mapped_ && viewable(display_)) {
            dirty_ = false;
            wrapper_.handlePaint();
        }
        XFlush(display_);
    }

    void deliverCommand() {
        if (hasPendingCommand_) {
            hasPendingCommand_ = false;
            wrapper_.handleCommand(static_cast<std::int32_t>(pendingCommand_));
        }
    }

    template <typename F>
    void withTree(F&& f) {
        if (tree_.heldHere()) {
            f();
            return;
        }
        std::lock_guard<TreeLock> tree(tree_);
        f();
    }

    // Hosts hide an editor by unmapping their own window, which leaves ours
    // mapped but unseen; its expose comes when it shows again.
    bool viewable(Display* display) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display, window_, &a) && a.map_state == IsViewable;
    }

    bool onDrawingThread() const { return t_drawingFor == this; }

    // GUI thread, once the timer starts: the drawing thread on a connection
    // of its own. Without one the idle calls keep ticking and painting.
    void startDrawing() {
        if (hostDriven_ || threaded_ || drawer_.joinable() || !window_ || gone_ || !g_drawingThreadAllowed.load())
            return;
        Display* display = x11::openDisplay();
        if (!display)
            return;
        adoptDisplay(display);
        // A device made by this thread belongs to its connection and context.
        wrapper_.releaseResources();
        drawDisplay_ = display;
        drawRef_.display = display;
        drawRef_.window = window_;
        stop_ = false;
        dirty_ = true;
        threaded_ = true;
        try {
            drawer_ = std::thread([this] { drawLoop(); });
        } catch (...) {
            threaded_ = false;
            drawDisplay_ = nullptr;
            releaseDisplay(display);
            XCloseDisplay(display);
        }
    }

    // Drawing thread: the timer every 10 ms and a paint when one is due, on
    // a schedule that does not make up for a late tick. While nobody can see
    // the window (unmapped, or the host hides its own) the timer rests too:
    // no picture is computed for nobody; whether it shows is asked of the
    // server every 100 ms (not at each paint: two round trips each).
    void drawLoop() {
        platform::setCurrentThreadName("Qarn editor");
        t_drawingFor = this;
        using Clock = std::chrono::steady_clock;
        auto next = Clock::now();
        bool seen = true;
        int sinceAsked = 0;
        for (;;) {
            const std::uint32_t period = timerMs_ ? timerMs_.load() : 10u;
            next += std::chrono::milliseconds(period);
            const auto now = Clock::now();
            if (next < now)
                next = now;
            {
                std::unique_lock<std::mutex> lock(sleepMutex_);
                if (wake_.wait_until(lock, next, [this] { return stop_; }))
                    break;
            }
            if (gone_ || !mapped_)
                continue;
            if (++sinceAsked >= 10) {
                seen = viewable(drawDisplay_);
                sinceAsked = 0;
            }
            if (!seen)
                continue;
            {
                std::lock_guard<TreeLock> tree(tree_);
                if (timerMs_)
                    wrapper_.handleTimer();
                if (dirty_) {
                    dirty_ = false;
                    wrapper_.handlePaint();
                }
            }
            XFlush(drawDisplay_);
        }
        {
            std::lock_guard<TreeLock> tree(tree_);
            wrapper_.releaseResources();
        }
        if (drawGc_)
            XFreeGC(drawDisplay_, drawGc_);
        drawGc_ = nullptr;
        XSync(drawDisplay_, False);
        releaseDisplay(drawDisplay_);
        XCloseDisplay(drawDisplay_);
        drawDisplay_ = nullptr;
    }

    void dispatch(XEvent& e) {
        using E = Winwrapper::MouseEvent;
        if (e.xany.window != window_)
            return;
        switch (e.type) {
            case Expose:
                if (e.xexpose.count == 0)
                    dirty_ = true;
                break;
            case MapNotify:
                mapped_ = true;
                dirty_ = true;
                break;
            case UnmapNotify:
                mapped_ = false;
                break;
            case DestroyNotify:
                // The host destroyed its window (and ours with it) first.
                gone_ = true;
                captured_ = false;
                break;
            case MotionNotify:
                t_pointerWindow = this;
                deferCursor_ = true;
                wantedCursor_ = CursorShape::Arrow;  // as the system resets it before each move
                wrapper_.handleMouse(E::Move, e.xmotion.x, e.xmotion.y, 0, modifiers(e.xmotion.state));
                deferCursor_ = false;
                applyCursor();
                break;
            case ButtonPress:
                t_pointerWindow = this;
                buttonPress(e.xbutton);
                break;
            case ButtonRelease: {
                const int button = wrapperButton(e.xbutton.button);
                if (button)
                    wrapper_.handleMouse(E::Up, e.xbutton.x, e.xbutton.y, button, modifiers(e.xbutton.state));
                break;
            }
            case EnterNotify:
                t_pointerWindow = this;
                break;
            case LeaveNotify:
                if (e.xcrossing.mode == NotifyUngrab && captured_) {
                    // Someone else took the pointer from us.
                    captured_ = false;
                    wrapper_.handleCaptureChanged();
                } else if (e.xcrossing.mode == NotifyNormal && e.xcrossing.detail != NotifyInferior && !captured_) {
                    wrapper_.handleMouseLeave();
                }
                break;
            case FocusOut:
                if (e.xfocus.mode == NotifyNormal && e.xfocus.detail != NotifyInferior)
                    wrapper_.handleKillFocus();
                break;
            default:
                break;
        }
    }

    // X numbers the middle button 2 and the right one 3; the wrapper the
    // other way round. 4 and 5 are the wheel.
    static int wrapperButton(unsigned x) { return x == 1 ? 1 : x == 2 ? 3 : x == 3 ? 2 : 0; }

    void buttonPress(const XButtonEvent& b) {
        using E = Winwrapper::MouseEvent;
        if (b.button == 4 || b.button == 5) {
            wrapper_.handleWheel(b.x, b.y, b.button == 4 ? 1.0f : -1.0f, modifiers(b.state));
            return;
        }
        const int button = wrapperButton(b.button);
        if (!button)
            return;
        // A second press of the same button, soon and near, is a double
        // click; a third starts over.
        const bool isDouble = button == lastButton_ && b.time - lastPressTime_ <= kDoubleClickMilliseconds &&
                              std::abs(b.x - lastX_) <= kDoubleClickDistance &&
                              std::abs(b.y - lastY_) <= kDoubleClickDistance;
        lastButton_ = isDouble ? 0 : button;
        lastPressTime_ = b.time;
        lastX_ = b.x;
        lastY_ = b.y;
        wrapper_.handleMouse(isDouble ? E::DoubleClick : E::Down, b.x, b.y, button, modifiers(b.state));
    }

    void applyCursor() {
        if (!window_ || gone_ || wantedCursor_ == appliedCursor_)
            return;
        const int index = static_cast<int>(wantedCursor_);
        if (index < 0 || index >= kCursorCount)
            return;
        if (!cursors_[index]) {
            if (wantedCursor_ == CursorShape::Hidden) {
                static const char kBlank[1] = {0};
                Pixmap blank = XCreateBitmapFromData(display_, window_, kBlank, 1, 1);
                XColor black{};
                cursors_[index] = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
                XFreePixmap(display_, blank);
            } else {
                static const unsigned kShapes[] = {XC_left_ptr, XC_hand2, XC_sb_v_double_arrow, XC_sb_h_double_arrow,
                                                   XC_crosshair};
                cursors_[index] = XCreateFontCursor(display_, kShapes[index]);
            }
        }
        XDefineCursor(display_, window_, cursors_[index]);
        appliedCursor_ = wantedCursor_;
    }

    static constexpr int kCursorCount = 6;

    Winwrapper& wrapper_;
    Display* display_;
    Window window_;
    Colormap colormap_;
    const bool hostDriven_;  // no drawing thread: the host's idle calls do it all
    GC gc_ = nullptr;
    Pallox::XWindowRef ref_;
    x11::EditorLink link_;
    std::atomic<bool> dirty_{true};
    std::atomic<bool> mapped_{false};
    std::atomic<bool> gone_{false};
    bool captured_ = false;
    std::atomic<std::uint32_t> timerMs_{0};
    // The drawing thread and what it alone uses.
    TreeLock tree_;
    std::thread drawer_;
    bool threaded_ = false;  // GUI thread's view: the drawing thread runs
    std::mutex sleepMutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    Display* drawDisplay_ = nullptr;
    Pallox::XWindowRef drawRef_;
    GC drawGc_ = nullptr;
    std::vector<bool> modalReleased_;  // per nested modal loop: it let go of the tree
    std::uint32_t lastTick_ = 0;
    std::uint32_t pendingCommand_ = 0;
    bool hasPendingCommand_ = false;
    int lastButton_ = 0;
    Time lastPressTime_ = 0;
    int lastX_ = 0, lastY_ = 0;
    Cursor cursors_[kCursorCount] = {};
    CursorShape wantedCursor_ = CursorShape::Arrow;
    CursorShape appliedCursor_ = CursorShape::Arrow;
    bool deferCursor_ = false;
};

// Collects the items; popup runs our own menu and queues the choice, which
// arrives as the owner's menuCommand at the next idle, as on Windows.
class X11Menu final : public Menu {
public:
    X11Menu(X11Window& window, Control* owner) : window_(window), owner_(owner) {}
    void addItem(const char* text, std::uint32_t id, bool enabled, bool checked) override {
        x11::PopupItem item;
        item.text = text ? text : "";
        item.id = id;
        item.enabled = enabled;
        item.checked = checked;
        items_.push_back(item);
    }
    void addSeparator() override {
        x11::PopupItem item;
        item.separator = true;
        item.enabled = false;
        items_.push_back(item);
    }
    Menu* addSubmenu(const char* text) override {
        addItem(text, 0, true, false);
        subs_.emplace_back(items_.size() - 1, std::make_unique<X11Menu>(window_, nullptr));
        return subs_.back().second.get();
    }
    void popup(int px, int py, int align) override {
        if (!owner_ || !window_.window())
            return;
        const std::int64_t wx =
            static_cast<std::int64_t>(owner_->x) + px + (owner_->parent ? owner_->parent->absoluteX() : 0);
        const std::int64_t wy =
            static_cast<std::int64_t>(owner_->y) + py + (owner_->parent ? owner_->parent->absoluteY() : 0);
        Display* display = window_.display();
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(display, window_.window(), DefaultRootWindow(display), static_cast<int>(wx),
                              static_cast<int>(wy), &rx, &ry, &child);
        Winwrapper& wrapper = window_.wrapper();
        wrapper.menuOpening(owner_);
        // The menu takes the pointer: a drag in progress ends here.
        window_.releaseCapture();
        std::uint32_t chosen = 0;
        const bool picked = x11::runPopupMenu(display, rx, ry, align, items(), window_.modalHooks(), &chosen,
                                              wrapper.scalePercent);
        wrapper.handleCaptureChanged();
        if (picked)
            window_.postCommand(chosen);
    }

private:
    std::vector<x11::PopupItem> items() const {
        std::vector<x11::PopupItem> all = items_;
        for (const auto& sub : subs_) all[sub.first].submenu = sub.second->items_;
        return all;
    }

    X11Window& window_;
    Control* owner_;
    std::vector<x11::PopupItem> items_;
    std::vector<std::pair<std::size_t, std::unique_ptr<X11Menu>>> subs_;
};

Menu* X11Window::createMenu(Control* owner) {
    return new X11Menu(*this, owner);
}

void x11Cursor(CursorShape shape) {
    if (t_pointerWindow)
        t_pointerWindow->wantCursor(shape);
}

// A GL-capable visual (double-buffered RGBA), or the default one when GLX
// has none: the device then fails and the window shows black. Nothing is
// depth-tested or stencilled, and without those buffers a software GL
// neither clears nor keeps them every picture.
XVisualInfo* chooseVisual(Display* display, int screen) {
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase))
        return nullptr;
    return glXChooseVisual(display, screen, attributes);
}

}  // namespace

void x11::allowDrawingThread(bool allowed) {
    g_drawingThreadAllowed = allowed;
}

namespace {

Winwrapper* createWrapper(IFrameController* owner, std::int32_t width, std::int32_t height, void* parentWindow,
                          bool hostDriven) {
    installCursorSetter(x11Cursor);
    auto* wrapper = new Winwrapper(owner, width, height);
    Display* display = x11::openDisplay();
    Window window = 0;
    Colormap colormap = 0;
    if (display) {
        adoptDisplay(display);
        const int screen = DefaultScreen(display);
        const Window root = RootWindow(display, screen);
        const Window parent = parentWindow ? static_cast<Window>(reinterpret_cast<std::uintptr_t>(parentWindow)) : root;
        XVisualInfo* visual = chooseVisual(display, screen);
        XSetWindowAttributes a{};
        unsigned long mask = CWBorderPixel | CWBackPixel | CWEventMask;
        a.border_pixel = 0;
        a.background_pixel = 0;
        a.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       EnterWindowMask | LeaveWindowMask | FocusChangeMask;
        // No keys: the editor needs none, and X gives a key to the deepest
        // window under the pointer that selects keys, so selecting them would
        // take the host's shortcuts (Space: play) whenever the pointer is here.
        // Our menus and message boxes grab the keyboard while they are open.
        if (visual) {
            colormap = XCreateColormap(display, root, visual->visual, AllocNone);
            a.colormap = colormap;
            mask |= CWColormap;
        }
        t_lastError = 0;
        window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width > 0 ? width : 1),
                               static_cast<unsigned>(height > 0 ? height : 1), 0,
                               visual ? visual->depth : CopyFromParent, InputOutput,
                               visual ? visual->visual : CopyFromParent, mask, &a);
        if (visual)
            XFree(visual);
        XSync(display, False);
        if (t_lastError) {
            // A parent id that names no window: nothing was created.
            window = 0;
        } else {
            XStoreName(display, window, "Qarn Analyzer");
            XMapWindow(display, window);
            XFlush(display);
        }
    }
    auto* native = new X11Window(*wrapper, display, window, colormap, hostDriven);
    wrapper->attach(native);
    if (!window)
        platform::messageBox("Error!", "Failed to create a control.", platform::kMbIconError);
    return wrapper;
}

}  // namespace

Winwrapper* createNativeWrapper(IFrameController* owner, std::int32_t width, std::int32_t height, void* parentWindow) {
    return createWrapper(owner, width, height, parentWindow, false);
}

Winwrapper* createHostDrivenWrapper(IFrameController* owner, std::int32_t width, std::int32_t height,
                                    void* parentWindow) {
    return createWrapper(owner, width, height, parentWindow, true);
}

}  // namespace QarnNUT
