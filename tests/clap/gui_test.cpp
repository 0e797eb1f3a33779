// The CLAP plug-in's editor with a fake window system and a recording host:
// what drives the window (the host's timer and descriptor, or the window's
// own thread), its life against the gui's and the plug-in's, the sizes,
// and what a careless host hands it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "analyzer/scope.h"
#include "clap_host.h"
#include "core/state_support.h"
#include "editor/fake_editor.h"
#include "toolkit/fake_window.h"
#include "toolkit/plug_edit.h"

using namespace clap_test;
using testing_toolkit::FakeWindowSystem;

namespace {

const char* const kFeatures[] = {nullptr};
const ModuleInfo kWithEditorInfo = {{testing_editor::createScopeWithFakeEditor, Scope::choiceCount, Scope::choiceOf},
                                    {kVersion, "gui", "Qarn Analyzer", "", "", "", "", "1", "", kFeatures}};
const Module kWithEditor(kWithEditorInfo);
const ModuleInfo kWithoutEditorInfo = {{createScope, Scope::choiceCount, Scope::choiceOf},
                                       {kVersion, "nogui", "Qarn Analyzer", "", "", "", "", "1", "", kFeatures}};
const Module kWithoutEditor(kWithoutEditorInfo);

#if defined(_WIN32)
constexpr const char* kOurApi = kWindowApiWin32;
constexpr const char* kOtherApi = kWindowApiX11;
#else
constexpr const char* kOurApi = kWindowApiX11;
constexpr const char* kOtherApi = kWindowApiWin32;
#endif

class ClapGui : public state_test::StateTest {
protected:
    ClapGui() { testing_toolkit::currentSystem() = &sys; }
    ~ClapGui() override { testing_toolkit::currentSystem() = nullptr; }

    static const PluginGui& gui(const Instance& i) { return i.ext<PluginGui>(kExtGui); }
    static QarnNUT::PlugEditVST* editorOf(const Instance& i) {
        return dynamic_cast<QarnNUT::PlugEditVST*>(i.plug().getEditor());
    }
    // Any non-zero window: the fake windows ignore it.
    static Window window(const char* api = kOurApi) {
        Window w{};
        w.api = api;
        w.ptr = reinterpret_cast<void*>(std::uintptr_t{0x1234});
        return w;
    }
    static bool open(const Instance& i) {
        const Window w = window();
        return gui(i).create(i.p, kOurApi, false) && gui(i).setParent(i.p, &w) && gui(i).show(i.p);
    }
    static std::string size(const Instance& i) {
        std::uint32_t w = 0, h = 0;
        if (!gui(i).getSize(i.p, &w, &h))
            return "none";
        return std::to_string(w) + "x" + std::to_string(h);
    }
    void fireTimer(const Instance& i) { i.ext<PluginTimerSupport>(kExtTimerSupport).onTimer(i.p, clapHost.timer); }
    void fireFd(const Instance& i) {
        clapHost.inFdCallback = true;
        i.ext<PluginPosixFdSupport>(kExtPosixFdSupport).onFd(i.p, clapHost.fd, kPosixFdRead);
        clapHost.inFdCallback = false;
    }

    FakeWindowSystem sys;
    TestHost clapHost;
};

}  // namespace

