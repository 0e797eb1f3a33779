// The VST 3 editor view: IPlugView (and IPlugViewContentScaleSupport) over
// the plug-in's own editor, the same PlugEditVST that VST 2.4 hosts open.
// attached() opens it as a child of the host's window, removed() closes it
// as effEditClose does (nothing of ours touches the window afterwards).
//
// On Linux the host's IRunLoop, asked of the IPlugFrame, drives the window:
// a 10 ms timer and a handler on the window's X connection call the editor's
// idle, so every X and GL call happens on the host's UI thread and no thread
// of ours runs. A reopened window has a connection of its own: the old one
// leaves the run loop while still open, the new one joins once open, and
// both happen on the timer, never inside the host's descriptor callback. Without a run loop the window is the VST 2.4 .so's (a
// drawing thread of its own); input is then read only when something calls
// the editor's idle, which a VST 3 host has no call for. On Windows the
// window's own timer runs as in the VST 2.4 DLL.
//
// The user picks the size in the editor's menu (canResize answers no): the
// editor asks the host through IPlugFrame::resizeView; getSize answers the
// current size until the host calls onSize (inside resizeView or later),
// and the editor reopens at the new size at the next idle call after it,
// which on Windows a thread timer stands for (no VST 3 call does).
// checkSizeConstraint snaps to our sizes; onSize from the host takes any of
// them. The size an editor opens at can differ from the one getSize
// answered before attached (Windows: the parent's monitor, or a content
// scale set since): the view then asks the host for its size.
//
// Threading: every slot on the host's UI thread, the run loop's callbacks
// included. Holds a reference on its component for its whole life.
#pragma once

#include "toolkit/hosted_editor.h"
#include "vst3/abi/gui.h"

#include <atomic>
#include <cstdint>

namespace QarnNUT {
class PlugEditVST;
}

namespace vst3 {

class Component;

class View {
public:
    explicit View(Component& owner);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The view as the host sees it; the reference count starts at 1.
    IPlugView* plugView() { return reinterpret_cast<IPlugView*>(&view_); }
    tresult queryInterface(const char* iid, void** obj);
    uint32 addRef();
    uint32 release();

    // The component's core is going (terminate): close the editor and let go
    // of the run loop first. UI thread.
    void ownerTerminating();

    // The editor asks for a window of `width` x `height` (its menu's size
    // choice): true when the host made room for it. UI thread.
    bool resizeFromEditor(int32 width, int32 height);

    // The period of the run-loop timer, the editor's tick.
    static constexpr TimerInterval kTimerMilliseconds = QarnNUT::HostedEditor::kTimerMilliseconds;

private:
    template <class Vtbl>
    struct Face {
        const Vtbl* vtbl;
        View* owner;
    };
    template <class Vtbl>
    static View& self(void* face) {
        return *static_cast<Face<Vtbl>*>(face)->owner;
    }

    QarnNUT::PlugEditVST* editor() const;
    tresult attached(void* parent, FIDString type);
    tresult removed();
    tresult getSize(ViewRect* size);
    tresult onSize(const ViewRect* size);
    tresult checkSizeConstraint(ViewRect* rect) const;
    tresult setFrame(IPlugFrame* frame);
    tresult setContentScaleFactor(float factor);
    // The run loop's timer: the editor's idle call, which may reopen it.
    void onTimer();
    // The run loop's descriptor handler: the window's events only.
    void onEvents();
    // The run loop watches the open window's connection.
    void followEventDescriptor();
    void dropEventHandler();
    void leaveRunLoop();
    // Asks the host for the open editor's size when it differs from the
    // one getSize last answered.
    void tellOpenSize();

    template <class Vtbl>
    static constexpr FUnknownVtbl unknownSlots();
    static const IPlugViewVtbl kViewVtbl;
    static const IPlugViewContentScaleSupportVtbl kScaleVtbl;
    static const ITimerHandlerVtbl kTimerVtbl;
    static const IEventHandlerVtbl kEventVtbl;

    Face<IPlugViewVtbl> view_{&kViewVtbl, this};
    Face<IPlugViewContentScaleSupportVtbl> scale_{&kScaleVtbl, this};
    Face<ITimerHandlerVtbl> timer_{&kTimerVtbl, this};
    Face<IEventHandlerVtbl> events_{&kEventVtbl, this};

    std::atomic<uint32> refs_{1};
    Component* owner_;
    IPlugFrame* frame_ = nullptr;  // referenced while set
    IRunLoop* runLoop_ = nullptr;  // referenced while our handlers are registered
    bool attached_ = false;
    bool timerOn_ = false;
    bool handlerOn_ = false;
    int handlerFd_ = -1;
    ViewRect answered_{};      // what getSize last answered
    bool haveAnswered_ = false;
    bool checkOpenSize_ = false;  // tellOpenSize at the first timer tick
    QarnNUT::HostedEditor hosted_;  // the open editor and what drives it
};

}  // namespace vst3
