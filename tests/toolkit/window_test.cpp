// The window wrapper's portable half with a fake window system: capture,
// menu state, commands, the lazy device with its black fallback, the timer.
#include "toolkit/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_window.h"
#include "platform/fake/fake_services.h"

using testing_toolkit::FakeWindowSystem;
using E = QarnNUT::Winwrapper::MouseEvent;

namespace {

// A control that records the events it receives, in its own coordinates, in a per-instance log
// rather than in shared state.
struct Recorder : QarnNUT::Control {
    using Control::Control;
    bool mouseDown(std::int32_t x_, std::int32_t y_, int button, int) override {
        log.push_back("down " + std::to_string(x_) + "," + std::to_string(y_) + " b" + std::to_string(button));
        return true;
    }
    bool mouseWheel(std::int32_t x_, std::int32_t y_, float delta, int) override {
        log.push_back("wheel " + std::to_string(x_) + "," + std::to_string(y_) + " " + std::to_string(delta));
        return true;
    }
    void mouseLeave() override { log.push_back("leave"); }
    void captureLost() override { log.push_back("captureLost"); }
    void menuCommand(std::int32_t id) override { log.push_back("command " + std::to_string(id)); }
    std::vector<std::string> log;
};

// Plays both controller roles for the wrapper; allow decides whether a close request goes through,
// and the counters record destruction and timer ticks.
struct Owner : QarnNUT::IFrameController, QarnNUT::ITimerController {
    bool allowClose() override { return allow; }
    void windowDestroyed() override { ++destroyed; }
    void onTimer() override { ++ticks; }
    bool allow = true;
    int destroyed = 0, ticks = 0;
};

class Winwrapper : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake window system is installed before the wrapper is made and cleared only after
        // TearDown has destroyed it.
        testing_toolkit::currentSystem() = &sys;
        wrapper = testing_toolkit::fakeWrapperFactory(&owner, 200, 100, nullptr);
        // Window layout: panel at (50,20), so a sits at window (60,30) and b at window (90,30).
        panel = new QarnNUT::Container(wrapper, 50, 20, 100, 60);
        a = new Recorder(panel, 10, 10, 20, 20);
        b = new Recorder(panel, 40, 10, 20, 20);
    }
    void TearDown() override {
        // A test that lets the window close deletes the wrapper itself and sets this to null, so
        // it is not destroyed a second time here.
        if (wrapper)
            wrapper->destroyWindow();
        testing_toolkit::currentSystem() = nullptr;
    }
    platform::FakeServices fake;
    platform::ScopedFakeServices scoped{fake};
    FakeWindowSystem sys;
    Owner owner;
    QarnNUT::Winwrapper* wrapper = nullptr;
    QarnNUT::Container* panel = nullptr;
    Recorder *a = nullptr, *b = nullptr;
};

TEST_F(Winwrapper, CapturedControlGetsEveryEventInItsOwnCoordinates) {
    wrapper->setCapture(a);
    EXPECT_TRUE(wrapper->hasCapture(a));
    // Coordinates are converted relative to a at (60,30): (0,0) becomes (-60,-30), (500,300)
    // becomes (440,270) and the wheel at (61,31) becomes (1,1).
    wrapper->handleMouse(E::Down, 0, 0, 1, 0);      // outside the control and the panel
    wrapper->handleMouse(E::Down, 500, 300, 2, 0);  // outside the window
    wrapper->handleWheel(61, 31, 1.0f, 0);
    EXPECT_EQ(a->log, (std::vector<std::string>{"down -60,-30 b1", "down 440,270 b2", "wheel 1,1 1.000000"}));
    EXPECT_TRUE(b->log.empty());

    // Moving capture to b tells a once, and clearing it then tells b.
    wrapper->setCapture(b);  // the old holder loses it exactly once
    wrapper->setCapture(nullptr);
    EXPECT_EQ(b->log.back(), "captureLost");
    EXPECT_EQ(std::count(a->log.begin(), a->log.end(), "captureLost"), 1);
    // After capture is cleared, the fake window no longer holds the system capture.
    EXPECT_FALSE(sys.capture);

    // Without capture, ordinary routing.
    wrapper->handleMouse(E::Down, 95, 35, 1, 0);
    // (95,35) lies inside b at (90,30), which gives local (5,5).
    EXPECT_EQ(b->log.back(), "down 5,5 b1");
}

TEST_F(Winwrapper, MenuStateAndCommands) {
    QarnNUT::Menu* menu = wrapper->createMenu(a);
    ASSERT_NE(menu, nullptr);
    menu->addItem("x", 5, true);
    menu->popup(0, 0, QarnNUT::Menu::kAlignLeft);
    // Deleting the menu object does not end the open state recorded for a.
    delete menu;
    EXPECT_TRUE(wrapper->isMenuOpenFor(a));
    EXPECT_FALSE(wrapper->isMenuOpenFor(b));
    // Closed without a choice: no command, the owner is kept.
    wrapper->handleCaptureChanged();
    EXPECT_FALSE(wrapper->isMenuOpenFor(a));
    EXPECT_EQ(wrapper->menuOwner, a);
    EXPECT_EQ(a->log.size(), 0u);
    // The command is delivered to the kept owner.
    wrapper->handleCommand(5);
    EXPECT_EQ(a->log, (std::vector<std::string>{"command 5"}));
    wrapper->handleCommand(6);  // nobody waits for it any more
    EXPECT_EQ(a->log.size(), 1u);
}

TEST_F(Winwrapper, FailedDeviceFillsBlackAndTheNextPaintTriesAgain) {
    // One device creation fails: the first paint falls back to a black fill, and the next paint
    // creates a device without filling.
    sys.failDevices = 1;
    wrapper->handlePaint();
    EXPECT_EQ(sys.blackFills, 1);
    EXPECT_EQ(wrapper->device, nullptr);
    wrapper->handlePaint();
    EXPECT_EQ(sys.blackFills, 1);
    EXPECT_NE(wrapper->device, nullptr);
    // Releasing resources drops the device, so a later paint would have to create it again.
    wrapper->releaseResources();
    EXPECT_EQ(wrapper->device, nullptr);
}

TEST_F(Winwrapper, TimerCloseAndDestruction) {
    wrapper->setTimer(&owner);
    wrapper->handleTimer();
    EXPECT_EQ(owner.ticks, 1);
    // A null target stops ticks from being delivered.
    wrapper->setTimer(nullptr);
    wrapper->handleTimer();
    EXPECT_EQ(owner.ticks, 1);

    // A refused timer is reported through the fake services' dialog and leaves no target set.
    sys.refuseTimer = true;
    wrapper->setTimer(&owner);
    ASSERT_EQ(fake.dialogs.size(), 1u);
    EXPECT_EQ(fake.dialogs[0].caption, "Error!");
    EXPECT_EQ(fake.dialogs[0].text, "Failed to create timer.");
    EXPECT_EQ(wrapper->timerTarget.load(), nullptr);

    owner.allow = false;
    // With allowClose false, the window stays and destroyed is not counted.
    wrapper->handleClose();
    EXPECT_EQ(owner.destroyed, 0);
    owner.allow = true;
    wrapper->handleClose();  // deletes the wrapper and its controls
    EXPECT_EQ(owner.destroyed, 1);
    // The wrapper is already gone, so TearDown must not destroy it again.
    wrapper = nullptr;
}

}  // namespace
