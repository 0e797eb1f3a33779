// QarnNUT::PlugEditVST, the plug-in's VST 2.4 editor object. It lives as long
// as the plug-in; windows come and go with effEditOpen / effEditClose. The
// audio thread hands it display records (publishDisplayData) and the core
// reports parameter changes to it (parameterChanged).
//
// One lock, `lock_`, is shared with the audio thread: the audio side tries it
// once and never waits; the GUI side spins on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/edit_description.h"
#include "core/plug.h"
#include "toolkit/app_hooks.h"
#include "toolkit/thread_pool.h"
#include "toolkit/window.h"

namespace QarnNUT {

class PlugFrame;

// The plug-in's builder of controls inside a fresh frame.
class IEditBuilder {
public:
    // GUI thread, while the editor opens. False: the editor cannot be shown
    // (the builder has told the user why) and is closed again.
    virtual bool buildEditor(PlugFrame* frame) = 0;

protected:
    ~IEditBuilder() = default;
};

class PlugEditVST final : public Ombrik::AEffEditor, public IFrameController, public Ombrik::IParamNotify {
public:
    // Host thread that builds the plug-in. Becomes the plug-in's editor (the
    // core owns and deletes it) and raises the has-editor flag. `builder`
    // may be null; `description` must outlive the editor.
    PlugEditVST(Ombrik::Plug* plug, IEditBuilder* builder, const EditDescription* description);
    // Closes the window if open.
    ~PlugEditVST() override;

    // AEffEditor, host GUI thread.
    void* getEffect() override { return plug_->getAeffect(); }
    // The open window's size; while closed, the size the next open takes.
    bool getRect(vst::ERect** rect) override;
    bool open(void* parentWindow) override;
    void close() override;
    bool isOpen() override { return frame_ != nullptr; }
    // Drives the window where the system needs it (X11), and reopens the
    // editor at the size the host has just made room for.
    void idle() override;
    // The next idle call reopens the open editor at the size the host made
    // room for: a new window (on X11 a new connection).
    bool reopenDue() const { return frame_ && pendingScale_; }

    // IFrameController, GUI thread.
    bool allowClose() override { return true; }
    void windowDestroyed() override;
    // Auto follows the window to its new screen, as a size change does;
    // while closed, the next getRect asks again.
    void dpiChanged() override;

    // GUI thread, from the plug-in menu: stores `choice` in the settings
    // file and asks the host (audioMasterSizeWindow) to resize the open
    // editor to it. A host that agrees gets the editor reopened at the new
    // size at the next idle call (never from inside the menu's handler);
    // with one that refuses it keeps its size until it opens next, which a
    // message box says once.
    void chooseSize(Ombrik::ScaleChoice choice);
    // Auto's step now, for the window the editor is in.
    std::int32_t autoPercent() const;
    // GUI thread. The step that opens at `width` x `height` pixels; 0 when
    // no step does.
    std::int32_t scaleOfSize(std::int32_t width, std::int32_t height) const;
    // GUI thread: a host that sizes the window itself (VST 3 onSize) made
    // room for `width` x `height`. A step's size is taken (the open editor
    // reopens at it at the next idle call, the stored choice unchanged);
    // false for any other size.
    bool hostSized(std::int32_t width, std::int32_t height);
    // A host that answers a size request by sizing the window and then
    // calling hostSized (VST 3 resizeView, then onSize): until it does,
    // getRect answers the open size, and nothing reopens without it. False:
    // VST 2.4, where getRect answers the asked size while the host decides
    // and a yes means the room is made.
    bool sizedByHost = false;
    static constexpr const char* kSizeRefusedText =
        "The host cannot resize the editor's window. The new size applies the next time the editor opens.";

    // IParamNotify.
    // GUI thread (the tick): one try at the lock; false when busy.
    bool parameterChanged(int index, float value) override;
    // Audio thread: no allocation, no wait. One try at the lock; copies the
    // record only when the GUI took the previous one. False: dropped.
    bool publishDisplayData(const void* record) override;
    // Any thread.
    bool isEditorOpen() override;

    // GUI thread: copies a record the GUI has not taken yet into `dst`
    // (dataSize bytes); true exactly when it copied.
    bool takeDisplayData(void* dst);

