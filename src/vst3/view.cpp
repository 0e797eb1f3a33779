// The host boundary of the editor view: each slot validates what the host
// hands it (null pointers, unknown platform types, a second attach) and
// answers safely.
#include "vst3/view.h"

#include "toolkit/plug_edit.h"
#include "toolkit/hosted_editor.h"
#include "vst3/component.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vst3 {

namespace {

#if defined(_WIN32)
constexpr const char* kOurPlatformType = kPlatformTypeHwnd;
#else
constexpr const char* kOurPlatformType = kPlatformTypeX11EmbedWindowId;
#endif

bool isOurPlatformType(FIDString type) { return type && std::strcmp(type, kOurPlatformType) == 0; }

}  // namespace

View::View(Component& owner) : owner_(&owner) { owner.addRef(); }

View::~View() {
    if (attached_) removed();  // a host that released without removing
    if (frame_) frame_->vtbl->unknown.release(frame_);
    owner_->release();
}

tresult View::queryInterface(const char* iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (iidEquals(iid, kFUnknownIid) || iidEquals(iid, kIPlugViewIid))
        *obj = &view_;
    else if (iidEquals(iid, kIPlugViewContentScaleSupportIid))
        *obj = &scale_;
    else if (iidEquals(iid, kITimerHandlerIid))
        *obj = &timer_;
    else if (iidEquals(iid, kIEventHandlerIid))
        *obj = &events_;
    if (!*obj) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 View::addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 View::release() {
    const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

QarnNUT::PlugEditVST* View::editor() const {
    Ombrik::Plug* plug = owner_->plug();
    return plug ? dynamic_cast<QarnNUT::PlugEditVST*>(plug->getEditor()) : nullptr;
}

tresult View::attached(void* parent, FIDString type) {
    if (!parent) return kInvalidArgument;
    if (!isOurPlatformType(type)) return kResultFalse;
    QarnNUT::PlugEditVST* e = editor();
    // One window per editor: another view (or a VST 2.4 path) has it open.
    if (attached_ || !e || e->isOpen() || owner_->attachedView()) return kResultFalse;

#if !defined(_WIN32)
    if (frame_) {
        void* loop = nullptr;
        if (frame_->vtbl->unknown.queryInterface(frame_, kIRunLoopIid.bytes, &loop) == kResultOk && loop)
            runLoop_ = static_cast<IRunLoop*>(loop);
    }
    if (runLoop_) {
        timerOn_ = runLoop_->vtbl->registerTimer(runLoop_, reinterpret_cast<ITimerHandler*>(&timer_),
                                                 kTimerMilliseconds) == kResultOk;
        if (!timerOn_) leaveRunLoop();  // then the window draws on its own, as in the .so
    }
#endif
    // A VST 3 host sizes its window, then tells the view with onSize.
    e->sizedByHost = true;
    // Every tick, on the UI thread: what waited for it.
    hosted_.driveHook = [](void* self) {
        View& v = *static_cast<View*>(self);
        v.owner_->flushDirty();
        if (v.checkOpenSize_) v.tellOpenSize();
    };
    hosted_.driveHookContext = this;
    // With the run loop's timer the window has no thread of ours.
    if (!hosted_.open(e, parent, timerOn_)) {
        leaveRunLoop();
        return kResultFalse;
    }
    attached_ = true;
    owner_->setAttachedView(this);
    if (timerOn_) followEventDescriptor();
    // From the first tick, outside the host's call; at once where nothing ticks.
    checkOpenSize_ = haveAnswered_;
    if (!hosted_.driven()) tellOpenSize();
    return kResultOk;
}

void View::tellOpenSize() {
    checkOpenSize_ = false;
    QarnNUT::PlugEditVST* e = editor();
    if (!attached_ || !frame_ || !e || !e->isOpen() || e->reopenDue() || !haveAnswered_) return;
    ViewRect open{0, 0, e->width(), e->height()};
    if (answered_.right - answered_.left == open.right && answered_.bottom - answered_.top == open.bottom) return;
    frame_->vtbl->resizeView(frame_, plugView(), &open);
}

void View::followEventDescriptor() {
    const int fd = hosted_.eventDescriptor();
    if (!runLoop_ || (handlerOn_ && fd == handlerFd_)) return;
    dropEventHandler();
    handlerOn_ = fd >= 0 && runLoop_->vtbl->registerEventHandler(
                                runLoop_, reinterpret_cast<IEventHandler*>(&events_), fd) == kResultOk;
    handlerFd_ = handlerOn_ ? fd : -1;
}

void View::dropEventHandler() {
    if (runLoop_ && handlerOn_)
        runLoop_->vtbl->unregisterEventHandler(runLoop_, reinterpret_cast<IEventHandler*>(&events_));
    handlerOn_ = false;
    handlerFd_ = -1;
}

tresult View::removed() {
    if (!attached_) return kResultFalse;
    // The run loop first: no callback may reach a closing window.
    leaveRunLoop();
    attached_ = false;
    owner_->setAttachedView(nullptr);
    hosted_.close();
    return kResultOk;
}

void View::ownerTerminating() { removed(); }

void View::leaveRunLoop() {
    if (!runLoop_) return;
    dropEventHandler();
    if (timerOn_) runLoop_->vtbl->unregisterTimer(runLoop_, reinterpret_cast<ITimerHandler*>(&timer_));
    timerOn_ = false;
    runLoop_->vtbl->unknown.release(runLoop_);
    runLoop_ = nullptr;
}

void View::onTimer() {
    if (!attached_) return;
    // A reopening closes the window's connection: it leaves the run loop
    // while still open (epoll-based loops forget a closed descriptor, and
    // the new one, often of the same number, is registered afresh).
    if (hosted_.reopenDue()) dropEventHandler();
    hosted_.drive();
    followEventDescriptor();
}

void View::onEvents() {
    // Never a reopening here: the host is inside its own descriptor
    // callback, whose registrations we leave alone.
    if (attached_) hosted_.driveWindow();
}

bool View::resizeFromEditor(int32 width, int32 height) {
    // Only where something calls the editor's idle can it reopen at the size.
    if (!attached_ || !frame_ || !hosted_.driven()) return false;
    ViewRect r{0, 0, width, height};
    return frame_->vtbl->resizeView(frame_, plugView(), &r) == kResultTrue;
}

tresult View::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    QarnNUT::PlugEditVST* e = editor();
    vst::ERect* r = nullptr;
    if (!e || !e->getRect(&r) || !r) return kResultFalse;
    // The open size until the host's onSize, even while it is asked for another.
    *size = ViewRect{0, 0, r->right - r->left, r->bottom - r->top};
    answered_ = *size;
    haveAnswered_ = true;
    return kResultOk;
}

tresult View::onSize(const ViewRect* size) {
    if (!size) return kInvalidArgument;
    QarnNUT::PlugEditVST* e = editor();
    if (!e) return kResultFalse;
    // The size the editor asked for, or any other of ours the host chose.
    if (!e->hostSized(size->right - size->left, size->bottom - size->top)) return kResultFalse;
    answered_ = ViewRect{0, 0, size->right - size->left, size->bottom - size->top};
    haveAnswered_ = true;
    checkOpenSize_ = false;  // the host has sized its window itself
    return kResultTrue;
}

tresult View::checkSizeConstraint(ViewRect* rect) const {
    if (!rect) return kInvalidArgument;
    QarnNUT::PlugEditVST* e = editor();
    if (!e) return kResultFalse;
    int32 width = 0, height = 0;
    QarnNUT::HostedEditor::fitSize(*e, std::int64_t{rect->right} - rect->left, std::int64_t{rect->bottom} - rect->top,
                                   &width, &height);
    rect->right = static_cast<int32>(std::min<std::int64_t>(INT32_MAX, std::int64_t{rect->left} + width));
    rect->bottom = static_cast<int32>(std::min<std::int64_t>(INT32_MAX, std::int64_t{rect->top} + height));
    return kResultTrue;
}

tresult View::setFrame(IPlugFrame* frame) {
    if (frame == frame_) return kResultOk;
    if (frame) frame->vtbl->unknown.addRef(frame);
    if (frame_) frame_->vtbl->unknown.release(frame_);
    frame_ = frame;
    return kResultOk;
}

tresult View::setContentScaleFactor(float factor) {
    if (!std::isfinite(factor) || !(factor > 0.0f)) return kInvalidArgument;
    QarnNUT::PlugEditVST* e = editor();
    if (!e) return kResultFalse;
    QarnNUT::HostedEditor::setHostScale(*e, factor);
    return kResultTrue;
}

// ---- the tables ---------------------------------------------------------------

template <class Vtbl>
constexpr FUnknownVtbl View::unknownSlots() {
    return {[](void* s, const char* iid, void** obj) { return self<Vtbl>(s).queryInterface(iid, obj); },
            [](void* s) { return self<Vtbl>(s).addRef(); }, [](void* s) { return self<Vtbl>(s).release(); }};
}

const IPlugViewVtbl View::kViewVtbl = {
    unknownSlots<IPlugViewVtbl>(),
    [](void*, FIDString type) { return isOurPlatformType(type) ? kResultTrue : kResultFalse; },
    [](void* s, void* parent, FIDString type) { return self<IPlugViewVtbl>(s).attached(parent, type); },
    [](void* s) { return self<IPlugViewVtbl>(s).removed(); },
    // Wheel and keys reach our own window directly.
    [](void*, float) { return kResultFalse; },
    [](void*, char16, int16, int16) { return kResultFalse; },
    [](void*, char16, int16, int16) { return kResultFalse; },
    [](void* s, ViewRect* size) { return self<IPlugViewVtbl>(s).getSize(size); },
    [](void* s, ViewRect* size) { return self<IPlugViewVtbl>(s).onSize(size); },
    [](void*, TBool) { return kResultOk; },
    [](void* s, IPlugFrame* frame) { return self<IPlugViewVtbl>(s).setFrame(frame); },
    [](void*) { return kResultFalse; },  // the user picks sizes in the editor's menu
    [](void* s, ViewRect* rect) { return self<IPlugViewVtbl>(s).checkSizeConstraint(rect); },
};

const IPlugViewContentScaleSupportVtbl View::kScaleVtbl = {
    unknownSlots<IPlugViewContentScaleSupportVtbl>(),
    [](void* s, float factor) { return self<IPlugViewContentScaleSupportVtbl>(s).setContentScaleFactor(factor); },
};

const ITimerHandlerVtbl View::kTimerVtbl = {
    unknownSlots<ITimerHandlerVtbl>(),
    [](void* s) { self<ITimerHandlerVtbl>(s).onTimer(); },
};

const IEventHandlerVtbl View::kEventVtbl = {
    unknownSlots<IEventHandlerVtbl>(),
    [](void* s, FileDescriptor) { self<IEventHandlerVtbl>(s).onEvents(); },
};

}  // namespace vst3
