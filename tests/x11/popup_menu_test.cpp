// Our X11 popup menu with real input on a real display: clicks, keys,
// placement, pixels, and the loop's duties to the rest of the connection.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>

#include "toolkit/x11/popup_layout.h"
#include "toolkit/x11/x11_popup.h"
#include "x_driver.h"

using namespace QarnNUT::x11;
using x11test::Driver;
using x11test::sleepMs;
using x11test::withDriver;

namespace {

const std::vector<PopupItem> kItems = {
    {"&Reset", 1, true, false},     {"MIDI &learn", 2, true, false},   {"", 0, true, true},
    {"&Disabled", 3, false, false}, {"Save && close", 4, true, false},
};

// The corner menu's shape: a submenu last, one of its items checked.
std::vector<PopupItem> withSubmenu() {
    std::vector<PopupItem> items = kItems;
    items.push_back({"", 0, true, true});
    PopupItem size{"Size", 0, true, false};
    size.submenu = {{"Auto", 10, true, false}, {"150 %", 11, true, false, true}, {"200 %", 12, true, false}};
    items.push_back(size);
    return items;
}
constexpr int kSizeRow = 6;

struct MenuResult {
    bool chosen = false;
    std::uint32_t id = 0;
};

class PopupMenuTest : public testing::Test {
protected:
    void SetUp() override {
        display = x11test::openDisplay();
        ASSERT_NE(display, nullptr) << "no X display";
        ASSERT_TRUE(loadPopupFont(font));
        layout = layoutMenu(font, kItems);
    }
    void TearDown() override {
        if (display) {
            XSync(display, False);
            XCloseDisplay(display);
        }
    }
    void use(const std::vector<PopupItem>& menu, int atPercent = 100) {
        items = menu;
        percent = atPercent;
        ASSERT_TRUE(loadPopupFont(font, percent));
        layout = layoutMenu(font, items, percent);
    }
    MenuResult run(const std::function<void(Driver&)>& drive, int x = 300, int y = 200, int align = -1,
                   ModalHooks hooks = {}) {
        hooks.tick = [tick = hooks.tick] {
            x11test::markLoopRunning();
            if (tick)
                tick();
        };
        return withDriver(drive, [&] {
            MenuResult r;
            r.id = 999;
            r.chosen = runPopupMenu(display, x, y, align, items, hooks, &r.id, percent);
            return r;
        });
    }
    // The centre of row `row` in root coordinates.
    static void rowCentre(Driver& x, Window w, const MenuLayout& m, int row, int* rx, int* ry) {
        const XWindowAttributes g = x.geometry(w);
        *rx = g.x + m.width / 2;
        *ry = g.y + m.rows[std::size_t(row)].top + m.rows[std::size_t(row)].height / 2;
    }
    void clickRow(Driver& x, int row) {
        const Window w = x.waitForWindow(true);
        ASSERT_NE(w, 0u);
        int rx = 0, ry = 0;
        rowCentre(x, w, layout, row, &rx, &ry);
        x.click(rx, ry);
    }

    // The submenu that opened over `top`, up to 5 s.
    static Window waitForSubmenu(Driver& x, Window top) {
        for (int i = 0; i < 500; ++i) {
            const Window w = x.waitForWindow(true);
            if (w && w != top)
                return w;
            sleepMs(10);
        }
        return 0;
    }

