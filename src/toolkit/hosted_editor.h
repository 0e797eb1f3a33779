// QarnNUT::HostedEditor: the editor inside a host that has no idle call
// (VST 3, CLAP). It opens the plug-in's PlugEditVST in the host's window
// and calls the editor's idle from whatever drives the window: the host's
// own 10 ms timer (a run loop or timer support, Linux), else a thread
// timer of ours (Windows). On Linux without a host timer the window is
// the VST 2.4 .so's, drawing on a thread of its own; nothing then reads
// input or takes a new size, since only idle calls do.
//
// Threading: every call on the host's UI thread, the timer's too.
#pragma once

#include <cstdint>

namespace QarnNUT {

class PlugEditVST;

class HostedEditor {
public:
    HostedEditor() = default;
    ~HostedEditor() { close(); }
    HostedEditor(const HostedEditor&) = delete;
    HostedEditor& operator=(const HostedEditor&) = delete;

    // Opens `editor` in `parent`. `hostTimer`: the host calls drive()
    // every kTimerMilliseconds, so the window is one without a drawing
    // thread. False when the editor did not open.
    bool open(PlugEditVST* editor, void* parent, bool hostTimer);
    // Our timer first, then the editor closes as on effEditClose: nothing
    // of ours touches the window afterwards.
    void close();
    bool isOpen() const { return editor_ != nullptr; }

    // The editor's idle call. A host that runs its loop again from inside
    // one of our calls gets nothing until the next. Nothing while hidden.
    void drive();
    // The window's events and paint only, never the editor's reopening at
    // a new size (which replaces the window and its X connection): for a
    // host's descriptor callback, where the descriptor must stay as the
    // host has it registered.
    void driveWindow();
    // The next drive() reopens the editor in a new window.
    bool reopenDue() const;
    // Called at the start of every drive() that reaches the editor, with
    // `driveHookContext`: the VST 3 view tells its host there what waited
    // for the UI thread. Null: nothing.
    void (*driveHook)(void* context) = nullptr;
    void* driveHookContext = nullptr;
    // Something calls drive(): only then can the editor reopen at a size.
    bool driven() const { return editor_ && (hostTimer_ || ownTimer_); }
    // A host's hide and show (CLAP): the window is hidden and its timers
    // rest, and everything built stays (window, GL context, frame, the
    // pictures' history) until close; show brings it back as it was.
    void hide();
    void show();
    bool hidden() const { return hidden_; }
    // The open window's X connection, which the host watches as well;
    // -1: none. It changes when the editor reopens at a new size.
    int eventDescriptor() const;

    static constexpr std::uint32_t kTimerMilliseconds = 10;

    // The largest of `editor`'s sizes inside `width` x `height`, the
    // smallest where none fits. Any values: a host's may be anything.
    static void fitSize(const PlugEditVST& editor, std::int64_t width, std::int64_t height, std::int32_t* fitWidth,
                        std::int32_t* fitHeight);
    // A host's content scale (1.0 = 96 DPI) becomes Auto's step; the
    // editor on Auto takes it as a window moved to another screen does.
    // False for a scale that is not finite and positive.
    static bool setHostScale(PlugEditVST& editor, double scale);

private:
    void startOwnTimer();

    PlugEditVST* editor_ = nullptr;
    bool hostTimer_ = false;
    bool ownTimer_ = false;  // our thread timer drives the editor while shown
    std::uintptr_t threadTimer_ = 0;
    bool driving_ = false;
    bool hidden_ = false;
};

}  // namespace QarnNUT
