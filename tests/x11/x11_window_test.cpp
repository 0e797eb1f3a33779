// The X11 window backend on a real X server (Xvfb in the tests): a child of
// a host window, real input through XTest, the GLX picture read back from
// the screen, the timer on the drawing thread or driven by the host's idle
// calls, and the host's mistakes (a bad parent id, the parent destroyed
// before the editor).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_services.h"
#include "render/gl_device.h"
#include "toolkit/window.h"
#include "toolkit/x11/x11_window.h"
#include "x11/x_driver.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

namespace {

struct Recorder : QarnNUT::Control {
    using Control::Control;
    bool mouseMove(std::int32_t, std::int32_t, int) override { return true; }
    bool mouseDown(std::int32_t x_, std::int32_t y_, int button, int mods) override {
        log.push_back("down " + std::to_string(x_) + "," + std::to_string(y_) + " b" + std::to_string(button) +
                      " m" + std::to_string(mods));
        return true;
    }
    bool mouseUp(std::int32_t, std::int32_t, int button, int) override {
        log.push_back("up b" + std::to_string(button));
        return true;
    }
    bool mouseDoubleClick(std::int32_t, std::int32_t, int button, int) override {
        log.push_back("double b" + std::to_string(button));
        return true;
    }
    bool mouseWheel(std::int32_t, std::int32_t, float delta, int) override {
        log.push_back("wheel " + std::to_string(static_cast<int>(delta)));
        return true;
    }
    void mouseLeave() override { log.push_back("leave"); }
    std::vector<std::string> log;
};

// A picture texture drawn one texel per pixel at `at`: every texel differs,
// so a flip or a shift shows on the screen.
struct Picture : QarnNUT::Control {
    Picture(QarnNUT::Container* parent, int x, int y, int w, int h, bool exact)
        : Control(parent, 0, 0, 200, 100), atX(x), atY(y), width_(w), height_(h), pixelExact(exact) {}
    static std::uint32_t texel(int x, int y) {
        return static_cast<std::uint32_t>((x * 2 & 0xFF) << 16 | (y * 5 & 0xFF) << 8 | ((x ^ (y * 7)) & 0xFF));
    }
    void render(Pallox::Context& context) override {
        if (!texture) {
            texture = context.getDevice()->createTexture(width_, height_);
            if (pixelExact)
                texture->setPixelExact();
            std::vector<std::uint32_t> texels(width_ * height_);
            for (int y = 0; y < height_; ++y)
                for (int x = 0; x < width_; ++x) texels[y * width_ + x] = 0xFF000000u | texel(x, y);
            texture->upload(texels.data(), width_, 0, 0, width_, height_);
        }
        Pallox::Shader shader(context, Pallox::kBlendOff, Pallox::kCombineModulate, texture);
        Pallox::Quad q;
        Pallox::setQuad(q, static_cast<float>(atX), static_cast<float>(atY), static_cast<float>(width_),
                        static_cast<float>(height_), 0, 0, 0xFFFFFFFFu);
        Pallox::drawQuad(context, q);
        if (auto* device = dynamic_cast<Pallox::GLDevice*>(&context))
            copied = device->copiedQuads();
        if (std::this_thread::get_id() == guiThread)
            ++paintedOnGuiThread;
        ++painted;
    }
    void releaseResources() override {
        if (texture)
            texture->destroy();
        texture = nullptr;
    }
    const int atX, atY, width_, height_;
    const bool pixelExact;
    Pallox::StaticTexture* texture = nullptr;
    std::atomic<std::uint64_t> copied{0};
    std::atomic<int> painted{0};
    const std::thread::id guiThread = std::this_thread::get_id();
    std::atomic<int> paintedOnGuiThread{0};
};

// Paints the whole window a new flat colour each time, so every picture can
// be told from the one before on the screen, and counts the paints made on
// the thread that created it (the host's GUI thread).
struct Counter : QarnNUT::Control {
    explicit Counter(QarnNUT::Container* parent) : Control(parent, 0, 0, 200, 100) {}
    static std::uint32_t colour(int n) { return 0x400000u | static_cast<std::uint32_t>(n % 200 + 40) << 8; }
    void render(Pallox::Context& context) override {
        const int n = ++painted;
        if (std::this_thread::get_id() == guiThread)
            ++paintedOnGuiThread;
        Pallox::Shader shader(context, Pallox::kBlendOff, Pallox::kCombineColour);
        Pallox::Quad q;
        Pallox::setQuad(q, 0, 0, 200, 100, 0, 0, 0xFF000000u | colour(n));
        Pallox::drawQuad(context, q);
    }
    const std::thread::id guiThread = std::this_thread::get_id();
    std::atomic<int> painted{0};
    std::atomic<int> paintedOnGuiThread{0};
};

// A timer that asks for a new picture at every tick, as the editor's does.
struct Animator : QarnNUT::ITimerController {
    void onTimer() override {
        tickThread = std::this_thread::get_id();
        ++ticks;
        if (window)
            window->repaint();
    }
    QarnNUT::Winwrapper* window = nullptr;
    std::atomic<int> ticks{0};
    std::atomic<std::thread::id> tickThread{};
};

struct Owner : QarnNUT::IFrameController, QarnNUT::ITimerController {
    bool allowClose() override { return true; }
    void windowDestroyed() override { ++destroyed; }
    void onTimer() override {
        tickThread = std::this_thread::get_id();
        ++ticks;
    }
    int destroyed = 0;
    std::atomic<int> ticks{0};
    std::atomic<std::thread::id> tickThread{};
};

// A host's top-level window on a connection of the test's own, like a host's.
class X11Window : public ::testing::Test {
protected:
    void SetUp() override {
        display = x11test::openDisplay();
        ASSERT_NE(display, nullptr) << "no X display";
        host = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 300, 200, 0, 0, 0);
        XMapWindow(display, host);
        XSync(display, False);
    }
    void TearDown() override {
        if (wrapper)
            wrapper->destroyWindow();
        if (display) {
            XDestroyWindow(display, host);
            XCloseDisplay(display);
        }
    }
    void open(Window parent) {
        wrapper = QarnNUT::createNativeWrapper(&owner, 200, 100, reinterpret_cast<void*>(parent));
        ASSERT_NE(wrapper, nullptr);
        recorder = new Recorder(wrapper, 0, 0, 200, 100);
    }
    // Lets the wrapper see what the server has by now, as host idle calls do.
    void idle(int times = 5) {
        XSync(display, False);
        for (int i = 0; i < times; ++i) {
            usleep(10000);
            wrapper->idle();
        }
    }
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(display, DefaultScreen(display), 40 + x, 40 + y, 0);
        XSync(display, False);
    }
    void click(unsigned button) {
        XTestFakeButtonEvent(display, button, True, 0);
        XTestFakeButtonEvent(display, button, False, 0);
        XSync(display, False);
    }
    std::uint32_t screenPixel(int x, int y) {
        XImage* image = XGetImage(display, DefaultRootWindow(display), 40 + x, 40 + y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xDEAD;
        const std::uint32_t p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    platform::FakeServices fake;
    platform::ScopedFakeServices scoped{fake};
    Display* display = nullptr;
    Window host = 0;
    Owner owner;
    QarnNUT::Winwrapper* wrapper = nullptr;
    Recorder* recorder = nullptr;
};

TEST_F(X11Window, ButtonsWheelDoubleClicksAndLeaveArriveAsOnWindows) {
    open(host);
    ASSERT_NE(wrapper->window(), nullptr);
    idle();
    moveTo(30, 20);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), True, 0);
    click(1);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), False, 0);
    usleep(600000);  // no double click after the system's interval
    click(3);         // X's right button
    usleep(600000);
    click(2);  // X's middle button
    usleep(600000);
    click(4);
    click(5);
    click(1);
    click(1);  // a double click: press, release, double, release
    idle();
    moveTo(250, 150);  // off the editor, still on the host window
    idle();
    const std::vector<std::string> expected = {"down 30,20 b1 m1", "up b1", "down 30,20 b2 m0", "up b2",
                                               "down 30,20 b3 m0", "up b3", "wheel 1", "wheel -1",
                                               "down 30,20 b1 m0", "up b1", "double b1", "up b1",
                                               "leave"};
    EXPECT_EQ(recorder->log, expected);
}