    Display* display = nullptr;
    SoftFont font;
    MenuLayout layout;
    std::vector<PopupItem> items = kItems;
    int percent = 100;
};

TEST_F(PopupMenuTest, ClickOnAnEnabledItemChoosesIt) {
    const struct {
        int row;
        std::uint32_t id;
    } cases[] = {{0, 1}, {1, 2}, {4, 4}};
    for (const auto& c : cases) {
        const MenuResult r = run([&](Driver& x) { clickRow(x, c.row); });
        EXPECT_TRUE(r.chosen) << "row " << c.row;
        EXPECT_EQ(r.id, c.id) << "row " << c.row;
    }
}

TEST_F(PopupMenuTest, DisabledItemsAndSeparatorsCannotBeChosen) {
    for (int row : {2, 3}) {
        bool stillUp = false;
        const MenuResult r = run([&](Driver& x) {
            clickRow(x, row);
            sleepMs(50);
            stillUp = x.viewable(x.waitForWindow(true));
            x.key(XK_Escape);
        });
        EXPECT_TRUE(stillUp) << "row " << row << " closed the menu";
        EXPECT_FALSE(r.chosen) << "row " << row;
        EXPECT_EQ(r.id, 999u) << "row " << row;
    }
}

TEST_F(PopupMenuTest, ClickOutsideOrEscapeDismisses) {
    const std::function<void(Driver&)> ways[] = {
        [](Driver& x) {
            const XWindowAttributes g = x.geometry(x.waitForWindow(true));
            x.click(g.x + g.width + 40, g.y + 10);
        },
        [](Driver& x) {
            x.waitForWindow(true);
            x.key(XK_Escape);
        },
    };
    for (const auto& way : ways) {
        const MenuResult r = run(way);
        EXPECT_FALSE(r.chosen);
        EXPECT_EQ(r.id, 999u);
    }
}

TEST_F(PopupMenuTest, Keyboard) {
    const struct {
        std::vector<KeySym> keys;
        bool chosen;
        std::uint32_t id;
    } cases[] = {
        {{XK_l}, true, 2},                                  // the mnemonic of "MIDI &learn"
        {{XK_R}, true, 1},                                  // either case
        {{XK_d, XK_Escape}, false, 999},                    // a disabled item's mnemonic does nothing
        {{XK_Down, XK_Down, XK_Return}, true, 2},           // from the top
        {{XK_Up, XK_Return}, true, 4},                      // from the bottom, past nothing disabled
        {{XK_Down, XK_Down, XK_Down, XK_Return}, true, 4},  // over the separator and the disabled item
        {{XK_Return, XK_Escape}, false, 999},               // nothing highlighted yet
    };
    for (const auto& c : cases) {
        const MenuResult r = run([&](Driver& x) {
            x.waitForWindow(true);
            for (KeySym k : c.keys) x.key(k);
        });
        EXPECT_EQ(r.chosen, c.chosen) << "first key " << XKeysymToString(c.keys[0]);
        EXPECT_EQ(r.id, c.id) << "first key " << XKeysymToString(c.keys[0]);
    }
}

TEST_F(PopupMenuTest, AlignmentPlacesTheMenuAndKeepsItOnTheScreen) {
    const int screenW = DisplayWidth(display, DefaultScreen(display));
    const int screenH = DisplayHeight(display, DefaultScreen(display));
    const int w = layout.width, h = layout.height;
    const struct {
        int x, y, align;
        int wantX, wantY;
    } cases[] = {
        {400, 300, -1, 400, 300},
        {400, 300, 0, 400 - w / 2, 300},
        {400, 300, 1, 400 - w, 300},
        {screenW - 5, 300, -1, screenW - w, 300},      // pushed back from the right edge
        {5, 300, 1, 0, 300},                           // and from the left
        {400, screenH - 5, -1, 400, screenH - 5 - h},  // no room below: above the point
    };
    for (const auto& c : cases) {
        XWindowAttributes g{};
        run(
            [&](Driver& x) {
                g = x.geometry(x.waitForWindow(true));
                x.key(XK_Escape);
            },
            c.x, c.y, c.align);
        EXPECT_EQ(g.x, c.wantX) << "align " << c.align << " at " << c.x << "," << c.y;
        EXPECT_EQ(g.y, c.wantY) << "align " << c.align << " at " << c.x << "," << c.y;
        EXPECT_EQ(g.width, w);
        EXPECT_EQ(g.height, h);
    }
}

// How many pixels of `rows` (window pixels) in rectangle (x0, y0, x1, y1) satisfy `pred`.
template <typename Pred>
int countIn(const std::vector<std::uint32_t>& px, int width, int x0, int y0, int x1, int y1, Pred pred) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += pred(px[std::size_t(y) * std::size_t(width) + std::size_t(x)]) ? 1 : 0;
    return n;
}

int grey(std::uint32_t p) {
    return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
}

