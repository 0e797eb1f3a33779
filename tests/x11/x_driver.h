// Real input for the X11 popups: a second display connection that finds
// this process's windows and sends pointer and key events through XTest,
// from a thread beside the one that runs the modal loop.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/x11/x11_popup.h"

namespace x11test {

inline void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The driver looks at windows that may vanish under it (another test's,
// another client's): its errors are ignored, everyone else's stay fatal.
inline std::atomic<Display*> driverDisplay{nullptr};
inline XErrorHandler previousErrorHandler = nullptr;
inline int ignoreDriverErrors(Display* d, XErrorEvent* e) {
    if (d == driverDisplay.load() || !previousErrorHandler)
        return 0;
    return previousErrorHandler(d, e);
}

// A busy Xvfb refuses a connection now and then: the toolkit's retrying open.
inline Display* openDisplay() {
    return QarnNUT::x11::openDisplay();
}

// Set by the tests' tick hook: the modal loop runs, so a menu has its grabs.
inline std::atomic<bool> loopRunning{false};
inline void markLoopRunning() {
    loopRunning = true;
}

class Driver {
public:
    Driver() : d(openDisplay()) {
        driverDisplay = d;
        XErrorHandler previous = XSetErrorHandler(ignoreDriverErrors);
        if (previous != ignoreDriverErrors)
            previousErrorHandler = previous;
    }
    ~Driver() {
        if (d)
            XCloseDisplay(d);
        driverDisplay = nullptr;
    }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    Display* d;

    // A viewable top-level window of this process (by _NET_WM_PID) that is
    // ready for input: a menu once its loop ticks (it grabbed before), a
    // dialog once it has the focus. Waited for up to 5 s; 0 when none came.
    Window waitForWindow(bool overrideRedirect) {
        for (int i = 0; i < 500; ++i) {
            if (Window w = findWindow(overrideRedirect)) {
                Window focus = 0;
                int revert = 0;
                XGetInputFocus(d, &focus, &revert);
                if (overrideRedirect ? loopRunning.load() : focus == w) {
                    sleepMs(20);  // and painted
                    return w;
                }
            }
            sleepMs(10);
        }
        return 0;
    }
    bool viewable(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
    }
    // Root position and size.
    XWindowAttributes geometry(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(d, w, &a);
        Window child = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &a.x, &a.y, &child);
        return a;
    }
    // Always a motion event, also when the pointer is already there.
    void moveTo(int x, int y) {
        Window root = 0, child = 0;
        int px = 0, py = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (XQueryPointer(d, DefaultRootWindow(d), &root, &child, &px, &py, &wx, &wy, &mask) && px == x && py == y)
            XTestFakeMotionEvent(d, -1, x + 1, y, CurrentTime);
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        XSync(d, False);
        sleepMs(20);
    }
    void button(bool down) {
        XTestFakeButtonEvent(d, 1, down, CurrentTime);
        XSync(d, False);
        sleepMs(20);
    }
    void click(int x, int y) {
        moveTo(x, y);
        button(true);
        button(false);
    }
    void key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XSync(d, False);
        sleepMs(20);
    }
    // The window's pixels as 0xRRGGBB, row by row.
    std::vector<std::uint32_t> pixels(Window w, int width, int height) {
        std::vector<std::uint32_t> out;
        XImage* img = XGetImage(d, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!img)
            return out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out.push_back(std::uint32_t(XGetPixel(img, x, y)) & 0xFFFFFFu);
        XDestroyImage(img);
        return out;
    }
    std::string textProperty(Window w, const char* name) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, AnyPropertyType, &type, &format, &n,
                               &after, &data) == Success &&
            data && format == 8)
            out.assign(reinterpret_cast<char*>(data), n);
        if (data)
            XFree(data);
        return out;
    }
    long longProperty(Window w, const char* name) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        long out = 0;
        if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1, False, AnyPropertyType, &type, &format, &n,
                               &after, &data) == Success &&
            data && format == 32 && n == 1)
            out = reinterpret_cast<long*>(data)[0];
        if (data)
            XFree(data);
        return out;
    }
    std::string atomName(long atom) {
        char* name = atom ? XGetAtomName(d, Atom(atom)) : nullptr;
        std::string out = name ? name : "";
        if (name)
            XFree(name);
        return out;
    }

private:
    Window findWindow(bool overrideRedirect) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
            return 0;
        for (unsigned i = n; i-- > 0 && !found;) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
                bool(a.override_redirect) == overrideRedirect && longProperty(children[i], "_NET_WM_PID") == getpid())
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }
};

// Runs `modal` on this thread while `drive` runs on a driver thread with its
// own connection. A loop still running 7 s after `drive` ended gets Escape
// and clicks in a corner until it returns, so a fault ends instead of hanging;
// that rescue fails the test, since its input is the answer some tests expect.
template <typename Modal>
auto withDriver(const std::function<void(Driver&)>& drive, Modal modal) {
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    loopRunning = false;
    std::thread driver([&] {
        Driver x;
        if (!x.d)
            return;
        drive(x);
        for (int i = 0; !done.load(); ++i) {
            if (i > 350 && i % 10 == 0) {
                rescued = true;
                x.key(XK_Escape);
                x.click(0, 0);
            }
            sleepMs(20);
        }
    });
    auto result = modal();
    done = true;
    driver.join();
    if (rescued)
        ADD_FAILURE() << "the loop did not end on the driver's input; it was ended by Escape and a click in a corner";
    return result;
}

}  // namespace x11test
