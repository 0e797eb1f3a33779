// A window system for unit tests: a NativeWindow that records what the
// wrapper asks of it, answers questions as told, hands out recording GL
// devices (or fails to), and recording popup menus.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "render/recording_context.h"
#include "toolkit/window.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace testing_toolkit {

struct MenuRecord {
    QarnNUT::Control* owner = nullptr;
    // "-" for separators, " (disabled)" and " (checked)" suffixes, a
    // submenu as its title and its items in braces: "Size{A|B (checked)}".
    std::vector<std::string> items;
    std::vector<std::uint32_t> ids;  // a submenu's items follow its title's 0
    int x = 0, y = 0, align = 99;
    bool shown = false;
};

// Shared by every fake window of a test.
struct FakeWindowSystem {
    int invalidations = 0;
    int captures = 0, releases = 0;
    bool capture = false;
    bool timerRunning = false;
    bool refuseTimer = false;
    int failDevices = 0;  // the next N device creations throw
    int blackFills = 0;
    std::vector<bool> answers;  // consumed in order; empty: OK
    std::vector<std::string> questions;
    std::vector<MenuRecord> menus;
    testing_render::RecordingDevice* device = nullptr;  // the last one made
    bool windowGone = false;
    int failWindows = 0;   // the next N windows are not created (the user is told, as the OS backends do)
    int throwWindows = 0;  // the next N window creations throw std::bad_alloc
    int idles = 0;
    int eventFd = 42;            // what the windows give a host's run loop
    int hostDrivenWindows = 0;   // made by fakeHostDrivenFactory
    // Each window opens a descriptor of its own for the host's run loop and
    // closes it when it goes, as an X connection (not on Windows).
    bool realDescriptors = false;
    bool hidden = false;  // the last window's setVisible
};

class FakeMenu final : public QarnNUT::Menu {
public:
    FakeMenu(FakeWindowSystem& sys, QarnNUT::Winwrapper& wrapper, QarnNUT::Control* owner)
        : sys_(sys), wrapper_(wrapper) {
        record_.owner = owner;
    }
    void addItem(const char* text, std::uint32_t id, bool enabled, bool checked) override {
        record_.items.push_back(std::string(text) + (enabled ? "" : " (disabled)") + (checked ? " (checked)" : ""));
        record_.ids.push_back(id);
    }
    void addSeparator() override {
        record_.items.push_back("-");
        record_.ids.push_back(0);
    }
    QarnNUT::Menu* addSubmenu(const char* text) override {
        record_.items.push_back(text);
        record_.ids.push_back(0);
        subs_.push_back({record_.items.size() - 1, std::make_unique<FakeMenu>(sys_, wrapper_, nullptr)});
        return subs_.back().second.get();
    }
    void popup(int x, int y, int align) override {
        record_.x = x, record_.y = y, record_.align = align, record_.shown = true;
        wrapper_.menuOpening(record_.owner);
        sys_.menus.push_back(flattened());
    }

private:
    MenuRecord flattened() const {
        MenuRecord r = record_;
        for (auto s = subs_.rbegin(); s != subs_.rend(); ++s) {
            const MenuRecord sub = s->second->flattened();
            std::string joined;
            for (const std::string& item : sub.items) joined += (joined.empty() ? "" : "|") + item;
            r.items[s->first] += "{" + joined + "}";
            r.ids.insert(r.ids.begin() + static_cast<std::ptrdiff_t>(s->first) + 1, sub.ids.begin(), sub.ids.end());
        }
        return r;
    }

    FakeWindowSystem& sys_;
    QarnNUT::Winwrapper& wrapper_;
    MenuRecord record_;
    std::vector<std::pair<std::size_t, std::unique_ptr<FakeMenu>>> subs_;
};

class FakeWindow final : public QarnNUT::NativeWindow {
public:
    FakeWindow(FakeWindowSystem& sys, QarnNUT::Winwrapper& wrapper, bool created = true)
        : sys_(sys), wrapper_(wrapper), alive_(created) {
#if !defined(_WIN32)
        if (sys_.realDescriptors && created)
            fd_ = ::open("/dev/null", O_RDONLY);
#endif
    }
    ~FakeWindow() override {
#if !defined(_WIN32)
        if (fd_ >= 0)
            ::close(fd_);
#endif
    }
    void* handle() override { return alive_ ? this : nullptr; }
    void invalidate() override { ++sys_.invalidations; }
    void setCapture() override { ++sys_.captures, sys_.capture = true; }
    void releaseCapture() override {
        ++sys_.releases;
        sys_.capture = false;
    }
    bool hasCapture() override { return sys_.capture; }
    void setFocus() override {}
    // As the OS: no timer for a window that does not exist.
    bool startTimer(std::uint32_t) override { return sys_.timerRunning = alive_ && !sys_.refuseTimer; }
    void stopTimer() override { sys_.timerRunning = false; }
    bool confirm(const char* caption, const char* text) override {
        sys_.questions.push_back(std::string(caption) + "|" + text);
        if (sys_.answers.empty())
            return true;
        const bool a = sys_.answers.front();
        sys_.answers.erase(sys_.answers.begin());
        return a;
    }
    QarnNUT::Menu* createMenu(QarnNUT::Control* owner) override { return new FakeMenu(sys_, wrapper_, owner); }
    Pallox::Device* createDevice() override {
        if (sys_.failDevices > 0) {
            --sys_.failDevices;
            throw Pallox::Exception();
        }
        sys_.device = new testing_render::RecordingDevice;
        return sys_.device;
    }
    void fillBlack() override { ++sys_.blackFills; }
    void idle() override { ++sys_.idles; }
    int eventDescriptor() override { return alive_ ? (fd_ >= 0 ? fd_ : sys_.eventFd) : -1; }
    void setVisible(bool visible) override {
        sys_.hidden = !visible;
    }
    void destroy() override {
        // What the OS does: WM_DESTROY, then WM_NCDESTROY, which deletes us.
        alive_ = false;
        sys_.windowGone = true;
        wrapper_.handleDestroy();
        wrapper_.handleNcDestroy();
    }

private:
    FakeWindowSystem& sys_;
    QarnNUT::Winwrapper& wrapper_;
    bool alive_ = true;
    int fd_ = -1;
};

// The window factory of PlugEditVST for tests: one system per test.
inline FakeWindowSystem*& currentSystem() {
    static FakeWindowSystem* sys = nullptr;
    return sys;
}

inline QarnNUT::Winwrapper* fakeWrapperFactory(QarnNUT::IFrameController* owner, std::int32_t w, std::int32_t h,
                                               void*) {
    FakeWindowSystem& sys = *currentSystem();
    if (sys.throwWindows > 0) {
        --sys.throwWindows;
        throw std::bad_alloc();
    }
    const bool created = sys.failWindows <= 0;
    if (!created) {
        --sys.failWindows;
        platform::messageBox("Error!", "Failed to create a control.", platform::kMbIconError);
    }
    auto* wrapper = new QarnNUT::Winwrapper(owner, w, h);
    wrapper->attach(new FakeWindow(sys, *wrapper, created));
    return wrapper;
}

inline QarnNUT::Winwrapper* fakeHostDrivenFactory(QarnNUT::IFrameController* owner, std::int32_t w, std::int32_t h,
                                                  void* parent) {
    ++currentSystem()->hostDrivenWindows;
    return fakeWrapperFactory(owner, w, h, parent);
}

}  // namespace testing_toolkit