#if !defined(_WIN32)
// With the host's timer support the window is the host-driven one; its
// 10 ms timer and the window's descriptor both reach the editor. hide
// hides the window and rests it (the host's callbacks end, the frame's
// tick stops) but keeps everything built; show brings back the same
// window and frame; destroy ends it. Late callbacks reach nothing.
TEST_F(ClapGui, TheHostsTimerAndDescriptorDriveTheEditor) {
    Instance i(kWithEditor, clapHost);
    ASSERT_TRUE(open(i));
    EXPECT_TRUE(editorOf(i)->isOpen());
    EXPECT_EQ(sys.hostDrivenWindows, 1);
    EXPECT_EQ(clapHost.calls, (std::vector<std::string>{"timer 10", "fd 42"}));
    fireTimer(i);
    fireFd(i);
    fireTimer(i);
    EXPECT_EQ(sys.idles, 3);
    i.ext<PluginTimerSupport>(kExtTimerSupport).onTimer(i.p, 99);
    i.ext<PluginPosixFdSupport>(kExtPosixFdSupport).onFd(i.p, 5, kPosixFdRead);
    EXPECT_EQ(sys.idles, 3) << "someone else's timer or descriptor";

    const Id staleTimer = clapHost.timer;
    const int staleFd = clapHost.fd;
    QarnNUT::Winwrapper* const window = editorOf(i)->window();
    QarnNUT::PlugFrame* const frame = editorOf(i)->frame();
    clapHost.calls.clear();
    ASSERT_TRUE(gui(i).hide(i.p));
    EXPECT_TRUE(sys.hidden);
    EXPECT_FALSE(sys.timerRunning) << "the frame's tick rests";
    EXPECT_FALSE(sys.windowGone);
    EXPECT_TRUE(editorOf(i)->isOpen());
    EXPECT_EQ(clapHost.calls, (std::vector<std::string>{"unregister fd 42", "unregister timer 7"}));
    i.ext<PluginTimerSupport>(kExtTimerSupport).onTimer(i.p, staleTimer);
    i.ext<PluginPosixFdSupport>(kExtPosixFdSupport).onFd(i.p, staleFd, kPosixFdRead);
    EXPECT_EQ(sys.idles, 3);
    EXPECT_TRUE(gui(i).hide(i.p)) << "twice";

    clapHost.calls.clear();
    ASSERT_TRUE(gui(i).show(i.p));
    EXPECT_FALSE(sys.hidden);
    EXPECT_TRUE(sys.timerRunning);
    EXPECT_EQ(editorOf(i)->window(), window) << "nothing rebuilt";
    EXPECT_EQ(editorOf(i)->frame(), frame);
    EXPECT_EQ(sys.hostDrivenWindows, 1);
    EXPECT_FALSE(sys.windowGone);
    EXPECT_EQ(clapHost.calls, (std::vector<std::string>{"timer 10", "fd 42"}));
    fireTimer(i);
    EXPECT_EQ(sys.idles, 4);
    clapHost.calls.clear();
    gui(i).destroy(i.p);
    EXPECT_FALSE(editorOf(i)->isOpen());
    EXPECT_EQ(clapHost.calls, (std::vector<std::string>{"unregister fd 42", "unregister timer 7"}));
    EXPECT_FALSE(gui(i).show(i.p)) << "after destroy";
}
#endif

// Without timer support (Windows always; Linux hosts without it, or one
// that refuses the timer) the window is the VST 2.4 build's and nothing is
// registered; a plug-in destroyed with its editor open closes it first.
TEST_F(ClapGui, WithoutTheHostsTimerTheWindowIsTheVst2Ones) {
    const struct {
        const char* what;
        bool offers, refuses;
    } cases[] = {{"no timer support", false, false}, {"timer refused", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clapHost.offerTimers = c.offers;
        clapHost.refuseTimer = c.refuses;
        clapHost.calls.clear();
        sys.hostDrivenWindows = 0;
        sys.windowGone = false;
        {
            Instance i(kWithEditor, clapHost);
            ASSERT_TRUE(open(i));
            EXPECT_TRUE(editorOf(i)->isOpen());
            EXPECT_EQ(sys.hostDrivenWindows, 0);
            QarnNUT::Winwrapper* const window = editorOf(i)->window();
            ASSERT_TRUE(gui(i).hide(i.p));
            EXPECT_TRUE(sys.hidden);
            EXPECT_FALSE(sys.timerRunning);
            ASSERT_TRUE(gui(i).show(i.p));
            EXPECT_FALSE(sys.hidden);
            EXPECT_TRUE(sys.timerRunning);
            EXPECT_EQ(editorOf(i)->window(), window);
            EXPECT_FALSE(sys.windowGone);
            EXPECT_TRUE(clapHost.calls.empty());
        }
        EXPECT_TRUE(sys.windowGone) << "destroyed with the editor open";
    }
}

// The size is the editor's: getSize answers it (the host's scale is Auto's
// step, rounded down), adjustSize snaps to the largest of ours that fits,
// setSize takes only ours. A size chosen in the editor's menu goes to the
// host's requestResize and the editor reopens at it at the next timer.
TEST_F(ClapGui, SizesFollowTheEditorAndTheHost) {
    Instance i(kWithEditor, clapHost);
    ASSERT_TRUE(gui(i).create(i.p, kOurApi, false));
    EXPECT_FALSE(gui(i).canResize(i.p));
    EXPECT_EQ(size(i), "720x330");
    EXPECT_TRUE(gui(i).setScale(i.p, 1.6));
    EXPECT_EQ(size(i), "1080x495") << "150 %, the step below 1.6";

    const struct {
        std::uint32_t w, h;
        const char* fits;
    } fits[] = {{1440, 660, "1440x660"},
                {1439, 700, "1260x578"},
                {100, 100, "720x330"},
                {0xFFFFFFFFu, 0xFFFFFFFFu, "2160x990"}};
    for (const auto& f : fits) {
        std::uint32_t w = f.w, h = f.h;
        ASSERT_TRUE(gui(i).adjustSize(i.p, &w, &h));
        EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), f.fits) << f.w << "x" << f.h;
    }
    EXPECT_FALSE(gui(i).setSize(i.p, 901, 413));
    EXPECT_FALSE(gui(i).setSize(i.p, 0xFFFFFFFFu, 413));
    gui(i).destroy(i.p);

