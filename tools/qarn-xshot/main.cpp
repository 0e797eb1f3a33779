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

}  // namespace

int main(int argc, char** argv) {
    Rect client, rect;
    bool haveClient = false, haveRect = false;
    Window editor = 0;
    std::string out;
    std::vector<Rect> probes, means;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        int n[4] = {};
        bool ok = v != nullptr;
        if (ok && (a == "--client" || a == "--rect" || a == "--mean")) {
            ok = parseInts(v, n, 4) && n[2] > 0 && n[3] > 0;
            const Rect r{n[0], n[1], n[2], n[3]};
            if (a == "--client")
                client = r, haveClient = true;
            if (a == "--rect")
                rect = r, haveRect = true;
            if (a == "--mean")
                means.push_back(r);
        } else if (ok && a == "--probe") {
            ok = parseInts(v, n, 2);
            probes.push_back({n[0], n[1], 1, 1});
        } else if (ok && a == "--window") {
            char* end = nullptr;
            editor = static_cast<Window>(std::strtoul(v, &end, 0));
            ok = *end == 0 && editor != 0;
        } else if (ok && a == "--out") {
            out = v;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "qarn-xshot: bad or unknown option %s (see the header of tools/qarn-xshot/main.cpp)\n",
                         a.c_str());
            return 2;
        }
        ++i;
    }
    if (!haveClient) {
        std::fprintf(stderr, "qarn-xshot: --client X,Y,W,H is needed\n");
        return 2;
    }
    if (!haveRect)
        rect = client;

    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "qarn-xshot: cannot open the X display\n");
        return 2;
    }
    XSetErrorHandler(onXError);
    const Window root = DefaultRootWindow(d);
    const Rect screen{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(rect.w) * static_cast<std::size_t>(rect.h), 0);
    auto at = [&](int sx, int sy) -> std::uint32_t& {
        return pixels[static_cast<std::size_t>(sy - rect.y) * static_cast<std::size_t>(rect.w) +
                      static_cast<std::size_t>(sx - rect.x)];
    };

    // 1. The screen, as far as the rectangle lies on it.
    Rect onScreen;
    onScreen.x = std::max(rect.x, 0);
    onScreen.y = std::max(rect.y, 0);
    onScreen.w = std::min(rect.x + rect.w, screen.w) - onScreen.x;
    onScreen.h = std::min(rect.y + rect.h, screen.h) - onScreen.y;
    if (onScreen.w > 0 && onScreen.h > 0) {
        XImage* image = XGetImage(d, root, onScreen.x, onScreen.y, static_cast<unsigned>(onScreen.w),
                                  static_cast<unsigned>(onScreen.h), AllPlanes, ZPixmap);
        if (!image) {
            std::fprintf(stderr, "qarn-xshot: cannot read the screen\n");
            return 2;
        }
        for (int y = 0; y < onScreen.h; ++y)
            for (int x = 0; x < onScreen.w; ++x) at(onScreen.x + x, onScreen.y + y) = rgb(image, x, y);
        XDestroyImage(image);
    }

    // 2. The stacking order: what lies above the editor's top-level window.
    const std::vector<Window> tops = children(d, root);  // bottom to top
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
    Rect editorRect = screen;
    if (editorIndex < tops.size())
        geometry(d, tops[editorIndex], editorRect);
    std::vector<Rect> above;
    for (std::size_t i = editorIndex + 1; i < tops.size(); ++i) {
        Rect r;
        bool viewable = false;
        if (geometry(d, tops[i], r, &viewable) && viewable)
            above.push_back(r);
    }

    // 3. Wine's offscreen GL windows of the client's size, at the client origin.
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
                if (!rect.contains(sx, sy) || !screen.contains(sx, sy) || !editorRect.contains(sx, sy))
                    continue;
                bool covered = false;
                for (const Rect& r : above) covered = covered || r.contains(sx, sy);
                if (!covered)
                    at(sx, sy) = rgb(image, x, y);
            }
        XDestroyImage(image);
    }
    XCloseDisplay(d);

    // 4. What the caller asked for.
    for (const Rect& p : probes) {
        if (!Rect{0, 0, rect.w, rect.h}.contains(p.x, p.y)) {
            std::fprintf(stderr, "qarn-xshot: probe %d,%d lies outside the rectangle\n", p.x, p.y);
            return 2;
        }
        std::printf("probe %d,%d #%06X\n", p.x, p.y, at(rect.x + p.x, rect.y + p.y) & 0xFFFFFFu);
    }
    for (const Rect& m : means) {
        if (m.x < 0 || m.y < 0 || m.x + m.w > rect.w || m.y + m.h > rect.h) {
            std::fprintf(stderr, "qarn-xshot: mean %d,%d,%d,%d lies outside the rectangle\n", m.x, m.y, m.w, m.h);
            return 2;
        }
        double sum[3] = {};
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                const std::uint32_t p = at(rect.x + m.x + x, rect.y + m.y + y);
                sum[0] += (p >> 16) & 255;
                sum[1] += (p >> 8) & 255;
                sum[2] += p & 255;
            }
        const double n = static_cast<double>(m.w) * m.h;
        std::printf("mean %d,%d,%d,%d #%02X%02X%02X\n", m.x, m.y, m.w, m.h, static_cast<unsigned>(sum[0] / n + 0.5),
                    static_cast<unsigned>(sum[1] / n + 0.5), static_cast<unsigned>(sum[2] / n + 0.5));
    }
    std::string error;
    if (!out.empty() && !pngwrite::writeRgb(out, pixels.data(), rect.w, rect.h, error)) {
        std::fprintf(stderr, "qarn-xshot: %s\n", error.c_str());
        return 2;
    }
    return 0;
}
