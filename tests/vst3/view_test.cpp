// The VST 3 editor view with a fake window system, a fake IPlugFrame and a
// fake run loop: which window the host's run loop gets and what drives it,
// the view's life against the editor's, the sizes, and what a careless host
// hands it.
#include "analyzer/scope.h"
#include "core/state_support.h"
#include "editor/fake_editor.h"
#include "toolkit/fake_window.h"
#include "toolkit/plug_edit.h"
#include "toolkit/plug_frame.h"
#include "vst3/abi/gui.h"
#include "vst3/view.h"
#include "vst3_host.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace vst3_test;
using testing_toolkit::FakeWindowSystem;

namespace {

#if defined(_WIN32)
constexpr const char* kOurType = kPlatformTypeHwnd;
constexpr const char* kOtherType = kPlatformTypeX11EmbedWindowId;
#else
constexpr const char* kOurType = kPlatformTypeX11EmbedWindowId;
constexpr const char* kOtherType = kPlatformTypeHwnd;
#endif

const PlugInfo kWithEditor = {testing_editor::createScopeWithFakeEditor, Scope::choiceCount};
const PlugInfo kWithoutEditor = {createScope, Scope::choiceCount};

// The host's run loop: what is registered, and a log of (un)registrations
// with whether the window still existed at that moment and, with real
// descriptors, whether the descriptor was open.
struct RunLoop {
    const IRunLoopVtbl* vtbl = &kVtbl;
    FakeWindowSystem* sys = nullptr;
    ITimerHandler* timer = nullptr;
    TimerInterval interval = 0;
    IEventHandler* handler = nullptr;
    FileDescriptor fd = -1;
    bool refuseTimer = false;
    int refs = 0;
    std::vector<std::string> log;

    void note(const char* what, int descriptor = -1) {
        std::string entry = what;
#if !defined(_WIN32)
        if (sys && sys->realDescriptors) {
            if (descriptor >= 0 && fcntl(descriptor, F_GETFD) == -1) entry += " (descriptor closed)";
            log.push_back(entry);
            return;
        }
#endif
        if (sys && sys->windowGone) entry += " (window gone)";
        log.push_back(entry);
    }
    static RunLoop& of(void* s) { return *static_cast<RunLoop*>(s); }
    static const IRunLoopVtbl kVtbl;
};

inline const IRunLoopVtbl RunLoop::kVtbl = {
    {[](void*, const char*, void** obj) {
         *obj = nullptr;
         return kNoInterface;
     },
     [](void* s) -> uint32 { return static_cast<uint32>(++of(s).refs); },
     [](void* s) -> uint32 { return static_cast<uint32>(--of(s).refs); }},
    [](void* s, IEventHandler* h, FileDescriptor fd) {
        of(s).handler = h;
        of(s).fd = fd;
        of(s).note("register handler", fd);
        return kResultOk;
    },
    [](void* s, IEventHandler*) {
        of(s).handler = nullptr;
        of(s).note("unregister handler", of(s).fd);
        return kResultOk;
    },
    [](void* s, ITimerHandler* h, TimerInterval ms) {
        if (of(s).refuseTimer) return kResultFalse;
        of(s).timer = h;
        of(s).interval = ms;
        of(s).note("register timer");
        return kResultOk;
    },
    [](void* s, ITimerHandler*) {
        of(s).timer = nullptr;
        of(s).note("unregister timer");
        return kResultOk;
    },
};

// The host's frame; offers the run loop when told to. resizeView is
// answered as hosts do: it reads the view's current size, sizes its window,
// calls onSize with the new size and answers yes (or refuses); one that
// sizes later keeps the size for `sizeLater`.
struct Frame {
    const IPlugFrameVtbl* vtbl = &kVtbl;
    RunLoop loop;
    bool offersRunLoop = true;
    bool refusesResize = false;
    bool sizesLater = false;
    std::vector<std::string> resizes;
    std::vector<std::string> sizesBefore;  // what getSize answered inside each resizeView
    ViewRect later{};
    int refs = 0;

    void sizeLater(IPlugView* view) { view->vtbl->onSize(view, &later); }

