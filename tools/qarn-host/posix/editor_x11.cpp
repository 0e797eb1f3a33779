// The editor's top-level window on Linux: a plain Xlib window whose id goes
// to effEditOpen as hosts pass it (with our Display* as the value). The
// screenshot reads the client area back from the root window, where GLX
// windows under Xvfb appear as the user sees them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "editor.h"
#include "png_write.h"
#include "system.h"

namespace host {

namespace {

// GUI thread only.
class X11Window final : public EditorWindow {
public:
    bool screenshot(const std::string& path, std::string& error) override {
        int x = 0, y = 0;
        Window child = 0;
        XWindowAttributes a{};
        XGetWindowAttributes(display, window, &a);
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        // Only the part that lies on the screen can be read.
        const int sw = DisplayWidth(display, DefaultScreen(display));
        const int sh = DisplayHeight(display, DefaultScreen(display));
        if (x < 0 || y < 0 || x + a.width > sw || y + a.height > sh) {
            error = "the editor window is not wholly on the screen";
            return false;
        }
        XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (!image) {
            error = "cannot read the screen";
            return false;
        }
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
        for (int row = 0; row < a.height; ++row)
            for (int col = 0; col < a.width; ++col) {
                const unsigned long p = XGetPixel(image, col, row);
                auto channel = [p](unsigned long mask) {
                    if (!mask)
                        return 0u;
                    int shift = 0;
                    while (!((mask >> shift) & 1)) ++shift;
                    const unsigned long max = mask >> shift;
                    return static_cast<unsigned>(((p & mask) >> shift) * 255 / max);
                };
                pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(a.width) +
                       static_cast<std::size_t>(col)] =
                    channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
            }
        XDestroyImage(image);
        return pngwrite::writeRgb(path, pixels.data(), a.width, a.height, error);
    }

    // As the window manager does when the user presses the close box.
    void requestClose() override {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(deleteWindow);
        XSendEvent(display, window, False, NoEventMask, &e);
        XFlush(display);
    }

    void setTitle(const std::string& title) override {
        XStoreName(display, window, title.c_str());
        const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        XChangeProperty(display, window, name, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XFlush(display);
    }

    Display* display = nullptr;
    Window window = 0;
    Atom protocols = 0, deleteWindow = 0;
};

}  // namespace

bool runEditorWindow(Host& h, const std::string& title, int width, int height, EditorHooks& hooks, std::string& error) {
    X11Window w;
    w.display = XOpenDisplay(nullptr);
    if (!w.display) {
        error = "cannot open the X display (is DISPLAY set?)";
        return false;
    }
    Display* d = w.display;
    const int screen = DefaultScreen(d);
    w.window = XCreateSimpleWindow(d, RootWindow(d, screen), 100, 100, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, BlackPixel(d, screen), BlackPixel(d, screen));
    w.setTitle(title);
    // Not resizable: the window manager sees equal minimum and maximum sizes.
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize | PPosition;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    hints->x = hints->y = 100;
    XSetWMNormalHints(d, w.window, hints);
    XFree(hints);
    w.protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    w.deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w.window, &w.deleteWindow, 1);
    // Keys, as a host's window takes them for its shortcuts (Space: play);
    // each is printed, so that tests see what reached the host.
    XSelectInput(d, w.window, StructureNotifyMask | KeyPressMask);
    XMapWindow(d, w.window);
    for (XEvent e;;) {  // wait until mapped, so that the editor's window has a place
        XNextEvent(d, &e);
        if (e.type == MapNotify)
            break;
    }
    XSetInputFocus(d, w.window, RevertToParent, CurrentTime);

    h.dispatch(vst::effEditOpen, 0, reinterpret_cast<std::intptr_t>(d), reinterpret_cast<void*>(w.window));
    // Some editors know their final size only once open.
    vst::ERect* rect = nullptr;
    h.dispatch(vst::effEditGetRect, 0, 0, &rect);
    if (rect && rect->right - rect->left > 0 && rect->bottom - rect->top > 0 &&
        (rect->right - rect->left != width || rect->bottom - rect->top != height)) {
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
        XSizeHints* fixed = XAllocSizeHints();
        fixed->flags = PMinSize | PMaxSize;
        fixed->min_width = fixed->max_width = width;
        fixed->min_height = fixed->max_height = height;
        XSetWMNormalHints(d, w.window, fixed);
        XFree(fixed);
        XResizeWindow(d, w.window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    XSync(d, False);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w.window, RootWindow(d, screen), 0, 0, &x, &y, &child);
    hooks.opened(w, w.window, x, y, width, height);
    // The editor asks for room of another size: the window takes it at once.
    h.resizeWindow = [d, &w](int newWidth, int newHeight) {
        if (newWidth <= 0 || newHeight <= 0 || newWidth > 8192 || newHeight > 8192)
            return false;
        XSizeHints* fixed = XAllocSizeHints();
        fixed->flags = PMinSize | PMaxSize;
        fixed->min_width = fixed->max_width = newWidth;
        fixed->min_height = fixed->max_height = newHeight;
        XSetWMNormalHints(d, w.window, fixed);
        XFree(fixed);
        XResizeWindow(d, w.window, static_cast<unsigned>(newWidth), static_cast<unsigned>(newHeight));
        XSync(d, False);
        std::printf("resized: size=%d,%d\n", newWidth, newHeight);
        std::fflush(stdout);
        return true;
    };

    bool open = true;
    const int fd = ConnectionNumber(d);
    // Ticks every 10 ms on a schedule, however long each one takes: a VST 3
    // view's run-loop timer does its drawing inside them.
    double nextTick = clockSeconds() + 0.01;
    while (open) {
        while (open && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == w.deleteWindow) {
                open = false;
            } else if (e.type == KeyPress) {
                const KeySym sym = XLookupKeysym(&e.xkey, 0);
                const char* name = sym != NoSymbol ? XKeysymToString(sym) : nullptr;
                std::printf("key: %s\n", name ? name : "?");
                std::fflush(stdout);
            }
        }
        if (!open)
            break;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        const double wait = std::max(0.0, std::min(nextTick - clockSeconds(), 0.01));
        timeval tv{0, static_cast<suseconds_t>(wait * 1e6)};
        select(fd + 1, &fds, nullptr, nullptr, &tv);
        const double now = clockSeconds();
        if (now >= nextTick) {
            nextTick = now - nextTick > 0.01 ? now + 0.01 : nextTick + 0.01;
            hooks.tick(w);
        }
    }
    h.resizeWindow = nullptr;
    h.dispatch(vst::effEditClose);
    XDestroyWindow(d, w.window);
    XCloseDisplay(d);
    return true;
}

}  // namespace host
