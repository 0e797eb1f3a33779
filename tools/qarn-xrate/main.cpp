// qarn-xrate: counts the pictures an editor puts on the screen. It reads a
// rectangle of the X server every few milliseconds and counts the readings
// that differ from the one before, so the signal must change every picture
// (noise does). Under Wine the GL window lives off the screen (see
// qarn-xshot); --wine reads Wine's offscreen window of the client's size.
//
//   qarn-xrate --client X,Y,W,H [--rect X,Y,W,H] [--seconds S] [--poll-ms M] [--wine]
//
//   --client   the editor's client area on the screen (qarn-host's "editor:" line)
//   --rect     the part to watch, relative to the client (default: its top 300 rows)
//   --seconds  how long to count (default 5)
//   --poll-ms  time between readings (default 4; at least 4 per picture at 50 a second)
//
// Prints "pictures N seconds S rate R" and exits 0; 2 on bad arguments or when
// the rectangle cannot be read.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

bool parseRect(const char* s, Rect& r) {
    return s && std::sscanf(s, "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) == 4 && r.w > 0 && r.h > 0 && r.w <= 10000 &&
           r.h <= 10000;
}

int g_xErrors = 0;
int onXError(Display*, XErrorEvent*) {
    ++g_xErrors;
    return 0;
}

bool geometry(Display* d, Window w, XWindowAttributes& a) { return XGetWindowAttributes(d, w, &a) != 0; }

// Wine's offscreen GL window: a child of a 1 x 1 top-level at -1,-1 with the
// client's size.
Window offscreenGlWindow(Display* d, const Rect& client) {
    Window root = 0, parent = 0, *tops = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &tops, &n) || !tops)
        return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a{};
        if (!geometry(d, tops[i], a) || a.x != -1 || a.y != -1 || a.width != 1 || a.height != 1)
            continue;
        Window r2 = 0, p2 = 0, *kids = nullptr;
        unsigned k = 0;
        if (XQueryTree(d, tops[i], &r2, &p2, &kids, &k) && kids) {
            for (unsigned j = 0; j < k && !found; ++j) {
                XWindowAttributes g{};
                if (geometry(d, kids[j], g) && g.width == client.w && g.height == client.h)
                    found = kids[j];
            }
            XFree(kids);
        }
    }
    XFree(tops);
    return found;
}

std::uint64_t hashOf(const XImage* image) {
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < image->height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(image->data) + std::size_t(y) * image->bytes_per_line;
        const std::size_t n = std::size_t(image->width) * std::size_t(image->bits_per_pixel / 8);
        for (std::size_t i = 0; i < n; i += 8) {
            std::uint64_t v = 0;
            std::memcpy(&v, row + i, n - i < 8 ? n - i : 8);
            h = (h ^ v) * 1099511628211ull;
        }
    }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    Rect client, rect;
    bool haveClient = false, haveRect = false, wine = false;
    double seconds = 5.0, pollMs = 4.0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (a == "--wine") {
            wine = true;
            continue;
        } else if (a == "--client") {
            ok = haveClient = parseRect(v, client);
        } else if (a == "--rect") {
            ok = haveRect = parseRect(v, rect);
        } else if (a == "--seconds" || a == "--poll-ms") {
            char* end = nullptr;
            const double d = v ? std::strtod(v, &end) : 0.0;
            ok = v && *end == 0 && d > 0.0 && d < 3600.0;
            (a == "--seconds" ? seconds : pollMs) = d;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "qarn-xrate: bad or unknown option %s (see the header of tools/qarn-xrate/main.cpp)\n",
                         a.c_str());
            return 2;
        }
        ++i;
    }
    if (!haveClient) {
        std::fprintf(stderr, "qarn-xrate: --client X,Y,W,H is needed\n");
        return 2;
    }
    if (!haveRect)
        rect = {0, 0, client.w, client.h < 300 ? client.h : 300};
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "qarn-xrate: no X display\n");
        return 2;
    }
    XSetErrorHandler(onXError);
    Drawable source = DefaultRootWindow(d);
    int ox = client.x + rect.x, oy = client.y + rect.y;
    if (wine) {
        source = offscreenGlWindow(d, client);
        ox = rect.x;
        oy = rect.y;
        if (!source) {
            std::fprintf(stderr, "qarn-xrate: no offscreen GL window of %dx%d\n", client.w, client.h);
            return 2;
        }
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(pollMs));
    std::uint64_t last = 0;
    long changes = 0, readings = 0;
    for (auto next = start; Clock::now() < end; next += period) {
        XImage* image = XGetImage(d, source, ox, oy, static_cast<unsigned>(rect.w), static_cast<unsigned>(rect.h),
                                  AllPlanes, ZPixmap);
        if (!image) {
            std::fprintf(stderr, "qarn-xrate: cannot read the rectangle\n");
            return 2;
        }
        const std::uint64_t h = hashOf(image);
        XDestroyImage(image);
        if (readings++ && h != last)
            ++changes;
        last = h;
        std::this_thread::sleep_until(next + period);
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("pictures %ld seconds %.2f rate %.1f readings %ld\n", changes, took, changes / took, readings);
    XCloseDisplay(d);
    return 0;
}