    static Frame& of(void* s) { return *static_cast<Frame*>(s); }
    static const IPlugFrameVtbl kVtbl;
};

inline const IPlugFrameVtbl Frame::kVtbl = {
    {[](void* s, const char* iid, void** obj) {
         *obj = nullptr;
         if (!of(s).offersRunLoop || !iidEquals(iid, kIRunLoopIid)) return kNoInterface;
         ++of(s).loop.refs;
         *obj = &of(s).loop;
         return kResultOk;
     },
     [](void* s) -> uint32 { return static_cast<uint32>(++of(s).refs); },
     [](void* s) -> uint32 { return static_cast<uint32>(--of(s).refs); }},
    [](void* s, IPlugView* view, ViewRect* r) {
        Frame& f = of(s);
        f.resizes.push_back(std::to_string(r->right - r->left) + "x" + std::to_string(r->bottom - r->top));
        ViewRect now{};
        view->vtbl->getSize(view, &now);
        f.sizesBefore.push_back(std::to_string(now.right) + "x" + std::to_string(now.bottom));
        if (f.refusesResize) return kResultFalse;
        if (f.sizesLater)
            f.later = *r;
        else
            view->vtbl->onSize(view, r);
        return kResultTrue;
    },
};

const IPlugViewVtbl& pv(IPlugView* v) { return *v->vtbl; }

class Vst3View : public state_test::StateTest {
protected:
    Vst3View() {
        testing_toolkit::currentSystem() = &sys;
        frame.loop.sys = &sys;
    }
    ~Vst3View() override { testing_toolkit::currentSystem() = nullptr; }

    IPlugView* createView(Instance& i, const char* name = kEditorViewName) {
        return static_cast<IPlugView*>(vt<IEditControllerVtbl>(i.controller).createView(i.controller, name));
    }
    QarnNUT::PlugEditVST* editorOf(Instance& i) {
        return dynamic_cast<QarnNUT::PlugEditVST*>(i.c->plug()->getEditor());
    }
    void* parent() { return &sys; }  // any non-null handle: the fake windows ignore it
    void fireTimer() { frame.loop.timer->vtbl->onTimer(frame.loop.timer); }
    void fireFd() { frame.loop.handler->vtbl->onFDIsSet(frame.loop.handler, frame.loop.fd); }

    FakeWindowSystem sys;
    Frame frame;
};

}  // namespace

#if !defined(_WIN32)
// With a run loop the window is the host-driven one, and the loop's timer
// (10 ms) and the window's descriptor both reach the editor's idle call;
// removed() leaves the loop before the window goes, and a late callback of
// a host that did not drop it reaches nothing.
TEST_F(Vst3View, TheHostsRunLoopDrivesTheEditorUntilRemoved) {
    Instance i(kWithEditor);
    IPlugView* view = createView(i);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(kResultOk, pv(view).setFrame(view, reinterpret_cast<IPlugFrame*>(&frame)));
    ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
    EXPECT_TRUE(editorOf(i)->isOpen());
    EXPECT_EQ(sys.hostDrivenWindows, 1);
    EXPECT_EQ(frame.loop.interval, 10u);
    EXPECT_EQ(frame.loop.fd, sys.eventFd);
    ASSERT_NE(frame.loop.timer, nullptr);
    ASSERT_NE(frame.loop.handler, nullptr);
    fireTimer();
    fireFd();
    fireTimer();
    EXPECT_EQ(sys.idles, 3);

    ITimerHandler* staleTimer = frame.loop.timer;
    IEventHandler* staleHandler = frame.loop.handler;
    EXPECT_EQ(kResultOk, pv(view).removed(view));
    EXPECT_FALSE(editorOf(i)->isOpen());
    const std::vector<std::string> expected = {"register timer", "register handler", "unregister handler",
                                               "unregister timer"};
    EXPECT_EQ(frame.loop.log, expected);
    EXPECT_EQ(frame.loop.refs, 0) << "run loop references left";
    staleTimer->vtbl->onTimer(staleTimer);
    staleHandler->vtbl->onFDIsSet(staleHandler, sys.eventFd);
    EXPECT_EQ(sys.idles, 3);
    pv(view).unknown.release(view);
    EXPECT_EQ(frame.refs, 0) << "frame references left";
}
#endif

