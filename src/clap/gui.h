// The CLAP plug-in's editor: the gui extension over the same PlugEditVST
// that VST 2.4 hosts open, embedded in the host's window ("win32" or
// "x11"; floating windows are refused). setParent opens it; hide hides the
// window and rests its timers, keeping everything built (window, GL
// context, frame, tables, the pictures' history), and show brings it back;
// destroy closes it for good.
//
// On Linux the host's timer support (every 10 ms) and posix-fd support
// (the window's X connection) call the editor's idle on the host's main
// thread, so no thread of ours runs; a host without them gets the VST 2.4
// .so's window, which draws on a thread of its own. On Windows a thread
// timer of ours stands for the idle call. The descriptor callback only
// reads the window's events and paints: the reopening at a new size, which
// replaces the connection, waits for the timer, which unregisters the old
// descriptor before it closes and registers the new one once it is open.
//
// The user picks the size in the editor's menu (canResize answers no): the
// editor asks the host through requestResize and reopens at the new size at
// the next idle call; setSize from the host takes any of our sizes. When
// the editor opens at another size than getSize answered before (Windows:
// the parent's screen has another DPI than the system's; or setScale came
// after getSize), it asks the host for that size.
//
// Threading: every call on the host's main thread.
#pragma once

#include "clap/abi/gui.h"
#include "toolkit/hosted_editor.h"

namespace QarnNUT {
class PlugEditVST;
}

namespace clap {

class Gui {
public:
    // `host` must be valid until the plug-in is destroyed.
    explicit Gui(const Host* host) : host_(host) {}
    ~Gui() { destroy(); }
    Gui(const Gui&) = delete;
    Gui& operator=(const Gui&) = delete;

    // The host's extensions; from the plug-in's init.
    void init();
    // The editor the gui shows; null: no gui.
    void setEditor(QarnNUT::PlugEditVST* editor) { editor_ = editor; }
    bool available() const { return editor_ != nullptr; }

    static bool isApiSupported(const char* api, bool isFloating);
    bool create(const char* api, bool isFloating);
    void destroy();
    bool setScale(double scale);
    bool getSize(std::uint32_t* width, std::uint32_t* height);
    bool adjustSize(std::uint32_t* width, std::uint32_t* height) const;
    bool setSize(std::uint32_t width, std::uint32_t height);
    bool setParent(const Window* window);
    bool show();
    bool hide();
    void onTimer(Id timerId);
    void onFd(int fd);

    // The editor asks for a window of `width` x `height` (its menu's size
    // choice): true when the host made room for it.
    bool resizeFromEditor(std::int32_t width, std::int32_t height);

#if defined(_WIN32)
    static constexpr const char* kOurApi = kWindowApiWin32;
#else
    static constexpr const char* kOurApi = kWindowApiX11;
#endif

private:
    bool openEditor();
    void closeEditor();
    // The host's timer; false when it has none or refuses.
    bool startTimer();
    // The host's timer and descriptor callbacks end: none may reach a
    // window that closes or hides.
    void stopHostCallbacks();
    // The host watches the descriptor of the window in use (a reopened
    // window has a connection of its own). Never from inside onFd.
    void followEventDescriptor();

    const Host* host_;
    const HostGui* hostGui_ = nullptr;
    const HostTimerSupport* hostTimers_ = nullptr;
    const HostPosixFdSupport* hostFds_ = nullptr;
    QarnNUT::PlugEditVST* editor_ = nullptr;
    QarnNUT::HostedEditor hosted_;
    bool created_ = false;
    void* parent_ = nullptr;  // the host's window, from setParent
    bool timerOn_ = false;
    bool hostDriven_ = false;  // the open window is one the host's timer drives
    Id timerId_ = kInvalidId;
    int fd_ = -1;  // registered with the host
    // What getSize answered before the editor opened; 0: nothing.
    std::uint32_t answeredWidth_ = 0, answeredHeight_ = 0;
};

}  // namespace clap