#if !defined(_WIN32)
    ASSERT_TRUE(open(i));
    QarnNUT::PlugEditVST* e = editorOf(i);
    clapHost.onResize = [](void* c, std::uint32_t w, std::uint32_t h) {
        const Instance& inst = *static_cast<const Instance*>(c);
        gui(inst).setSize(inst.p, w, h);
    };
    clapHost.resizeContext = &i;
    clapHost.calls.clear();
    e->chooseSize(Ombrik::ScaleChoice{false, 200});
    EXPECT_EQ(clapHost.calls, std::vector<std::string>{"resize 1440x660"});
    EXPECT_EQ(size(i), "1440x660") << "the size the host is making room for";
    sys.eventFd = 43;
    fireTimer(i);
    EXPECT_EQ(e->scalePercent(), 200);
    EXPECT_EQ(clapHost.fd, 43) << "the host still watches the closed window";

    clapHost.refuseResize = true;
    e->chooseSize(Ombrik::ScaleChoice{false, 125});
    fireTimer(i);
    EXPECT_EQ(e->scalePercent(), 200);
    EXPECT_EQ(dialogTexts(), std::vector<std::string>{QarnNUT::PlugEditVST::kSizeRefusedText});
    gui(i).destroy(i.p);
#endif
}

// getSize comes before the editor knows its parent's screen (Windows: the
// system's DPI, not that screen's) or the host's later setScale. An editor
// that opens at another size than answered asks the host for it; one that
// opens as answered asks nothing.
TEST_F(ClapGui, AnEditorOpeningAtAnotherSizeAsksTheHostForIt) {
    static std::int32_t parentStep;
    const struct {
        const char* what;
        std::int32_t parentStep;
        double laterScale;
        std::vector<std::string> asked;
    } cases[] = {
        {"the same screen", 100, 0.0, {}},
        {"the parent's screen at 150 %", 150, 0.0, {"resize 1080x495"}},
        {"setScale 2 after getSize", 100, 2.0, {"resize 1440x660"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        parentStep = c.parentStep;
        Instance i(kWithEditor, clapHost);
        editorOf(i)->autoScale = [](void* parent) { return parent ? parentStep : 100; };
        ASSERT_TRUE(gui(i).create(i.p, kOurApi, false));
        EXPECT_EQ(size(i), "720x330");
        if (c.laterScale > 0.0) {
            ASSERT_TRUE(gui(i).setScale(i.p, c.laterScale));
        }
        clapHost.calls.clear();
        const Window w = window();
        ASSERT_TRUE(gui(i).setParent(i.p, &w));
        std::vector<std::string> asked;
        for (const std::string& call : clapHost.calls) {
            if (call.rfind("resize", 0) == 0)
                asked.push_back(call);
        }
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(size(i), c.asked.empty() ? "720x330" : c.asked[0].substr(7));
        gui(i).destroy(i.p);
    }
}

#if !defined(_WIN32)
// Each reopened window has a connection of its own, usually with the same
// number as the one just closed. The host stops watching the old one
// before it closes and watches the new one once it is open; inside the
// host's descriptor callback nothing changes what it watches (the
// reopening waits for the timer).
TEST_F(ClapGui, TheHostWatchesTheOpenConnectionOnly) {
    sys.realDescriptors = true;
    clapHost.checkDescriptors = true;
    Instance i(kWithEditor, clapHost);
    ASSERT_TRUE(open(i));
    const std::string first = std::to_string(clapHost.fd);
    EXPECT_EQ(clapHost.calls, (std::vector<std::string>{"timer 10", "fd " + first}));
    QarnNUT::PlugEditVST* e = editorOf(i);
    clapHost.onResize = [](void* c, std::uint32_t w, std::uint32_t h) {
        const Instance& inst = *static_cast<const Instance*>(c);
        gui(inst).setSize(inst.p, w, h);
    };
    clapHost.resizeContext = &i;
    e->chooseSize(Ombrik::ScaleChoice{false, 200});
    clapHost.calls.clear();
    const int idles = sys.idles;
    fireFd(i);
    EXPECT_EQ(sys.idles, idles + 1) << "the window's events are read";
    EXPECT_EQ(e->scalePercent(), 100) << "no reopening inside the descriptor callback";
    EXPECT_TRUE(clapHost.calls.empty());

    fireTimer(i);
    EXPECT_EQ(e->scalePercent(), 200);
    const std::string second = std::to_string(clapHost.fd);
    EXPECT_EQ(clapHost.calls, (std::vector<std::string>{"unregister fd " + first, "fd " + second}));
    fireFd(i);
    EXPECT_EQ(sys.idles, idles + 2) << "the new connection drives the editor";
    clapHost.calls.clear();
    gui(i).destroy(i.p);
    EXPECT_EQ(clapHost.calls, (std::vector<std::string>{"unregister fd " + second, "unregister timer 7"}));
}

// A state the host loads and we refuse gets no box inside the host's call;
// the open editor tells it at its next timer, once.
TEST_F(ClapGui, ARefusedStateIsToldByTheOpenEditorAfterwards) {
    Instance i(kWithEditor, clapHost);
    ASSERT_TRUE(open(i));
    MemoryStream junk;
    junk.bytes = {'\x01', '\x02', '\x03'};
    EXPECT_FALSE(i.ext<PluginState>(kExtState).load(i.p, &junk.in));
    EXPECT_TRUE(fake.dialogs.empty());
    fireTimer(i);
    fireTimer(i);
    EXPECT_EQ(dialogTexts(), std::vector<std::string>{"Error loading chunk: No header"});
}
#endif

// Other window APIs, floating windows, null pointers, calls out of order, a
// second parent, a plug-in without an editor: safe answers, nothing opened
// twice.
TEST_F(ClapGui, CarelessHostsGetSafeAnswers) {
    TestHost plainHost;
    Instance none(kWithoutEditor, plainHost);
    EXPECT_EQ(none.p->getExtension(none.p, kExtGui), nullptr) << "a plug-in without an editor";

    Instance i(kWithEditor, clapHost);
    const PluginGui& g = gui(i);
    EXPECT_TRUE(g.isApiSupported(i.p, kOurApi, false));
    for (const char* api : {kOtherApi, "cocoa", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(g.isApiSupported(i.p, api, false));
    EXPECT_FALSE(g.isApiSupported(i.p, kOurApi, true)) << "floating";
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(g.getPreferredApi(i.p, &api, &floating));
    EXPECT_STREQ(api, kOurApi);
    EXPECT_FALSE(floating);
    EXPECT_FALSE(g.getPreferredApi(i.p, nullptr, nullptr));

    const Window ours = window(), other = window(kOtherApi);
    Window nullWindow = window();
    nullWindow.ptr = nullptr;
    std::uint32_t w = 0, h = 0;
    EXPECT_FALSE(g.getSize(i.p, &w, &h)) << "before create";
    EXPECT_FALSE(g.setParent(i.p, &ours)) << "before create";
    EXPECT_FALSE(g.show(i.p));
    EXPECT_FALSE(g.hide(i.p));
    g.destroy(i.p);
    EXPECT_FALSE(g.create(i.p, kOurApi, true)) << "floating";
    EXPECT_FALSE(g.create(i.p, kOtherApi, false));
    EXPECT_FALSE(g.create(i.p, nullptr, false));
    ASSERT_TRUE(g.create(i.p, kOurApi, false));
    EXPECT_FALSE(g.create(i.p, kOurApi, false)) << "twice";
    EXPECT_FALSE(g.getSize(i.p, nullptr, &h));
    EXPECT_FALSE(g.adjustSize(i.p, &w, nullptr));
    for (double s : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(g.setScale(i.p, s)) << s;
    EXPECT_FALSE(g.setTransient(i.p, &ours));
    g.suggestTitle(i.p, nullptr);
    EXPECT_FALSE(g.getResizeHints(i.p, nullptr));
    GuiResizeHints hints{true, true, true, 1, 1};
    ASSERT_TRUE(g.getResizeHints(i.p, &hints)) << "hosts warn when a plug-in has no hints";
    EXPECT_FALSE(hints.canResizeHorizontally || hints.canResizeVertically || hints.preserveAspectRatio);
    EXPECT_FALSE(g.setParent(i.p, nullptr));
    EXPECT_FALSE(g.setParent(i.p, &other));
    EXPECT_FALSE(g.setParent(i.p, &nullWindow));
    EXPECT_FALSE(editorOf(i)->isOpen());
    ASSERT_TRUE(g.setParent(i.p, &ours));
    EXPECT_FALSE(g.setParent(i.p, &ours)) << "a second parent";
    EXPECT_TRUE(g.show(i.p));
    EXPECT_TRUE(g.show(i.p)) << "shown twice";
    EXPECT_TRUE(editorOf(i)->isOpen());
    g.destroy(i.p);
    g.destroy(i.p);
    EXPECT_FALSE(editorOf(i)->isOpen());

    // The editor open through another path of the same core.
    ASSERT_TRUE(editorOf(i)->open(reinterpret_cast<void*>(std::uintptr_t{1})));
    ASSERT_TRUE(g.create(i.p, kOurApi, false));
    EXPECT_FALSE(g.setParent(i.p, &ours));
    g.destroy(i.p);
    editorOf(i)->close();
}
