// qarn-xshot: a screenshot of a screen rectangle as the user sees it, for
// tests of editors running under Wine with Xvfb.
//
// Wine 8 draws an OpenGL child window into an offscreen X window (a child of
// a 1 x 1 parent at -1,-1) and never copies it to the screen, so the root
// window shows black where the editor is. This tool reads the root window,
// puts the pixels of every such offscreen window of the editor's size back
// at the editor's client origin, and then restores the root's pixels under
// every window stacked above the editor's top-level window (popup menus,
// message boxes), which on a real screen cover the editor.
//
//   qarn-xshot --client X,Y,W,H [--window ID] [--rect X,Y,W,H]
//              [--out FILE.png] [--probe X,Y]... [--mean X,Y,W,H]...
//
//   --client  the editor's client area on the screen (qarn-host's "editor:" line)
//   --window  the editor's top-level X window (same line); without it, the
//             topmost window that holds the client area
//   --rect    the screen rectangle to capture (default: the client area)
//   --probe   prints "probe X,Y #RRGGBB", X,Y relative to the rectangle
//   --mean    prints "mean X,Y,W,H #RRGGBB", the mean colour of that part
//
// Exits 2 on bad arguments or when the display cannot be read.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "png_write.h"

namespace {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

bool parseInts(const char* s, int* out, int count) {
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const long v = std::strtol(s, &end, 10);
        if (end == s || v < -100000 || v > 100000)
            return false;
        out[i] = static_cast<int>(v);
        if (i + 1 < count && *end != ',')
            return false;
        s = end + (i + 1 < count ? 1 : 0);
        if (i + 1 == count && *end)
            return false;
    }
    return true;
}

int g_xErrors = 0;
int onXError(Display*, XErrorEvent*) {
    ++g_xErrors;
    return 0;
}

unsigned channel(unsigned long pixel, unsigned long mask) {
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

std::uint32_t rgb(XImage* image, int x, int y) {
    const unsigned long p = XGetPixel(image, x, y);
    return channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 | channel(p, image->blue_mask);
}

// The window's rectangle in root coordinates, border included.
bool geometry(Display* d, Window w, Rect& r, bool* viewable = nullptr, XWindowAttributes* attrs = nullptr) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a))
        return false;
    r = {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
    if (viewable)
        *viewable = a.map_state == IsViewable;
    if (attrs)
        *attrs = a;
    return true;
}

std::vector<Window> children(Display* d, Window w) {
    Window root = 0, parent = 0, *list = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(d, w, &root, &parent, &list, &n) && list) {
        out.assign(list, list + n);
        XFree(list);
    }
    return out;
}

// The child of the root that holds `w`.
Window topLevelOf(Display* d, Window w) {
    const Window root = DefaultRootWindow(d);
    for (;;) {
        Window r = 0, parent = 0, *list = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &r, &parent, &list, &n))
            return 0;
        if (list)
            XFree(list);
        if (parent == root || parent == 0)
            return w;
        w = parent;
    }
}

struct Options {
    Rect client;  // the editor's client area on the screen
    Rect rect;    // what to capture
    Window editor = 0;
    std::string out;
    std::vector<Rect> probes, means;
};

// False (after saying why) on a bad, unknown or missing option.
bool parseOptions(int argc, char** argv, Options& o) {
    bool haveClient = false, haveRect = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        int n[4] = {};
        bool ok = v != nullptr;
        if (ok && (a == "--client" || a == "--rect" || a == "--mean")) {
            ok = parseInts(v, n, 4) && n[2] > 0 && n[3] > 0;
            const Rect r{n[0], n[1], n[2], n[3]};
            if (a == "--client")
                o.client = r, haveClient = true;
            if (a == "--rect")
                o.rect = r, haveRect = true;
            if (a == "--mean")
                o.means.push_back(r);
        } else if (ok && a == "--probe") {
            ok = parseInts(v, n, 2);
            o.probes.push_back({n[0], n[1], 1, 1});
        } else if (ok && a == "--window") {
            char* end = nullptr;
            o.editor = static_cast<Window>(std::strtoul(v, &end, 0));
            ok = *end == 0 && o.editor != 0;
        } else if (ok && a == "--out") {
            o.out = v;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "qarn-xshot: bad or unknown option %s (see the header of tools/qarn-xshot/main.cpp)\n",
                         a.c_str());
            return false;
        }
        ++i;
    }
    if (!haveClient) {
        std::fprintf(stderr, "qarn-xshot: --client X,Y,W,H is needed\n");
        return false;
    }
    if (!haveRect)
        o.rect = o.client;
    return true;
}