TEST_F(PopupMenuTest, DrawsAHighlightedDarkMenuWithText) {
    std::vector<std::uint32_t> px;
    std::string offered;
    run([&](Driver& x) {
        const Window w = x.waitForWindow(true);
        offered = x.textProperty(w, "_QARN_MENU_ITEMS");
        int rx = 0, ry = 0;
        rowCentre(x, w, layout, 1, &rx, &ry);
        x.moveTo(rx, ry);
        for (int i = 0; i < 50; ++i) {  // until the hover repaint arrived
            px = x.pixels(w, layout.width, layout.height);
            const MenuRow& r = layout.rows[1];
            if (!px.empty() && px[std::size_t(r.top + 1) * std::size_t(layout.width) + 4] == kPopupHighlight)
                break;
            sleepMs(10);
        }
        x.key(XK_Escape);
    });
    EXPECT_EQ(offered, "&Reset|MIDI &learn|-|&Disabled (disabled)|Save && close");
    ASSERT_EQ(px.size(), std::size_t(layout.width) * std::size_t(layout.height));
    const int W = layout.width;
    EXPECT_EQ(px[0], std::uint32_t(kPopupBorder));
    EXPECT_EQ(px[px.size() - 1], std::uint32_t(kPopupBorder));
    auto rowBox = [&](int row, auto pred) {
        const MenuRow& r = layout.rows[std::size_t(row)];
        return countIn(px, W, 1, r.top, W - 1, r.top + r.height, pred);
    };
    const MenuRow& hovered = layout.rows[1];
    const int area = (W - 6) * hovered.height;
    EXPECT_GT(rowBox(1, [](std::uint32_t p) { return p == kPopupHighlight; }), area / 2) << "no highlight";
    EXPECT_GT(rowBox(1, [](std::uint32_t p) { return grey(p) > 0xC0; }), 20) << "no text on the highlight";
    EXPECT_EQ(rowBox(0, [](std::uint32_t p) { return p == kPopupHighlight; }), 0) << "two rows highlighted";
    EXPECT_GT(rowBox(0, [](std::uint32_t p) { return p == kPopupBackground; }), area / 2);
    EXPECT_GT(rowBox(0, [](std::uint32_t p) { return grey(p) > 0xA0; }), 20) << "no light text";
    // Disabled text stays dim; the separator is a line across.
    EXPECT_GT(rowBox(3, [](std::uint32_t p) { return grey(p) > 0x40; }), 10) << "disabled text missing";
    EXPECT_EQ(rowBox(3, [](std::uint32_t p) { return grey(p) > 0x80; }), 0) << "disabled text not dim";
    EXPECT_GT(rowBox(2, [](std::uint32_t p) { return p == kPopupSeparator; }), W / 2);
    // The mnemonic's underline: the lowest lit line under "&Reset" is a run
    // (the legs of R alone would leave gaps).
    const MenuRow& first = layout.rows[0];
    int longestRun = 0;
    for (int y = first.top + first.height - 1; y > first.top && longestRun == 0; --y) {
        int run = 0;
        for (int x = layout.textX - 2; x < layout.textX + 12; ++x) {
            run = grey(px[std::size_t(y) * std::size_t(W) + std::size_t(x)]) > 0xA0 ? run + 1 : 0;
            longestRun = std::max(longestRun, run);
        }
    }
    EXPECT_GE(longestRun, 5) << "no underline under R";
}

