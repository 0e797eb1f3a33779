// Our own declarations of the VST 3 editor interfaces: the view we implement
// (IPlugView, IPlugViewContentScaleSupport), the host's frame around it
// (IPlugFrame) and, on Linux, the host's run loop with the two handlers we
// give it (IRunLoop, ITimerHandler, IEventHandler). See base.h for the form
// of the tables.
#pragma once

#include "vst3/abi/base.h"

namespace vst3 {

// The platform types a host may offer to attached().
constexpr const char* kPlatformTypeHwnd = "HWND";
constexpr const char* kPlatformTypeX11EmbedWindowId = "X11EmbedWindowID";
// The only view name createView knows.
constexpr const char* kEditorViewName = "editor";

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

struct IPlugFrame;

struct IPlugViewVtbl {
    FUnknownVtbl unknown;
    tresult (*isPlatformTypeSupported)(void* self, FIDString type);
    tresult (*attached)(void* self, void* parent, FIDString type);
    tresult (*removed)(void* self);
    tresult (*onWheel)(void* self, float distance);
    tresult (*onKeyDown)(void* self, char16 key, int16 keyCode, int16 modifiers);
    tresult (*onKeyUp)(void* self, char16 key, int16 keyCode, int16 modifiers);
    tresult (*getSize)(void* self, ViewRect* size);
    tresult (*onSize)(void* self, ViewRect* newSize);
    tresult (*onFocus)(void* self, TBool state);
    tresult (*setFrame)(void* self, IPlugFrame* frame);
    tresult (*canResize)(void* self);
    tresult (*checkSizeConstraint)(void* self, ViewRect* rect);
};
struct IPlugView {
    const IPlugViewVtbl* vtbl;
};
constexpr Iid kIPlugViewIid = makeIid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

struct IPlugFrameVtbl {
    FUnknownVtbl unknown;
    tresult (*resizeView)(void* self, IPlugView* view, ViewRect* newSize);
};
struct IPlugFrame {
    const IPlugFrameVtbl* vtbl;
};
constexpr Iid kIPlugFrameIid = makeIid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

struct IPlugViewContentScaleSupportVtbl {
    FUnknownVtbl unknown;
    tresult (*setContentScaleFactor)(void* self, float factor);
};
constexpr Iid kIPlugViewContentScaleSupportIid = makeIid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

// ---- Linux: the host's run loop --------------------------------------------

using FileDescriptor = int;
using TimerInterval = uint64;

struct IEventHandlerVtbl {
    FUnknownVtbl unknown;
    void (*onFDIsSet)(void* self, FileDescriptor fd);
};
struct IEventHandler {
    const IEventHandlerVtbl* vtbl;
};
constexpr Iid kIEventHandlerIid = makeIid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

struct ITimerHandlerVtbl {
    FUnknownVtbl unknown;
    void (*onTimer)(void* self);
};
struct ITimerHandler {
    const ITimerHandlerVtbl* vtbl;
};
constexpr Iid kITimerHandlerIid = makeIid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

struct IRunLoopVtbl {
    FUnknownVtbl unknown;
    tresult (*registerEventHandler)(void* self, IEventHandler* handler, FileDescriptor fd);
    tresult (*unregisterEventHandler)(void* self, IEventHandler* handler);
    tresult (*registerTimer)(void* self, ITimerHandler* handler, TimerInterval milliseconds);
    tresult (*unregisterTimer)(void* self, ITimerHandler* handler);
};
struct IRunLoop {
    const IRunLoopVtbl* vtbl;
};
constexpr Iid kIRunLoopIid = makeIid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

// ---- layout checks (x86-64) --------------------------------------------------

static_assert(sizeof(ViewRect) == 16 && offsetof(ViewRect, bottom) == 12, "ViewRect layout");
static_assert(offsetof(IPlugViewVtbl, isPlatformTypeSupported) == 3 * kSlot &&
                  offsetof(IPlugViewVtbl, getSize) == 9 * kSlot &&
                  offsetof(IPlugViewVtbl, checkSizeConstraint) == 14 * kSlot,
              "IPlugView slots");
static_assert(offsetof(IPlugFrameVtbl, resizeView) == 3 * kSlot, "IPlugFrame slots");
static_assert(offsetof(IPlugViewContentScaleSupportVtbl, setContentScaleFactor) == 3 * kSlot,
              "IPlugViewContentScaleSupport slots");
static_assert(offsetof(IEventHandlerVtbl, onFDIsSet) == 3 * kSlot, "IEventHandler slots");
static_assert(offsetof(ITimerHandlerVtbl, onTimer) == 3 * kSlot, "ITimerHandler slots");
static_assert(offsetof(IRunLoopVtbl, unregisterTimer) == 6 * kSlot, "IRunLoop slots");

}  // namespace vst3