// Without a usable run loop (Windows always; Linux hosts without one, or
// one that refuses the timer) the window is the VST 2.4 build's and nothing
// is left registered.
TEST_F(Vst3View, WithoutARunLoopTheWindowIsTheVst2Ones) {
    const struct {
        const char* what;
        bool setFrame, offers, refuses;
    } cases[] = {{"no frame", false, false, false},
                 {"frame without a run loop", true, false, false},
                 {"timer refused", true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance i(kWithEditor);
        frame = Frame{};
        frame.offersRunLoop = c.offers;
        frame.loop.refuseTimer = c.refuses;
        sys.hostDrivenWindows = 0;
        IPlugView* view = createView(i);
        ASSERT_NE(view, nullptr);
        if (c.setFrame) pv(view).setFrame(view, reinterpret_cast<IPlugFrame*>(&frame));
        ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
        EXPECT_TRUE(editorOf(i)->isOpen());
        EXPECT_EQ(sys.hostDrivenWindows, 0);
        EXPECT_EQ(frame.loop.timer, nullptr);
        EXPECT_EQ(frame.loop.handler, nullptr);
        EXPECT_EQ(frame.loop.refs, 0);
        EXPECT_EQ(kResultOk, pv(view).removed(view));
        EXPECT_FALSE(editorOf(i)->isOpen());
        pv(view).unknown.release(view);
    }
}

// A host that terminates the component, or releases the view, while the
// editor is open: the editor closes and the run loop is left first.
TEST_F(Vst3View, TerminateOrReleaseWhileAttachedClosesTheEditor) {
    for (bool terminate : {true, false}) {
        SCOPED_TRACE(terminate ? "terminate" : "release");
        frame = Frame{};
        frame.loop.sys = &sys;
        sys.windowGone = false;
        Instance i(kWithEditor);
        IPlugView* view = createView(i);
        ASSERT_NE(view, nullptr);
        pv(view).setFrame(view, reinterpret_cast<IPlugFrame*>(&frame));
        ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
        if (terminate) {
            vt<IComponentVtbl>(i.component).base.terminate(i.component);
            EXPECT_EQ(i.c->plug(), nullptr);
            EXPECT_EQ(kResultFalse, pv(view).removed(view)) << "already removed";
        }
        pv(view).unknown.release(view);
        EXPECT_TRUE(sys.windowGone);
        EXPECT_EQ(frame.loop.timer, nullptr);
        EXPECT_EQ(frame.loop.refs, 0);
        for (const auto& entry : frame.loop.log) EXPECT_EQ(entry.find("(window gone)"), std::string::npos) << entry;
    }
}

// The size is the editor's and fixed while it is open: getSize answers it,
// checkSizeConstraint snaps any rectangle to it, onSize takes only it. The
// host's content scale is Auto's step (rounded down); a stored choice wins.
TEST_F(Vst3View, SizesFollowTheEditorAndTheHostsScale) {
    Instance i(kWithEditor);
    IPlugView* view = createView(i);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(kResultFalse, pv(view).canResize(view));
    ViewRect r{};
    ASSERT_EQ(kResultOk, pv(view).getSize(view, &r));
    EXPECT_EQ(r.right, 720);
    EXPECT_EQ(r.bottom, 330);

    void* scaleFace = nullptr;
    ASSERT_EQ(kResultOk, pv(view).unknown.queryInterface(view, kIPlugViewContentScaleSupportIid.bytes, &scaleFace));
    auto* scale = static_cast<const IPlugViewContentScaleSupportVtbl* const*>(scaleFace);
    const struct {
        float factor;
        int width, height;
    } steps[] = {{1.5f, 1080, 495}, {1.74f, 1080, 495}, {2.0f, 1440, 660}, {0.5f, 720, 330}, {1.0f, 720, 330}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.factor);
        EXPECT_EQ(kResultTrue, (*scale)->setContentScaleFactor(scaleFace, s.factor));
        editorOf(i)->close();  // forgets the size it would have opened at
        ASSERT_EQ(kResultOk, pv(view).getSize(view, &r));
        EXPECT_EQ(r.right, s.width);
        EXPECT_EQ(r.bottom, s.height);
    }
    (*scale)->setContentScaleFactor(scaleFace, 1.5f);
    ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
    ASSERT_EQ(kResultOk, pv(view).getSize(view, &r));
    EXPECT_EQ(r.right, 1080);
    pv(view).removed(view);

    // checkSizeConstraint: the largest of our sizes inside the rectangle
    // (the smallest where none fits), placed where the host put it.
    const struct {
        ViewRect asked;
        int largest;
        ViewRect snapped;
    } snaps[] = {
        {{10, 20, 500, 400}, 300, {10, 20, 10 + 720, 20 + 330}},
        {{10, 20, 10 + 1100, 20 + 500}, 300, {10, 20, 10 + 1080, 20 + 495}},
        {{0, 0, 1080, 494}, 300, {0, 0, 900, 413}},
        {{0, 0, 99999, 99999}, 300, {0, 0, 2160, 990}},
        {{0, 0, 99999, 99999}, 200, {0, 0, 1440, 660}},
        {{INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX}, 300, {INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX}},
        {{0, 0, INT32_MIN, INT32_MIN}, 300, {0, 0, 720, 330}},
    };
    for (const auto& c : snaps) {
        SCOPED_TRACE(std::to_string(c.asked.right) + "," + std::to_string(c.largest));
        editorOf(i)->largestScale = c.largest;
        ViewRect asked = c.asked;
        EXPECT_EQ(kResultTrue, pv(view).checkSizeConstraint(view, &asked));
        EXPECT_EQ(asked.left, c.snapped.left);
        EXPECT_EQ(asked.top, c.snapped.top);
        EXPECT_EQ(asked.right, c.snapped.right);
        EXPECT_EQ(asked.bottom, c.snapped.bottom);
    }
    editorOf(i)->largestScale = 300;

    // A stored choice is not Auto: the host's scale does not change it.
    ASSERT_TRUE(i.c->plug()->saveEditorScaleChoice(Ombrik::ScaleChoice{false, 200}));
    ASSERT_EQ(kResultOk, pv(view).getSize(view, &r));
    EXPECT_EQ(r.right, 1440);
    (*scale)->unknown.release(scaleFace);
    pv(view).unknown.release(view);
}