// Keys pressed with the pointer over the editor reach the host's window,
// which has the focus and selects them, as a host takes Space for play.
TEST_F(X11Window, KeysOverTheEditorReachTheHostsWindow) {
    XSelectInput(display, host, KeyPressMask);
    open(host);
    idle();
    XSetInputFocus(display, host, RevertToParent, CurrentTime);
    moveTo(100, 50);
    XSync(display, False);
    idle();
    const KeyCode space = XKeysymToKeycode(display, XK_space);
    XTestFakeKeyEvent(display, space, True, 0);
    XTestFakeKeyEvent(display, space, False, 0);
    XSync(display, False);
    idle();
    XEvent e{};
    bool got = false;
    for (int i = 0; i < 100 && !got; ++i) {
        got = XCheckTypedWindowEvent(display, host, KeyPress, &e);
        if (!got)
            usleep(10000);
    }
    ASSERT_TRUE(got) << "the key went elsewhere";
    EXPECT_EQ(e.xkey.keycode, space);
    EXPECT_NE(e.xkey.subwindow, 0u) << "the pointer was not over the editor";
}

// Where the drawing thread cannot start, the host's idle calls run the timer
// and paint.
TEST_F(X11Window, WithoutADrawingThreadGlPaintsAndTheTickFollowsTheHostsIdleCalls) {
    struct Allow {
        Allow() { QarnNUT::x11::allowDrawingThread(false); }
        ~Allow() { QarnNUT::x11::allowDrawingThread(true); }
    } noThread;
    open(host);
    idle();
    // The GL device's clear colour (0.1 grey) where black would mean no GL.
    EXPECT_EQ(screenPixel(100, 50), 0x1A1A1Au);
    EXPECT_EQ(screenPixel(250, 150), 0u) << "painted outside the editor";

    fake.clock = 1000;
    wrapper->setTimer(&owner);
    const struct {
        std::uint32_t advance;
        int ticks;
    } steps[] = {{5, 0}, {5, 1}, {9, 0}, {10, 1}, {25, 2}, {200, 2}};
    for (const auto& s : steps) {
        const int before = owner.ticks;
        fake.clock += s.advance;
        wrapper->idle();
        EXPECT_EQ(owner.ticks - before, s.ticks) << "after " << s.advance << " ms";
    }
    wrapper->setTimer(nullptr);
    fake.clock += 100;
    wrapper->idle();
    EXPECT_EQ(owner.ticks, 6);
}