// Resting on the submenu's row opens it beside the row (on the left where
// the screen ends); another row closes it; a click in it chooses.
TEST_F(PopupMenuTest, SubmenuOpensBesideItsRowAndChoosesByMouse) {
    use(withSubmenu());
    const int screenW = DisplayWidth(display, DefaultScreen(display));
    const MenuLayout sub = layoutMenu(font, items[kSizeRow].submenu);
    for (int rightEdge : {300 + layout.width, screenW}) {
        SCOPED_TRACE(rightEdge);
        XWindowAttributes top{}, beside{};
        std::string offeredTop, offeredSub;
        bool closedByOtherRow = false;
        const MenuResult r = run(
            [&](Driver& x) {
                const Window w = x.waitForWindow(true);
                ASSERT_NE(w, 0u);
                offeredTop = x.textProperty(w, "_QARN_MENU_ITEMS");
                int rx = 0, ry = 0;
                rowCentre(x, w, layout, kSizeRow, &rx, &ry);
                x.moveTo(rx, ry);
                Window s = waitForSubmenu(x, w);
                ASSERT_NE(s, 0u);
                rowCentre(x, w, layout, 0, &rx, &ry);
                x.moveTo(rx, ry);
                sleepMs(100);
                closedByOtherRow = !x.viewable(s);
                rowCentre(x, w, layout, kSizeRow, &rx, &ry);
                x.moveTo(rx, ry);
                s = waitForSubmenu(x, w);
                ASSERT_NE(s, 0u);
                top = x.geometry(w);
                beside = x.geometry(s);
                offeredSub = x.textProperty(s, "_QARN_MENU_ITEMS");
                // Over to it along the row, then onto its second item.
                x.moveTo(rx + layout.width / 2 + (beside.x > top.x ? 10 : -layout.width - 10), ry);
                x.click(beside.x + sub.width / 2, beside.y + sub.rows[1].top + sub.rows[1].height / 2);
            },
            rightEdge, 200, 1);
        EXPECT_TRUE(r.chosen);
        EXPECT_EQ(r.id, 11u);
        EXPECT_TRUE(closedByOtherRow);
        EXPECT_EQ(offeredTop, "&Reset|MIDI &learn|-|&Disabled (disabled)|Save && close|-|Size{Auto|150 % (checked)|200 %}");
        EXPECT_EQ(offeredSub, "Auto|150 % (checked)|200 %");
        EXPECT_EQ(beside.width, sub.width);
        EXPECT_EQ(beside.height, sub.height);
        EXPECT_EQ(beside.y + sub.rows[0].top, top.y + layout.rows[kSizeRow].top);  // first item level with its row
        if (rightEdge < screenW)
            EXPECT_EQ(beside.x, top.x + top.width - 3);
        else
            EXPECT_EQ(beside.x, top.x - beside.width + 3);
    }
}

TEST_F(PopupMenuTest, SubmenuByKeyboard) {
    use(withSubmenu());
    const struct {
        std::vector<KeySym> keys;
        bool chosen;
        std::uint32_t id;
    } cases[] = {
        {{XK_Up, XK_Right, XK_Down, XK_Return}, true, 11},         // Right enters on its first item
        {{XK_Up, XK_Return, XK_Return}, true, 10},                 // so does Return
        {{XK_Up, XK_Right, XK_Left, XK_Escape}, false, 999},       // Left closes it, Escape the menu
        {{XK_Up, XK_Right, XK_Escape, XK_Up, XK_Return}, true, 4},  // Escape closes only the submenu
    };
    for (const auto& c : cases) {
        const MenuResult r = run([&](Driver& x) {
            x.waitForWindow(true);
            for (KeySym k : c.keys) x.key(k);
        });
        EXPECT_EQ(r.chosen, c.chosen) << c.keys.size() << " keys";
        EXPECT_EQ(r.id, c.id) << c.keys.size() << " keys";
    }
}