#if !defined(_WIN32)
// A size chosen in the editor's menu goes to the host as resizeView. While
// the host decides, getSize answers the open size; the host's onSize
// (inside resizeView or later) and then the next tick of its run loop
// reopen the editor at the new size, and nothing reopens without onSize.
// onSize with another of our sizes is honoured the same way, any other
// size refused; a host that refuses, or one without a run loop to reopen
// in, leaves the size alone.
TEST_F(Vst3View, SizeChangesFollowTheHostsResizeProtocol) {
    Instance i(kWithEditor);
    IPlugView* view = createView(i);
    ASSERT_NE(view, nullptr);
    pv(view).setFrame(view, reinterpret_cast<IPlugFrame*>(&frame));
    ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
    QarnNUT::PlugEditVST* e = editorOf(i);
    ViewRect r{};
    auto size = [&] {
        pv(view).getSize(view, &r);
        return std::to_string(r.right) + "x" + std::to_string(r.bottom);
    };

    e->chooseSize(Ombrik::ScaleChoice{false, 200});
    EXPECT_EQ(frame.resizes, std::vector<std::string>{"1440x660"});
    EXPECT_EQ(frame.sizesBefore, std::vector<std::string>{"720x330"}) << "getSize answered before the host resized";
    EXPECT_EQ(size(), "1440x660") << "the host's onSize";
    EXPECT_EQ(sys.hostDrivenWindows, 1) << "reopened inside the menu's handler";
    fireTimer();
    EXPECT_EQ(sys.hostDrivenWindows, 2);
    EXPECT_EQ(e->scalePercent(), 200);

    // A host that says yes and sizes its window later.
    frame.sizesLater = true;
    e->chooseSize(Ombrik::ScaleChoice{false, 150});
    EXPECT_EQ(size(), "1440x660");
    fireTimer();
    EXPECT_EQ(e->scalePercent(), 200) << "reopened without the host's onSize";
    EXPECT_EQ(size(), "1440x660");
    frame.sizeLater(view);
    EXPECT_EQ(size(), "1080x495");
    fireTimer();
    EXPECT_EQ(e->scalePercent(), 150);
    frame.sizesLater = false;

    ViewRect ours{0, 0, 900, 413}, odd{0, 0, 901, 413};
    EXPECT_EQ(kResultFalse, pv(view).onSize(view, &odd));
    EXPECT_EQ(kResultTrue, pv(view).onSize(view, &ours));
    fireTimer();
    EXPECT_EQ(e->scalePercent(), 125);
    EXPECT_EQ(size(), "900x413");

    frame.refusesResize = true;
    e->chooseSize(Ombrik::ScaleChoice{false, 150});
    fireTimer();
    EXPECT_EQ(e->scalePercent(), 125);
    EXPECT_EQ(size(), "900x413");
    EXPECT_EQ(dialogTexts(), std::vector<std::string>{QarnNUT::PlugEditVST::kSizeRefusedText});
    pv(view).removed(view);

    // No run loop: nothing would reopen the editor, so the host is not asked
    // for a new size (only told the one it opened at, the refused choice).
    frame.refusesResize = false;
    frame.offersRunLoop = false;
    frame.resizes.clear();
    ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
    EXPECT_EQ(size(), "1080x495");
    frame.resizes.clear();
    e->chooseSize(Ombrik::ScaleChoice{false, 200});
    EXPECT_TRUE(frame.resizes.empty());
    EXPECT_EQ(size(), "1080x495");
    pv(view).removed(view);

    // On Auto, a new content scale from the host resizes the open editor.
    ASSERT_TRUE(i.c->plug()->saveEditorScaleChoice(Ombrik::ScaleChoice{}));
    frame.offersRunLoop = true;
    ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
    EXPECT_EQ(size(), "720x330");
    frame.resizes.clear();
    void* scaleFace = nullptr;
    ASSERT_EQ(kResultOk, pv(view).unknown.queryInterface(view, kIPlugViewContentScaleSupportIid.bytes, &scaleFace));
    auto* scale = static_cast<const IPlugViewContentScaleSupportVtbl* const*>(scaleFace);
    EXPECT_EQ(kResultTrue, (*scale)->setContentScaleFactor(scaleFace, 2.0f));
    EXPECT_EQ(frame.resizes, std::vector<std::string>{"1440x660"});
    fireTimer();
    EXPECT_EQ(e->scalePercent(), 200);
    (*scale)->unknown.release(scaleFace);
    pv(view).removed(view);
    pv(view).unknown.release(view);
}