// A host with a run loop (VST 3 on Linux) drives the window itself: no
// thread of ours ticks, the idle calls do it on the host's thread, and the
// connection's descriptor wakes the host when input is waiting.
TEST_F(X11Window, AHostDrivenWindowTicksOnlyInTheHostsCallsAndSignalsInputOnItsDescriptor) {
    wrapper = QarnNUT::createHostDrivenWrapper(&owner, 200, 100, reinterpret_cast<void*>(host));
    ASSERT_NE(wrapper, nullptr);
    recorder = new Recorder(wrapper, 0, 0, 200, 100);
    auto* counter = new Counter(wrapper);
    idle();
    const std::uint32_t shown = screenPixel(100, 50);
    ASSERT_EQ(shown, Counter::colour(counter->painted)) << "the first idle calls did not paint";
    Animator animator;
    animator.window = wrapper;
    fake.clock = 1000;
    wrapper->setTimer(&animator);
    usleep(100000);
    EXPECT_EQ(animator.ticks.load(), 0) << "a thread of ours ticked";
    EXPECT_EQ(screenPixel(100, 50), shown) << "a thread of ours painted";
    // The tick asks for a picture, and the same idle call paints it.
    fake.clock += 10;
    wrapper->idle();
    EXPECT_EQ(animator.ticks.load(), 1);
    EXPECT_EQ(animator.tickThread.load(), std::this_thread::get_id());
    XSync(display, False);
    EXPECT_EQ(screenPixel(100, 50), Counter::colour(counter->painted)) << "not painted in the idle call";
    EXPECT_NE(screenPixel(100, 50), shown) << "not painted in the idle call";
    EXPECT_EQ(counter->paintedOnGuiThread.load(), counter->painted.load());

    const int fd = wrapper->native()->eventDescriptor();
    ASSERT_GE(fd, 0);
    moveTo(30, 20);
    click(1);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 1000), 1) << "no input signalled";
    wrapper->idle();
    const std::vector<std::string> expected = {"down 30,20 b1 m0", "up b1"};
    EXPECT_EQ(recorder->log, expected);
    wrapper->setTimer(nullptr);
}