// The captured rectangle's pixels, 0x00RRGGBB, addressed in screen coordinates.
struct Shot {
    explicit Shot(const Rect& r) : rect(r), pixels(static_cast<std::size_t>(r.w) * static_cast<std::size_t>(r.h), 0) {}
    std::uint32_t& at(int sx, int sy) {
        return pixels[static_cast<std::size_t>(sy - rect.y) * static_cast<std::size_t>(rect.w) +
                      static_cast<std::size_t>(sx - rect.x)];
    }
    Rect rect;
    std::vector<std::uint32_t> pixels;
};

// The root window's pixels, as far as the rectangle lies on the screen.
bool readScreen(Display* d, const Rect& screen, Shot& shot) {
    const Rect& rect = shot.rect;
    Rect onScreen;
    onScreen.x = std::max(rect.x, 0);
    onScreen.y = std::max(rect.y, 0);
    onScreen.w = std::min(rect.x + rect.w, screen.w) - onScreen.x;
    onScreen.h = std::min(rect.y + rect.h, screen.h) - onScreen.y;
    if (onScreen.w <= 0 || onScreen.h <= 0)
        return true;
    XImage* image = XGetImage(d, DefaultRootWindow(d), onScreen.x, onScreen.y, static_cast<unsigned>(onScreen.w),
                              static_cast<unsigned>(onScreen.h), AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "qarn-xshot: cannot read the screen\n");
        return false;
    }
    for (int y = 0; y < onScreen.h; ++y)
        for (int x = 0; x < onScreen.w; ++x) shot.at(onScreen.x + x, onScreen.y + y) = rgb(image, x, y);
    XDestroyImage(image);
    return true;
}

// The editor's top-level window and the viewable windows stacked above it.
struct Stacking {
    Rect editor;
    std::vector<Rect> above;
};

// `tops`: the root's children, bottom to top. Without `editor`, the topmost
// viewable one that holds the client area; with none, the whole screen.
Stacking stackingOf(Display* d, const std::vector<Window>& tops, Window editor, const Rect& client,
                    const Rect& screen) {
    std::size_t editorIndex = tops.size();
    if (editor) {
        const Window top = topLevelOf(d, editor);
        for (std::size_t i = 0; i < tops.size(); ++i)
            if (tops[i] == top)
                editorIndex = i;
    } else {
        for (std::size_t i = 0; i < tops.size(); ++i) {
            Rect r;
            bool viewable = false;
            if (geometry(d, tops[i], r, &viewable) && viewable && r.contains(client.x, client.y) &&
                r.contains(client.x + client.w - 1, client.y + client.h - 1))
                editorIndex = i;
        }
    }
    Stacking s;
    s.editor = screen;
    if (editorIndex < tops.size())
        geometry(d, tops[editorIndex], s.editor);
    for (std::size_t i = editorIndex + 1; i < tops.size(); ++i) {
        Rect r;
        bool viewable = false;
        if (geometry(d, tops[i], r, &viewable) && viewable)
            s.above.push_back(r);
    }
    return s;
}

// Wine's offscreen GL windows: the children of 1 x 1 top-level windows at
// -1,-1 that have the client's size, or the only such child there is.
std::vector<Window> offscreenGlWindows(Display* d, const std::vector<Window>& tops, const Rect& client) {
    std::vector<Window> gl, any;
    for (Window t : tops) {
        Rect r;
        if (!geometry(d, t, r) || r.x != -1 || r.y != -1 || r.w != 1 || r.h != 1)
            continue;
        for (Window c : children(d, t)) {
            Rect g;
            if (!geometry(d, c, g))
                continue;
            any.push_back(c);
            if (g.w == client.w && g.h == client.h)
                gl.push_back(c);
        }
    }
    if (gl.empty() && any.size() == 1)
        gl = any;
    return gl;
}