// The size getSize answers before attached is the system's; the editor
// opens at the parent monitor's (Auto), or at a content scale the host set
// after asking. The host then hears the size the editor opened at, once,
// from the first tick (not inside attached); a host that asked again after
// the scale is not asked.
TEST_F(Vst3View, TheHostHearsTheSizeTheEditorOpensAt) {
    Instance i(kWithEditor);
    IPlugView* view = createView(i);
    ASSERT_NE(view, nullptr);
    pv(view).setFrame(view, reinterpret_cast<IPlugFrame*>(&frame));
    QarnNUT::PlugEditVST* e = editorOf(i);
    e->autoScale = [](void* parentWindow) -> std::int32_t { return parentWindow ? 200 : 100; };
    ViewRect r{};
    ASSERT_EQ(kResultOk, pv(view).getSize(view, &r));
    EXPECT_EQ(r.right, 720);
    ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
    EXPECT_EQ(e->scalePercent(), 200);
    EXPECT_TRUE(frame.resizes.empty()) << "asked inside attached";
    fireTimer();
    fireTimer();
    EXPECT_EQ(frame.resizes, std::vector<std::string>{"1440x660"});
    EXPECT_EQ(frame.sizesBefore, std::vector<std::string>{"1440x660"});
    EXPECT_EQ(sys.hostDrivenWindows, 1) << "reopened at the size it has";
    pv(view).removed(view);

    e->autoScale = [](void*) -> std::int32_t { return 100; };
    void* scaleFace = nullptr;
    ASSERT_EQ(kResultOk, pv(view).unknown.queryInterface(view, kIPlugViewContentScaleSupportIid.bytes, &scaleFace));
    auto* scale = static_cast<const IPlugViewContentScaleSupportVtbl* const*>(scaleFace);
    for (bool askedAgain : {false, true}) {
        SCOPED_TRACE(askedAgain ? "getSize after the scale" : "scale after getSize");
        frame.resizes.clear();
        (*scale)->setContentScaleFactor(scaleFace, 1.0f);
        ASSERT_EQ(kResultOk, pv(view).getSize(view, &r));
        EXPECT_EQ(r.right, 720);
        (*scale)->setContentScaleFactor(scaleFace, 1.5f);
        if (askedAgain) pv(view).getSize(view, &r);
        ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
        EXPECT_EQ(e->scalePercent(), 150);
        fireTimer();
        EXPECT_EQ(frame.resizes, askedAgain ? std::vector<std::string>{} : std::vector<std::string>{"1080x495"});
        pv(view).removed(view);
    }
    (*scale)->unknown.release(scaleFace);
    pv(view).unknown.release(view);
}

