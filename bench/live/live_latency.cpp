// live_latency: sound to screen in qarn-live. Clicks (10 ms of 1 kHz) are
// played into the default sink; a client of our own reads the sink's
// monitor in 2 ms fragments and notes when each click arrives there (the
// moment a capture client can have it at the earliest), and the screen is
// read every millisecond where the spectrum draws 1 kHz, noting when the
// click first shows. The difference is the program's part: its own capture
// buffering, the plug-in, the editor's tick and the drawing.
//
//   live_latency --client X,Y,W,H [--clicks N]
//
// --client is the window's client area (qarn-live's "editor:" line). Prints
// each click's latency in ms, then the median and the largest; 2 when the
// screen or the server cannot be reached, 1 when a click never showed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

const int kRate = 48000;
std::atomic<bool> g_stop{false};
std::atomic<bool> g_click{false};
std::atomic<double> g_arrived{-1.0};  // when the last click reached the monitor

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

pa_simple* connect(pa_stream_direction_t direction, const char* device, std::uint32_t bytes) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kRate, 1};
    pa_buffer_attr attr;
    std::memset(&attr, 0xFF, sizeof attr);
    if (direction == PA_STREAM_RECORD)
        attr.fragsize = bytes;
    else
        attr.tlength = bytes, attr.minreq = bytes / 2;
    int error = 0;
    return pa_simple_new(nullptr, "live_latency", direction, device, "bench", &format, nullptr, &attr, &error);
}

// Silence, and a click when asked, in 2 ms blocks.
void play(pa_simple* s) {
    float block[96];
    int clickLeft = 0, phase = 0;
    while (!g_stop) {
        if (g_click.exchange(false))
            clickLeft = kRate / 100;
        for (float& v : block) {
            v = clickLeft > 0 ? 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * phase++ / kRate)) : 0.0f;
            clickLeft = std::max(0, clickLeft - 1);
        }
        pa_simple_write(s, block, sizeof block, nullptr);
    }
}

// The monitor in 2 ms fragments: a loud sample after quiet is a click.
void listen(pa_simple* s) {
    float block[96];
    double quietSince = now();
    while (!g_stop) {
        if (pa_simple_read(s, block, sizeof block, nullptr) < 0)
            return;
        const double t = now();
        int first = -1;
        for (int i = 0; i < 96 && first < 0; ++i)
            if (std::fabs(block[i]) > 0.1f)
                first = i;
        if (first < 0) {
            if (quietSince < 0)
                quietSince = t;
            continue;
        }
        if (quietSince >= 0 && t - quietSince > 0.1)
            g_arrived = t - (96 - first) / static_cast<double>(kRate);
        quietSince = -1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int cx = 0, cy = 0, cw = 0, ch = 0, clicks = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--client"))
            std::sscanf(argv[i + 1], "%d,%d,%d,%d", &cx, &cy, &cw, &ch);
        else if (!std::strcmp(argv[i], "--clicks"))
            clicks = std::max(1, std::atoi(argv[i + 1]));
    }
    if (cw < 720 || ch < 300) {
        std::fprintf(stderr, "usage: live_latency --client X,Y,W,H [--clicks N] (a 100 %% window)\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    pa_simple* out = connect(PA_STREAM_PLAYBACK, nullptr, 96 * 4 * 2);
    pa_simple* in = connect(PA_STREAM_RECORD, "@DEFAULT_MONITOR@", 96 * 4);
    if (!d || !out || !in) {
        std::fprintf(stderr, "live_latency: no X display or no sound server\n");
        return 2;
    }
    std::thread player(play, out), listener(listen, in);
    // The spectrum's columns around 1 kHz on the logarithmic scale.
    const int rx = cx + 390, ry = cy + 20, rw = 30, rh = 280;
    auto dark = [&] {
        XImage* image = XGetImage(d, DefaultRootWindow(d), rx, ry, rw, rh, AllPlanes, ZPixmap);
        int n = 0;
        if (!image)
            return -1;
        for (int y = 0; y < rh; ++y)
            for (int x = 0; x < rw; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                n += ((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)) < 300 ? 1 : 0;
            }
        XDestroyImage(image);
        return n;
    };
    std::vector<double> ms;
    int missed = 0;
    for (int k = 0; k < clicks; ++k) {
        // Quiet on the screen for 300 ms first.
        const double until = now() + 5.0;
        double quiet = now();
        while (now() < until && now() - quiet < 0.3) {
            if (dark() > 10)
                quiet = now();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        g_arrived = -1.0;
        g_click = true;
        double shown = -1.0;
        const double give = now() + 2.0;
        while (now() < give) {
            if (dark() > 10) {
                shown = now();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const double arrived = g_arrived;
        if (shown < 0 || arrived < 0) {
            std::printf("click %d: %s\n", k + 1, shown < 0 ? "never shown" : "not heard on the monitor");
            ++missed;
            continue;
        }
        ms.push_back((shown - arrived) * 1000.0);
        std::printf("click %d: %.1f ms\n", k + 1, ms.back());
        std::fflush(stdout);
    }
    g_stop = true;
    player.join();
    listener.join();
    pa_simple_free(out);
    pa_simple_free(in);
    XCloseDisplay(d);
    if (ms.empty())
        return 1;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("sound to screen: median %.1f ms, largest %.1f ms, smallest %.1f ms over %zu clicks (%d missed)\n",
                sorted[sorted.size() / 2], sorted.back(), sorted.front(), sorted.size(), missed);
    return missed ? 1 : 0;
}