// Each GL window's pixels at the client origin, where the editor's window
// shows on the screen and nothing stacked above it covers them.
void pasteGlWindows(Display* d, const std::vector<Window>& gl, const Rect& client, const Rect& screen,
                    const Stacking& stacking, Shot& shot) {
    for (Window w : gl) {
        Rect g;
        geometry(d, w, g);
        XImage* image =
            XGetImage(d, w, 0, 0, static_cast<unsigned>(g.w), static_cast<unsigned>(g.h), AllPlanes, ZPixmap);
        if (!image) {
            std::fprintf(stderr, "qarn-xshot: cannot read GL window 0x%lx\n", w);
            continue;
        }
        std::fprintf(stderr, "[xshot] GL window 0x%lx %dx%d at %d,%d\n", w, g.w, g.h, client.x, client.y);
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                const int sx = client.x + x, sy = client.y + y;
                if (!shot.rect.contains(sx, sy) || !screen.contains(sx, sy) || !stacking.editor.contains(sx, sy))
                    continue;
                bool covered = false;
                for (const Rect& r : stacking.above) covered = covered || r.contains(sx, sy);
                if (!covered)
                    shot.at(sx, sy) = rgb(image, x, y);
            }
        XDestroyImage(image);
    }
}

// Prints the probes and means and writes the picture; the exit status.
int report(const Options& o, Shot& shot) {
    const Rect& rect = shot.rect;
    for (const Rect& p : o.probes) {
        if (!Rect{0, 0, rect.w, rect.h}.contains(p.x, p.y)) {
            std::fprintf(stderr, "qarn-xshot: probe %d,%d lies outside the rectangle\n", p.x, p.y);
            return 2;
        }
        std::printf("probe %d,%d #%06X\n", p.x, p.y, shot.at(rect.x + p.x, rect.y + p.y) & 0xFFFFFFu);
    }
    for (const Rect& m : o.means) {
        if (m.x < 0 || m.y < 0 || m.x + m.w > rect.w || m.y + m.h > rect.h) {
            std::fprintf(stderr, "qarn-xshot: mean %d,%d,%d,%d lies outside the rectangle\n", m.x, m.y, m.w, m.h);
            return 2;
        }
        double sum[3] = {};
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                const std::uint32_t p = shot.at(rect.x + m.x + x, rect.y + m.y + y);
                sum[0] += (p >> 16) & 255;
                sum[1] += (p >> 8) & 255;
                sum[2] += p & 255;
            }
        const double n = static_cast<double>(m.w) * m.h;
        std::printf("mean %d,%d,%d,%d #%02X%02X%02X\n", m.x, m.y, m.w, m.h, static_cast<unsigned>(sum[0] / n + 0.5),
                    static_cast<unsigned>(sum[1] / n + 0.5), static_cast<unsigned>(sum[2] / n + 0.5));
    }
    std::string error;
    if (!o.out.empty() && !pngwrite::writeRgb(o.out, shot.pixels.data(), rect.w, rect.h, error)) {
        std::fprintf(stderr, "qarn-xshot: %s\n", error.c_str());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o))
        return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "qarn-xshot: cannot open the X display\n");
        return 2;
    }
    XSetErrorHandler(onXError);
    const Rect screen{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
    Shot shot(o.rect);
    if (!readScreen(d, screen, shot))
        return 2;
    const std::vector<Window> tops = children(d, DefaultRootWindow(d));  // bottom to top
    const Stacking stacking = stackingOf(d, tops, o.editor, o.client, screen);
    pasteGlWindows(d, offscreenGlWindows(d, tops, o.client), o.client, screen, stacking, shot);
    XCloseDisplay(d);
    return report(o, shot);
}