// A reopened window has a new X connection, usually of the old number: the
// old one leaves the host's run loop while still open and the new one joins
// once open, both on the timer; the descriptor callback never changes a
// registration (nor reopens), it only reads the window's events.
TEST_F(Vst3View, AReopenedWindowsConnectionIsRegisteredAfreshOnTheTimer) {
    sys.realDescriptors = true;
    Instance i(kWithEditor);
    IPlugView* view = createView(i);
    ASSERT_NE(view, nullptr);
    pv(view).setFrame(view, reinterpret_cast<IPlugFrame*>(&frame));
    ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
    ASSERT_GE(frame.loop.fd, 0);
    editorOf(i)->chooseSize(Ombrik::ScaleChoice{false, 200});
    frame.loop.log.clear();
    fireFd();
    EXPECT_TRUE(frame.loop.log.empty());
    EXPECT_EQ(sys.hostDrivenWindows, 1) << "reopened inside the descriptor callback";
    EXPECT_EQ(sys.idles, 1) << "the window's events were not read";
    fireTimer();
    EXPECT_EQ(sys.hostDrivenWindows, 2);
    const std::vector<std::string> expected = {"unregister handler", "register handler"};
    EXPECT_EQ(frame.loop.log, expected);
    ASSERT_NE(frame.loop.handler, nullptr);
    EXPECT_EQ(editorOf(i)->window()->native()->eventDescriptor(), frame.loop.fd);
    pv(view).removed(view);
    pv(view).unknown.release(view);
}
#endif

#if !defined(_WIN32)
// A mapping learned inside process on the audio thread marks the host's
// project changed from the view's next tick, on the UI thread.
TEST_F(Vst3View, ALearnOnTheAudioThreadIsToldAtTheNextTick) {
    Handler handler;  // outlives the instance, which releases it at terminate
    Instance i(kWithEditor);
    vt<IEditControllerVtbl>(i.controller).setComponentHandler(i.controller, reinterpret_cast<IComponentHandler*>(&handler));
    IPlugView* view = createView(i);
    ASSERT_NE(view, nullptr);
    pv(view).setFrame(view, reinterpret_cast<IPlugFrame*>(&frame));
    ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
    i.c->plug()->learn(3);
    std::thread audio([&] {
        ParamChanges cc;
        cc.add(proxyId(7), 0, 1.0);
        std::vector<float> io[2] = {std::vector<float>(32), std::vector<float>(32)};
        i.process<float>(io, io, 32, &cc);
    });
    audio.join();
    EXPECT_TRUE(handler.calls.empty());
    fireTimer();
    EXPECT_EQ(handler.calls, std::vector<std::string>{"dirty 1"});
    EXPECT_EQ(handler.dirtyThreads, std::vector<std::uint64_t>{platform::currentThreadId()});
    pv(view).removed(view);
    pv(view).unknown.release(view);
}
#endif