// Hosts call idle 15 to 25 times a second: the editor's own thread ticks
// every 10 ms and paints in between, with no idle call at all. The window
// learns that it is mapped from its connection, which only the host's idle
// call reads: that one call comes after the thread has started, from when
// on an idle call paints nothing, and nobody painted the window before it.
TEST_F(X11Window, TheDrawingThreadTicksAndPaintsWithoutIdleCalls) {
    open(host);
    auto* counter = new Counter(wrapper);
    Animator animator;
    animator.window = wrapper;
    XSync(display, False);
    EXPECT_EQ(screenPixel(100, 50), 0u) << "painted before the test began";
    wrapper->setTimer(&animator);
    idle();
    // From here on no idle call: several pictures must reach the screen.
    std::set<std::uint32_t> pictures;
    for (int i = 0; i < 300 && pictures.size() < 8; ++i) {
        const std::uint32_t p = screenPixel(100, 50);
        if (p != 0)
            pictures.insert(p);
        usleep(5000);
    }
    EXPECT_GE(pictures.size(), 8u) << "distinct pictures on the screen, " << counter->painted << " paints";
    EXPECT_EQ(counter->paintedOnGuiThread.load(), 0) << "painted in the host's idle call";
    EXPECT_NE(animator.tickThread.load(), std::this_thread::get_id());
    // Every 10 ms: half a second holds about 50 ticks; a timer that ran at
    // 30 ms or slower would give at most 17.
    const int before = animator.ticks;
    const auto start = std::chrono::steady_clock::now();
    usleep(500000);
    const int ticks = animator.ticks - before;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ticks, int(ms / 30)) << "in " << ms << " ms";
    EXPECT_LE(ticks, int(ms / 10) + 1) << "more often than every 10 ms";
    // Closing ends the thread: no tick after it.
    wrapper->setTimer(nullptr);
    wrapper->destroyWindow();
    wrapper = nullptr;
    const int after = animator.ticks;
    usleep(50000);
    EXPECT_EQ(animator.ticks.load(), after);
}

// A window nobody can see (hosts hide an editor by unmapping their own
// window) computes no pictures: the timer rests until it shows again.
TEST_F(X11Window, TheTimerRestsWhileTheHostHidesTheWindow) {
    open(host);
    idle();
    wrapper->setTimer(&owner);
    for (int i = 0; i < 200 && owner.ticks < 5; ++i) usleep(10000);
    XUnmapWindow(display, host);
    XSync(display, False);
    usleep(300000);  // noticed within 100 ms
    const int hidden = owner.ticks;
    usleep(300000);
    EXPECT_EQ(owner.ticks.load(), hidden) << "ticks while hidden";
    XMapWindow(display, host);
    XSync(display, False);
    for (int i = 0; i < 200 && owner.ticks <= hidden + 5; ++i) usleep(10000);
    EXPECT_GT(owner.ticks.load(), hidden + 5) << "the timer did not come back";
}

// The picture quad is a copy where it can be (a framebuffer blit, which a
// software GL does as a memory copy), drawn where not, and the screen shows
// the same pixels: in place, not flipped, clipped at the window's edges,
// the window cleared around it (a band of whole rows is copied before the
// clear, which then leaves it out).
TEST_F(X11Window, PictureTexelsReachTheScreenInPlaceCopiedOrDrawn) {
    const struct {
        int x, y, w, h;
        bool pixelExact, copied;
    } cases[] = {
        {17, 9, 120, 50, true, true},
        {-10, -6, 120, 50, true, true},   // clipped left and top
        {150, 70, 120, 50, true, true},   // clipped right and bottom
        {17, 9, 120, 50, false, false},   // filtered: drawn
        {0, 0, 200, 70, true, true},      // a band at the top
        {0, 40, 200, 60, true, true},     // a band at the bottom
        {-3, -5, 210, 80, true, true},    // a band wider than the window
        {0, -20, 200, 130, true, true},   // the whole window
        {0, 20, 200, 60, true, true},     // full width, touching neither edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h) + (c.pixelExact ? " exact" : " filtered"));
        wrapper = QarnNUT::createNativeWrapper(&owner, 200, 100, reinterpret_cast<void*>(host));
        ASSERT_NE(wrapper, nullptr);
        auto* picture = new Picture(wrapper, c.x, c.y, c.w, c.h, c.pixelExact);
        // The drawing thread, on its own connection and GL context, starts
        // before the idle call that tells the window it is mapped: it alone
        // paints, and the screen is compared once it has.
        wrapper->setTimer(&owner);
        idle();
        for (int i = 0; i < 200 && picture->painted == 0; ++i) usleep(10000);
        ASSERT_GT(picture->painted.load(), 0) << "not painted";
        EXPECT_EQ(picture->paintedOnGuiThread.load(), 0) << "painted in the host's idle call";
        usleep(50000);
        XImage* image = XGetImage(display, DefaultRootWindow(display), 40, 40, 200, 100, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        int wrong = 0;
        std::string first;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const int u = x - c.x, v = y - c.y;
                const bool inside = u >= 0 && u < c.w && v >= 0 && v < c.h;
                const std::uint32_t want = inside ? Picture::texel(u, v) : 0x1A1A1Au;
                const std::uint32_t got = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
                if (got != want && wrong++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got) +
                            " want " + std::to_string(want);
            }
        XDestroyImage(image);
        EXPECT_EQ(wrong, 0) << "first at " << first;
        EXPECT_EQ(picture->copied > 0, c.copied);
        wrapper->destroyWindow();
        wrapper = nullptr;
    }
}