// At the editor's 200 % the menu is laid out and drawn at twice the size:
// rows, text, separators, the submenu's arrow and the check mark.
TEST_F(PopupMenuTest, DrawsAtTheEditorsScale) {
    SoftFont small;
    ASSERT_TRUE(loadPopupFont(small));
    const MenuLayout base = layoutMenu(small, withSubmenu());
    use(withSubmenu(), 200);
    EXPECT_NEAR(layout.width, 2 * base.width, base.width / 10);
    EXPECT_NEAR(layout.height, 2 * base.height, base.height / 10);
    const MenuLayout sub = layoutMenu(font, items[kSizeRow].submenu, 200);
    std::vector<std::uint32_t> px, subPx;
    XWindowAttributes g{};
    run([&](Driver& x) {
        const Window w = x.waitForWindow(true);
        g = x.geometry(w);
        int rx = 0, ry = 0;
        rowCentre(x, w, layout, kSizeRow, &rx, &ry);
        x.moveTo(rx, ry);
        const Window s = waitForSubmenu(x, w);
        ASSERT_NE(s, 0u);
        sleepMs(100);  // painted
        px = x.pixels(w, layout.width, layout.height);
        subPx = x.pixels(s, sub.width, sub.height);
        x.key(XK_Escape);
        x.key(XK_Escape);
    });
    EXPECT_EQ(g.width, layout.width);
    EXPECT_EQ(g.height, layout.height);
    ASSERT_EQ(px.size(), std::size_t(layout.width) * std::size_t(layout.height));
    ASSERT_EQ(subPx.size(), std::size_t(sub.width) * std::size_t(sub.height));
    const int W = layout.width;
    auto box = [](const std::vector<std::uint32_t>& p, int width, const MenuRow& r, int x0, int x1, auto pred) {
        return countIn(p, width, x0, r.top, x1, r.top + r.height, pred);
    };
    auto light = [](std::uint32_t p) { return grey(p) > 0xA0; };
    // Text in each item's row, on its scaled baseline: none in the row's top quarter.
    for (int row : {0, 1, 4, kSizeRow}) {
        const MenuRow& r = layout.rows[std::size_t(row)];
        EXPECT_GT(box(px, W, r, layout.textX, W - 2, light), 80) << "row " << row;
        EXPECT_EQ(countIn(px, W, 2, r.top, W - 2, r.top + r.height / 5, light), 0) << "row " << row;
    }
    // The separator two pixels thick, the border too.
    EXPECT_GE(box(px, W, layout.rows[2], 0, W, [](std::uint32_t p) { return p == kPopupSeparator; }), W);
    EXPECT_EQ(px[std::size_t(W) + 1], std::uint32_t(kPopupBorder));
    // The hovered Size row with its arrow in the right margin.
    const MenuRow& size = layout.rows[kSizeRow];
    EXPECT_GT(box(px, W, size, 2, W - 2, [](std::uint32_t p) { return p == kPopupHighlight; }), W * size.height / 2);
    EXPECT_GT(box(px, W, size, W - 32, W - 2, light), 20) << "no arrow";
    // The check mark in the left margin of the checked item only.
    EXPECT_GT(box(subPx, sub.width, sub.rows[1], 2, sub.textX - 2, light), 20) << "no check mark";
    EXPECT_EQ(box(subPx, sub.width, sub.rows[0], 2, sub.textX - 2, light), 0);
}

TEST_F(PopupMenuTest, LoopTicksForwardsOtherEventsAndDoesNotSpin) {
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XSync(display, False);
    int ticks = 0, others = 0;
    ModalHooks hooks;
    std::chrono::steady_clock::time_point firstTick, lastTick;
    hooks.tick = [&] {
        lastTick = std::chrono::steady_clock::now();
        if (ticks++ == 0)
            firstTick = lastTick;
    };
    hooks.otherEvent = [&](XEvent& ev) { others += ev.type == ClientMessage && ev.xany.window == other; };
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    const auto start = std::chrono::steady_clock::now();
    run(
        [&](Driver& x) {
            x.waitForWindow(true);
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = other;
            ev.xclient.message_type = XInternAtom(x.d, "QARN_TEST", False);
            ev.xclient.format = 32;
            XSendEvent(x.d, other, False, 0, &ev);
            XSync(x.d, False);
            sleepMs(400);
            x.key(XK_Escape);
        },
        300, 200, -1, hooks);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_THREAD, &after);
    const double cpuMs = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1e3 +
                         (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e3 +
                         (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1e3 +
                         (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e3;
    EXPECT_EQ(others, 1);
    // The timer goes on under the menu, never more often than every 10 ms; how
    // close it comes to that depends on the machine's load, so no lower rate.
    const double span = std::chrono::duration<double, std::milli>(lastTick - firstTick).count();
    EXPECT_GE(span, 300.0) << "the timer stood still";
    EXPECT_LE(ticks - 1, int(span / 10) + 1) << span << " ms";
    EXPECT_LT(cpuMs, ms * 0.25) << "the loop spins";
    XDestroyWindow(display, other);
}

TEST_F(PopupMenuTest, EndsWhenTheConnectionBreaks) {
    // A connection of its own: Xlib may not touch it again afterwards.
    Display* doomed = x11test::openDisplay();
    ASSERT_NE(doomed, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const MenuResult r = withDriver(
        [&](Driver& x) {
            x.waitForWindow(true);
            shutdown(ConnectionNumber(doomed), SHUT_RDWR);
        },
        [&] {
            MenuResult m;
            ModalHooks hooks;
            hooks.tick = x11test::markLoopRunning;
            m.chosen = runPopupMenu(doomed, 300, 200, -1, kItems, hooks, &m.id);
            return m;
        });
    EXPECT_FALSE(r.chosen);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

}  // namespace