// Null pointers, unknown names and types, a second attach, a second view on
// the one editor, calls out of order: safe answers, nothing opened twice.
TEST_F(Vst3View, CarelessHostsGetSafeAnswers) {
    Instance none(kWithoutEditor);
    EXPECT_EQ(createView(none), nullptr) << "a plug-in without an editor";

    Instance i(kWithEditor);
    EXPECT_EQ(createView(i, nullptr), nullptr);
    EXPECT_EQ(createView(i, "editor2"), nullptr);
    IPlugView* view = createView(i);
    ASSERT_NE(view, nullptr);
    for (const char* type : {kOurType, kOtherType, "", "x11embedwindowid", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(type ? type : "null");
        const bool ours = type == kOurType;
        EXPECT_EQ(ours ? kResultTrue : kResultFalse, pv(view).isPlatformTypeSupported(view, type));
        if (!ours) {
            EXPECT_EQ(kResultFalse, pv(view).attached(view, parent(), type));
        }
    }
    EXPECT_EQ(kInvalidArgument, pv(view).attached(view, nullptr, kOurType));
    EXPECT_EQ(kResultFalse, pv(view).removed(view)) << "removed before attached";
    EXPECT_FALSE(editorOf(i)->isOpen());
    EXPECT_EQ(kInvalidArgument, pv(view).getSize(view, nullptr));
    EXPECT_EQ(kInvalidArgument, pv(view).onSize(view, nullptr));
    EXPECT_EQ(kInvalidArgument, pv(view).checkSizeConstraint(view, nullptr));
    void* scaleFace = nullptr;
    ASSERT_EQ(kResultOk, pv(view).unknown.queryInterface(view, kIPlugViewContentScaleSupportIid.bytes, &scaleFace));
    auto* scale = static_cast<const IPlugViewContentScaleSupportVtbl* const*>(scaleFace);
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(kInvalidArgument, (*scale)->setContentScaleFactor(scaleFace, bad)) << bad;
    (*scale)->unknown.release(scaleFace);
    void* nothing = &sys;
    EXPECT_EQ(kNoInterface, pv(view).unknown.queryInterface(view, kIComponentIid.bytes, &nothing));
    EXPECT_EQ(nothing, nullptr);
    EXPECT_EQ(kInvalidArgument, pv(view).unknown.queryInterface(view, nullptr, &nothing));

    ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
    EXPECT_EQ(kResultFalse, pv(view).attached(view, parent(), kOurType)) << "attached twice";
    IPlugView* second = createView(i);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(kResultFalse, pv(second).attached(second, parent(), kOurType)) << "the editor is taken";
    EXPECT_EQ(kResultFalse, pv(second).removed(second));
    EXPECT_TRUE(editorOf(i)->isOpen()) << "the second view closed the first one's editor";
    pv(second).unknown.release(second);
    EXPECT_TRUE(editorOf(i)->isOpen());
    EXPECT_EQ(kResultOk, pv(view).removed(view));
    EXPECT_EQ(kResultFalse, pv(view).removed(view)) << "removed twice";
    // A window the system refuses: the view stays detached.
    sys.failWindows = 1;
    EXPECT_EQ(kResultFalse, pv(view).attached(view, parent(), kOurType));
    EXPECT_EQ(kResultFalse, pv(view).removed(view));
    pv(view).unknown.release(view);
}

// The editor's gestures reach the host as edits of the one parameter; a
// load from its menu (here the saved defaults) as one restart, not as
// edits the user never made.
TEST_F(Vst3View, EditorGesturesAreEditsAndMenuLoadsOneRestart) {
    Instance i(kWithEditor);
    Handler handler;
    auto& c = vt<IEditControllerVtbl>(i.controller);
    c.setComponentHandler(i.controller, reinterpret_cast<IComponentHandler*>(&handler));
    Ombrik::Plug* plug = i.c->plug();
    plug->setParameter(4, 0.5f);
    ASSERT_TRUE(plug->saveDefaults());
    plug->setParameter(4, 0.0f);

    IPlugView* view = createView(i);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(kResultOk, pv(view).attached(view, parent(), kOurType));
    QarnNUT::PlugFrame* frame = editorOf(i)->frame();
    ASSERT_NE(frame, nullptr);
    frame->setEditing(3, true);
    frame->setParameter(3, 1.0f);
    frame->setEditing(3, false);
    const std::vector<std::string> gesture = {"begin 3", "perform 3 1.000000", "end 3"};
    EXPECT_EQ(handler.calls, gesture);

    handler.calls.clear();
    frame->menuCommand(QarnNUT::PlugFrame::kLoadDefaults);
    EXPECT_EQ(plug->getParameter(4), 0.5f);
    const std::vector<std::string> load = {"restart 4"};
    EXPECT_EQ(handler.calls, load);
    pv(view).removed(view);
    pv(view).unknown.release(view);
    c.setComponentHandler(i.controller, nullptr);
}