TEST_F(X11Window, ABadParentIdIsRefusedWithAMessage) {
    open(0x7FFFFFF0);  // names no window
    EXPECT_EQ(wrapper->window(), nullptr);
    ASSERT_EQ(fake.dialogs.size(), 1u);
    EXPECT_EQ(fake.dialogs[0].text, "Failed to create a control.");
    wrapper->idle();
    wrapper->destroyWindow();
    wrapper = nullptr;
    EXPECT_EQ(owner.destroyed, 1);
}

TEST_F(X11Window, AHostThatDestroysItsWindowFirstDoesNotEndTheProcess) {
    open(host);
    idle();
    wrapper->setTimer(&owner);
    XDestroyWindow(display, host);
    XSync(display, False);
    host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);  // for TearDown
    idle();
    wrapper->repaint();
    idle();
    wrapper->destroyWindow();
    wrapper = nullptr;
    EXPECT_EQ(owner.destroyed, 1);
}

}  // namespace

// Auto follows the server's Xft.dpi resource as desktops set it (xrdb
// writes the root window's RESOURCE_MANAGER property).
TEST_F(X11Window, AutoSizeFollowsXftDpi) {
    const Atom manager = XInternAtom(display, "RESOURCE_MANAGER", False);
    Window root = DefaultRootWindow(display);
    // The server's own resources come back afterwards.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* saved = nullptr;
    XGetWindowProperty(display, root, manager, 0, 1 << 20, False, XA_STRING, &type, &format, &count, &after, &saved);
    const std::string previous = saved && type == XA_STRING ? std::string(reinterpret_cast<char*>(saved), count) : "";
    const bool hadResources = saved && type == XA_STRING;
    if (saved)
        XFree(saved);

    const struct {
        const char* resources;  // null: no property at all
        int percent;
    } cases[] = {
        {nullptr, 100},
        {"Xcursor.size:\t24\n", 100},
        {"Xft.dpi:\t96\n", 100},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 150},
        {"Xft.dpi: 191.5\n", 175},
        {"Xft.dpi:\t192\n", 200},
        {"*dpi:\t288\n", 300},  // a wildcard entry, as Xrm matches it
        {"Xft.dpi:\tlarge\n", 100},
    };
    for (const auto& c : cases) {
        if (c.resources)
            XChangeProperty(display, root, manager, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(c.resources),
                            static_cast<int>(std::string(c.resources).size()));
        else
            XDeleteProperty(display, root, manager);
        XSync(display, False);
        EXPECT_EQ(QarnNUT::nativeAutoScale(nullptr), c.percent) << (c.resources ? c.resources : "(none)");
    }

    if (hadResources)
        XChangeProperty(display, root, manager, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(previous.data()), static_cast<int>(previous.size()));
    else
        XDeleteProperty(display, root, manager);
    XSync(display, False);
}

// A host's hide (CLAP) unmaps the window and the drawing thread paints
// nothing meanwhile; show maps the same window again and the pictures
// come back with no idle call.
TEST_F(X11Window, AHiddenWindowIsUnmappedAndPaintsNothing) {
    open(host);
    auto* counter = new Counter(wrapper);
    Animator animator;
    animator.window = wrapper;
    wrapper->setTimer(&animator);
    idle();
    const Window ours = reinterpret_cast<Window>(wrapper->window());
    auto mapState = [&] {
        XWindowAttributes a{};
        XGetWindowAttributes(display, ours, &a);
        return a.map_state;
    };
    for (int i = 0; i < 200 && counter->painted < 3; ++i) usleep(10000);
    wrapper->setVisible(false);
    XSync(display, False);
    EXPECT_EQ(mapState(), IsUnmapped);
    usleep(50000);  // a paint under way ends
    const int painted = counter->painted;
    usleep(200000);
    EXPECT_EQ(counter->painted.load(), painted) << "painted while hidden";

    wrapper->setVisible(true);
    XSync(display, False);
    EXPECT_EQ(mapState(), IsViewable);
    EXPECT_EQ(reinterpret_cast<Window>(wrapper->window()), ours);
    for (int i = 0; i < 200 && counter->painted <= painted + 3; ++i) usleep(10000);
    EXPECT_GT(counter->painted.load(), painted + 3) << "no pictures after show";
}
