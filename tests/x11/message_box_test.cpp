// Our X11 message boxes with real input, without a window manager: buttons,
// keys, the window's properties and placement, and the services' handler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "toolkit/x11/popup_layout.h"
#include "toolkit/x11/x11_popup.h"
#include "x_driver.h"

using namespace QarnNUT::x11;
using x11test::Driver;
using x11test::sleepMs;
using x11test::withDriver;

namespace {

// The same two-line text is passed to runMessageBox, to layoutMessageBox and compared with
// _QARN_DIALOG_TEXT, so the layouts computed here match the box on screen.
const char* kText = "Trying to load a preset for \"Other\".\nDo you want to continue?";

// Each test opens its own display and loads the 100 % popup font, which layoutMessageBox uses to
// predict where the box puts its buttons.
class MessageBoxTest : public testing::Test {
protected:
    void SetUp() override {
        display = x11test::openDisplay();
        ASSERT_NE(display, nullptr) << "no X display";
        ASSERT_TRUE(loadPopupFont(font));
    }
    void TearDown() override {
        if (display) {
            // XSync makes the server process this test's requests before the connection closes.
            XSync(display, False);
            XCloseDisplay(display);
        }
    }
    // withDriver runs drive against the box while runMessageBox blocks, then returns the box's
    // answer id; the centring test passes a child window as owner.
    int run(std::uint32_t style, const std::function<void(Driver&)>& drive, Window owner = 0) {
        return withDriver(drive, [&] { return runMessageBox(display, owner, "Qarn", kText, style, {}); });
    }
    // Root coordinates of the centre of button `i`.
    void buttonCentre(Driver& x, Window w, std::uint32_t style, int i, int* rx, int* ry) {
        // With no window manager, the geometry's x and y are root coordinates; adding the button's
        // layout offset and half its size gives the centre. For example, a window at (400, 300)
        // with a button at x 200 width 80, y 100 height 24 gives (640, 412).
        const BoxLayout b = layoutMessageBox(font, kText, style);
        const XWindowAttributes g = x.geometry(w);
        *rx = g.x + b.buttons[std::size_t(i)].x + b.buttons[std::size_t(i)].width / 2;
        *ry = g.y + b.buttons[std::size_t(i)].y + b.buttons[std::size_t(i)].height / 2;
    }