    Ombrik::Plug* plug() const { return plug_; }
    const EditDescription& description() const { return *description_; }
    PlugFrame* frame() const { return frame_; }
    // GUI thread: the open window, null while closed.
    Winwrapper* window() const { return wrapper_; }
    // The editor's cached parameter value; 0 beyond the parameter count.
    // GUI thread, or the worker while the GUI waits for it.
    float value(std::int32_t index) const;
    void setValue(std::int32_t index, float value);

    // The window system; tests put a fake here.
    WindowFactory windowFactory = createNativeWrapper;
    // The window a host drives from its run loop (VST 3 on Linux).
    WindowFactory hostDrivenWindowFactory = createHostDrivenWrapper;
    // GUI thread. The window's size in percent (the last window's while
    // closed), and its width and height: the description's 100 % size at
    // that scale.
    std::int32_t scalePercent() const { return scale_; }
    std::int32_t width() const { return Ombrik::scaledLength(description_->editorWidth, scale_); }
    std::int32_t height() const { return Ombrik::scaledLength(description_->editorHeight, scale_); }
    // The size an editor opening in `parentWindow` (null: not known yet)
    // takes: the user's choice from the settings file, Auto being the
    // step `autoScale` finds for the window, at most `largestScale`.
    // Reads the settings file.
    std::int32_t chooseScale(void* parentWindow) const;
    // `scale` brought down to the largest step that opens.
    std::int32_t openable(std::int32_t scale) const;
    // Auto's step for a parent window, from the screen's DPI; tests put
    // their own.
    std::int32_t (*autoScale)(void* parentWindow) = nativeAutoScale;
    // A step the host told us (VST 3 content scale) that Auto takes
    // instead of asking the window system; 0: none.
    std::int32_t hostScale = 0;
    // The largest step that opens; larger choices open at this one. Every
    // step is drawn natively; tests lower it to check the limit.
    std::int32_t largestScale = 300;
    // A program's own submenu and status line (the live program); null in
    // a host. Not owned; set while no editor is open.
    IAppHooks* appHooks = nullptr;
    // Where frames take their worker pool: the process's; tests put their own.
    VisualsPoolHolder* poolHolder = &visualsPoolHolder();

    // The exchange lock. tryLock: any thread, never waits. spinLock: GUI
    // thread only, keeps the message queue seen while it waits.
    bool tryLock() { return lock_.exchange(1, std::memory_order_acquire) == 0; }
    void spinLock();
    void unlock() { lock_.store(0, std::memory_order_release); }

private:
    bool openAt(void* parentWindow, std::int32_t scale);
    // The box of a quietly refused state load, once the window is open.
    void showLoadProblem();
    // Asks the host for room for the open editor at `scale`; with
    // `tellRefusal`, a refusal is told once.
    void resizeTo(std::int32_t scale, bool tellRefusal);
    // Releases the window's resources and destroys it without telling us.
    void discard(Winwrapper* wrapper);
    // Makes the next tick report every parameter (a new frame has seen none).
    void forgetReportedValues();

    Ombrik::Plug* plug_;
    IEditBuilder* builder_;
    const EditDescription* description_;
    PlugFrame* frame_ = nullptr;
    Winwrapper* wrapper_ = nullptr;
    std::atomic<std::uint32_t> lock_{0};
    std::uint8_t consumed_ = 0;  // under lock_
    vst::ERect rect_{};
    std::int32_t scale_ = 100;
    // What getRect answers while closed: asked once (Auto may ask the window
    // system), again after each close. 0: not asked yet.
    std::int32_t nextScale_ = 0;
    // The size the host made room for, while the open editor waits for the
    // next idle call to take it; what getRect answers meanwhile. 0: none.
    std::int32_t pendingScale_ = 0;
    std::uint8_t refusalTold_ = 0;
    void* parent_ = nullptr;  // the host's window of the open editor
    WindowFactory openedWith_ = nullptr;  // and the factory that made it
    std::unique_ptr<std::uint8_t[]> handoff_;
    std::uint32_t dataSize_ = 0;
    std::unique_ptr<float[]> values_;
    std::uint32_t valueCount_ = 0;
};

}  // namespace QarnNUT