    Display* display = nullptr;
    SoftFont font;
};

TEST_F(MessageBoxTest, ClickOnAButtonAnswersIt) {
    const struct {
        std::uint32_t style;
        int button, answer;
    } cases[] = {
        {platform::kMbOk, 0, platform::kIdOk},
        {platform::kMbOkCancel, 0, platform::kIdOk},
        {platform::kMbOkCancel, 1, platform::kIdCancel},
        {platform::kMbYesNo | platform::kMbIconQuestion, 0, platform::kIdYes},
        {platform::kMbYesNo, 1, platform::kIdNo},
    };
    // Buttons are indexed in layout order; the cases show that 0 is OK or Yes and 1 is Cancel or
    // No.
    for (const auto& c : cases) {
        const int answer = run(c.style, [&](Driver& x) {
            const Window w = x.waitForWindow(false);
            ASSERT_NE(w, 0u);
            int rx = 0, ry = 0;
            buttonCentre(x, w, c.style, c.button, &rx, &ry);
            x.click(rx, ry);
        });
        EXPECT_EQ(answer, c.answer) << "style " << c.style << " button " << c.button;
    }
}

// At the editor's 200 %: twice the size, its buttons where the layout puts them.
TEST_F(MessageBoxTest, AtTheEditorsScaleItsButtonsAreWhereTheLayoutSaysTheyAre) {
    SoftFont big;
    ASSERT_TRUE(loadPopupFont(big, 200));
    const BoxLayout base = layoutMessageBox(font, kText, platform::kMbOkCancel);
    const BoxLayout b = layoutMessageBox(big, kText, platform::kMbOkCancel, 200);
    // Text measured at 200 % need not be exactly twice as wide, so the box size gets 10 % slack,
    // while button height must double exactly.
    EXPECT_NEAR(b.width, 2 * base.width, base.width / 10);
    EXPECT_NEAR(b.height, 2 * base.height, base.height / 10);
    EXPECT_EQ(b.buttons[1].height, 2 * base.buttons[1].height);
    XWindowAttributes g{};
    const int answer = withDriver(
        [&](Driver& x) {
            const Window w = x.waitForWindow(false);
            ASSERT_NE(w, 0u);
            g = x.geometry(w);
            const BoxButton& cancel = b.buttons[1];
            // Inside the scaled button but outside where the 100 % one would lie.
            x.click(g.x + cancel.x + cancel.width - 4, g.y + cancel.y + cancel.height - 4);
        },
        [&] { return runMessageBox(display, 0, "Qarn", kText, platform::kMbOkCancel, {}, 200); });
    EXPECT_EQ(answer, platform::kIdCancel);
    // The box window itself takes the scaled layout's size.
    EXPECT_EQ(g.width, b.width);
    EXPECT_EQ(g.height, b.height);
}

// Return answers the first (default) button and Escape the safe one, so with only OK both keys
// give OK; y and n pick Yes and No.
TEST_F(MessageBoxTest, KeysAnswerTheDefaultOrTheSafeButton) {
    const struct {
        std::uint32_t style;
        KeySym key;
        int answer;
    } cases[] = {
        {platform::kMbOk, XK_Return, platform::kIdOk},       {platform::kMbOk, XK_Escape, platform::kIdOk},
        {platform::kMbOkCancel, XK_Return, platform::kIdOk}, {platform::kMbOkCancel, XK_Escape, platform::kIdCancel},
        {platform::kMbYesNo, XK_Return, platform::kIdYes},   {platform::kMbYesNo, XK_Escape, platform::kIdNo},
        {platform::kMbYesNo, XK_n, platform::kIdNo},         {platform::kMbYesNo, XK_y, platform::kIdYes},
    };
    for (const auto& c : cases) {
        const int answer = run(c.style, [&](Driver& x) {
            ASSERT_NE(x.waitForWindow(false), 0u);
            x.key(c.key);
        });
        EXPECT_EQ(answer, c.answer) << "style " << c.style << " key " << XKeysymToString(c.key);
    }
}

TEST_F(MessageBoxTest, PressedButtonLooksPushedAndAnswersOnlyWhenReleasedOnIt) {
    const std::uint32_t style = platform::kMbOkCancel;
    const BoxLayout b = layoutMessageBox(font, kText, style);
    const BoxButton& cancel = b.buttons[1];
    int pushed = 0, afterLeaving = 0;
    const int answer = run(style, [&](Driver& x) {
        const Window w = x.waitForWindow(false);
        int rx = 0, ry = 0;
        buttonCentre(x, w, style, 1, &rx, &ry);
        // Counts pixels exactly equal to colour inside Cancel, inset 2 pixels on each side to skip
        // its border; an empty capture gives 0. The capture is indexed row-major with b.width
        // columns.
        auto facePixels = [&](std::uint32_t colour) {
            const std::vector<std::uint32_t> px = x.pixels(w, b.width, b.height);
            int n = 0;
            for (int y = cancel.y + 2; y < cancel.y + cancel.height - 2 && !px.empty(); ++y)
                for (int xx = cancel.x + 2; xx < cancel.x + cancel.width - 2; ++xx)
                    n += px[std::size_t(y) * std::size_t(b.width) + std::size_t(xx)] == colour;
            return n;
        };
        x.moveTo(rx, ry);
        x.button(true);
        // Releasing off the button must answer nothing, so the later Return answers the default
        // OK; Cancel here would mean the press had answered.
        pushed = facePixels(kButtonPressed);
        x.moveTo(rx + 300, ry + 200);  // off the button and the box
        afterLeaving = facePixels(kButtonPressed);
        x.button(false);
        // The pause lets the box handle the release before the key arrives.
        sleepMs(50);
        x.key(XK_Return);  // still up: answers the default
    });
    // More than half of the inset face, (width - 4) * (height - 4), must show the pressed colour.
    EXPECT_GT(pushed, (cancel.width - 4) * (cancel.height - 4) / 2);
    EXPECT_EQ(afterLeaving, 0);
    EXPECT_EQ(answer, platform::kIdOk);
}

TEST_F(MessageBoxTest, IsATitledDialogCentredOverItsOwnersTopLevel) {
    // The owner is the child, but the box must be transient for its top-level and centred over it:
    // that centre is (100 + 300, 120 + 200) = (400, 320), within a pixel.
    const Window top = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 120, 600, 400, 0, 0, 0);
    const Window child = XCreateSimpleWindow(display, top, 10, 10, 50, 50, 0, 0, 0);
    XMapWindow(display, child);
    XMapWindow(display, top);
    XSync(display, False);
    std::string name, type, legacy, shownText, buttons;
    Window transient = 0;
    XWindowAttributes g{};
    const BoxLayout b = layoutMessageBox(font, kText, platform::kMbYesNo);
    const int answer = run(
        platform::kMbYesNo,
        [&](Driver& x) {
            const Window w = x.waitForWindow(false);
            ASSERT_NE(w, 0u);
            name = x.textProperty(w, "_NET_WM_NAME");
            shownText = x.textProperty(w, "_QARN_DIALOG_TEXT");
            buttons = x.textProperty(w, "_QARN_DIALOG_BUTTONS");
            legacy = x.textProperty(w, "WM_NAME");
            type = x.atomName(x.longProperty(w, "_NET_WM_WINDOW_TYPE"));
            XGetTransientForHint(x.d, w, &transient);
            g = x.geometry(w);
            // What a window manager sends when the user closes the window.
            XEvent ev{};
            // A ClientMessage of type WM_PROTOCOLS with format 32 and WM_DELETE_WINDOW in l[0] is
            // the ICCCM close request; an event mask of 0 sends it to the client that created the
            // window.
            ev.xclient.type = ClientMessage;
            ev.xclient.window = w;
            ev.xclient.message_type = XInternAtom(x.d, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = long(XInternAtom(x.d, "WM_DELETE_WINDOW", False));
            XSendEvent(x.d, w, False, 0, &ev);
            XSync(x.d, False);
        },
        child);
    EXPECT_EQ(answer, platform::kIdNo) << "closing must answer the safe button";
    EXPECT_EQ(name, "Qarn");
    EXPECT_EQ(legacy, "Qarn");
    EXPECT_EQ(type, "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_EQ(shownText, kText);
    EXPECT_EQ(buttons, "6,7") << "the answers, the default first";
    EXPECT_EQ(transient, top);
    EXPECT_EQ(g.width, b.width);
    EXPECT_EQ(g.height, b.height);
    EXPECT_NEAR(g.x + g.width / 2, 100 + 300, 1);
    EXPECT_NEAR(g.y + g.height / 2, 120 + 200, 1);
    XDestroyWindow(display, top);
}

TEST_F(MessageBoxTest, KeepsWrappedTextInsideAFixedSize) {
    // Sixty Ws and a 400-letter word have no spaces to break at, so both must be split to fit; the
    // blank line in between must survive as an empty line.
    const std::string longText = std::string(60, 'W') + " " + std::string(400, 'a') + "\n\nend";
    const BoxLayout b = layoutMessageBox(font, longText.c_str(), platform::kMbOk);
    EXPECT_LE(b.width, 420);
    for (const std::string& line : b.lines) EXPECT_LE(font.measure(line), float(b.width - 2 * b.textX)) << line;
    EXPECT_EQ(b.lines.back(), "end");
    EXPECT_EQ(b.lines[b.lines.size() - 2], "") << "an empty line between paragraphs";
    // The last baseline is firstBaseline + (lines - 1) * lineStep, and the buttons must start
    // below it and end inside the box.
    EXPECT_GT(b.buttons[0].y, b.firstBaseline + int(b.lines.size() - 1) * b.lineStep);
    EXPECT_LE(b.buttons[0].y + b.buttons[0].height, b.height);
}

// The services' message box with installDialogs: the handler shows the box,
// on a connection of its own when this thread has no editor.
class ServicesDialogTest : public testing::Test {
protected:
    // The preset answer is cleared so the handler shows a real box; TearDown removes the handler
    // installed here and restores DISPLAY and any saved preset.
    void SetUp() override {
        const char* preset = std::getenv("QARN_DIALOG_ANSWER");
        if (preset)
            savedPreset = preset;
        hadPreset = preset != nullptr;
        unsetenv("QARN_DIALOG_ANSWER");
        const char* d = std::getenv("DISPLAY");
        savedDisplay = d ? d : "";
        installDialogs();
    }
    void TearDown() override {
        platform::setMessageBoxHandler(nullptr);
        setenv("DISPLAY", savedDisplay.c_str(), 1);
        if (hadPreset)
            setenv("QARN_DIALOG_ANSWER", savedPreset.c_str(), 1);
    }
    std::string savedPreset, savedDisplay;
    bool hadPreset = false;
};

TEST_F(ServicesDialogTest, ShowsTheBoxAndReturnsTheUsersAnswer) {
    setenv("QARN_DIALOG_ANSWER", "no", 1);  // only for when there is no display
    testing::internal::CaptureStderr();
    const int answer = withDriver(
        [](Driver& x) {
            ASSERT_NE(x.waitForWindow(false), 0u);
            x.key(XK_Return);
        },
        [] { return platform::nativeServices().messageBox("Qarn Analyzer", "Load it?", platform::kMbYesNo); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, platform::kIdYes);
    // The user saw it: nothing goes to standard error.
    EXPECT_EQ(err.find("[dialog]"), std::string::npos) << err;
}

// The link gives the box an owner, a 150 % scale and hooks for the editor. The click at (55, 65)
// lands inside the editor at (50, 60), beside the box, and must not reach it; the XClearArea with
// exposures True generates an Expose that must still reach otherEvent, and the timer must keep
// ticking while the box is up.
TEST_F(ServicesDialogTest, ModalToTheEditorOfThisThread) {
    Display* display = x11test::openDisplay();
    ASSERT_NE(display, nullptr);
    const Window editor = XCreateSimpleWindow(display, DefaultRootWindow(display), 50, 60, 300, 200, 0, 0, 0);
    XMapWindow(display, editor);
    XSync(display, False);
    XSelectInput(display, editor, ButtonPressMask | ExposureMask);
    int ticks = 0, clicks = 0, exposes = 0;
    const std::int32_t percent = 150;  // the editor's size, which the box takes
    EditorLink link;
    link.display = display;
    link.window = editor;
    link.percent = &percent;
    link.hooks.tick = [&] { ++ticks; };
    link.hooks.otherEvent = [&](XEvent& ev) {
        clicks += ev.type == ButtonPress;
        exposes += ev.type == Expose;
    };
    setEditorOnThisThread(&link);
    Window transient = 0;
    XWindowAttributes g{};
    const int answer = withDriver(
        [&](Driver& x) {
            const Window w = x.waitForWindow(false);
            ASSERT_NE(w, 0u);
            g = x.geometry(w);
            XGetTransientForHint(x.d, w, &transient);
            x.click(55, 65);  // on the editor, beside the box
            XClearArea(x.d, editor, 0, 0, 0, 0, True);
            XSync(x.d, False);
            sleepMs(50);
            x.key(XK_Escape);
        },
        [] { return platform::nativeServices().messageBox("Qarn", "Sure?", platform::kMbOkCancel); });
    // The link and its hooks refer to this test's locals, so it is cleared before they go out of
    // scope.
    setEditorOnThisThread(nullptr);
    EXPECT_EQ(answer, platform::kIdCancel);
    EXPECT_EQ(transient, editor);
    EXPECT_GT(ticks, 0) << "the editor's timer stood still";
    EXPECT_GT(exposes, 0) << "the editor was not repainted";
    EXPECT_EQ(clicks, 0) << "the editor took a click past its modal box";
    SoftFont scaled;
    ASSERT_TRUE(loadPopupFont(scaled, percent));
    const BoxLayout b = layoutMessageBox(scaled, "Sure?", platform::kMbOkCancel, percent);
    EXPECT_EQ(g.width, b.width);
    EXPECT_EQ(g.height, b.height);
    XDestroyWindow(display, editor);
    XCloseDisplay(display);
}

// With DISPLAY unset and no preset answer, messageBox returns each style's safe answer: OK, Cancel
// or No.
TEST_F(ServicesDialogTest, WithoutADisplayTheSafeButtonAnswers) {
    unsetenv("DISPLAY");
    const struct {
        std::uint32_t style;
        int answer;
    } cases[] = {{platform::kMbOk, platform::kIdOk},
                 {platform::kMbOkCancel, platform::kIdCancel},
                 {platform::kMbYesNo | platform::kMbIconQuestion, platform::kIdNo}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::nativeServices().messageBox("Qarn", "?", c.style), c.answer) << "style " << c.style;
}

}  // namespace
