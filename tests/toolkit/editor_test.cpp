// The editor object and its frame with a fake window system: opening and
// closing, the audio thread's hand-off, the tick with the shared worker,
// parameter notification, the 100 ms rule and the plug-in menu.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/scope.h"
#include "fake_window.h"
#include "platform/fake/fake_services.h"
#include "support/test_host.h"
#include "toolkit/plug_edit.h"
#include "toolkit/plug_frame.h"

using testing_toolkit::currentSystem;
using testing_toolkit::FakeWindowSystem;

namespace {

// A display control stand-in: counts pictures and remembers which thread
// drew them and what the frame's copy of the record held.
class CountingVisuals : public QarnNUT::Control, public QarnNUT::IVisuals {
public:
    CountingVisuals(QarnNUT::PlugFrame* frame) : Control(frame, 0, 0, 10, 10), frame_(frame) {
        frame->addVisuals(this);
    }
    bool renderVisuals() override {
        ++pictures;
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        threadName = name;
        std::memcpy(&firstWord, frame_->getData(0), sizeof firstWord);
        return changes;
    }
    bool changes = true;  // what renderVisuals reports
    std::atomic<int> pictures{0};
    std::string threadName;
    std::uint32_t firstWord = 0xFFFFFFFF;

private:
    QarnNUT::PlugFrame* frame_;
};

// A control whose own constructor fails after its base joined the parent,
// as one whose buffers cannot be allocated.
class ThrowingControl : public QarnNUT::Control {
public:
    explicit ThrowingControl(QarnNUT::Container* parent) : Control(parent, 0, 0, 10, 10) { throw std::bad_alloc(); }
};

class Builder : public QarnNUT::IEditBuilder {
public:
    bool buildEditor(QarnNUT::PlugFrame* frame) override {
        visuals = withVisuals ? new CountingVisuals(frame) : nullptr;
        if (throwAfterOne)
            new ThrowingControl(frame);
        return accept;
    }
    bool withVisuals = true;
    bool accept = true;
    bool throwAfterOne = false;
    CountingVisuals* visuals = nullptr;
};

class PlugEditor : public ::testing::Test {
protected:
    void SetUp() override {
        fake.appData =
            (std::filesystem::temp_directory_path() / ("qarn-editor-test-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(fake.appData);
        currentSystem() = &sys;
        scope = new Scope(host.callback());
        editor = new QarnNUT::PlugEditVST(scope, &builder, &scope->editDescription());
        editor->windowFactory = testing_toolkit::fakeWrapperFactory;
        editor->autoScale = [](void*) { return 100; };  // not the test machine's screen
    }
    void TearDown() override {
        delete scope;  // closes the editor
        currentSystem() = nullptr;
        std::filesystem::remove_all(fake.appData);
    }
    QarnNUT::PlugFrame* open() {
        EXPECT_TRUE(editor->open(nullptr));
        return editor->frame();
    }
    std::vector<std::uint8_t> record(std::uint32_t firstWord) {
        std::vector<std::uint8_t> r(static_cast<std::size_t>(scope->editDescription().dataSize), 0);
        std::memcpy(r.data(), &firstWord, sizeof firstWord);
        return r;
    }
    std::vector<std::uint8_t> bank() {
        void* data = nullptr;
        const auto size = scope->getChunk(&data, false);
        auto* p = static_cast<std::uint8_t*>(data);
        return std::vector<std::uint8_t>(p, p + size);
    }

    platform::FakeServices fake;
    platform::ScopedFakeServices scoped{fake};
    testing_support::TestHost host;
    FakeWindowSystem sys;
    Builder builder;
    Scope* scope = nullptr;
    QarnNUT::PlugEditVST* editor = nullptr;
};

TEST_F(PlugEditor, PlugEditorReportsItselfToTheHostAndOpensOnce) {
    EXPECT_TRUE(scope->getAeffect()->flags & vst::effFlagsHasEditor);
    vst::ERect* rect = nullptr;
    ASSERT_TRUE(editor->getRect(&rect));
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 330);
    EXPECT_EQ(rect->right, 720);
    EXPECT_FALSE(editor->getRect(nullptr));

    QarnNUT::PlugFrame* frame = open();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(editor->isOpen());
    EXPECT_TRUE(sys.timerRunning);
    EXPECT_EQ(frame->width, 720);
    EXPECT_EQ(frame->height, 330);
    EXPECT_TRUE(editor->open(nullptr));  // a second open changes nothing
    EXPECT_EQ(editor->frame(), frame);

    editor->close();
    EXPECT_FALSE(editor->isOpen());
    EXPECT_TRUE(sys.windowGone);
    editor->close();  // closing a closed editor does nothing
}

TEST_F(PlugEditor, PlugEditorRefusesToOpenWhenTheBuilderFails) {
    builder.accept = false;
    EXPECT_FALSE(editor->open(nullptr));
    EXPECT_FALSE(editor->isOpen());
    EXPECT_TRUE(sys.windowGone);
}

TEST_F(PlugEditor, PlugEditorFailedOpensLeaveTheLockFreeAndTheEditorUsable) {
    const struct {
        const char* what;
        int throwWindows, failWindows;
        bool builderThrows;
        std::size_t dialogs;
    } cases[] = {
        {"the window factory throws", 1, 0, false, 0},
        {"a control of the builder throws", 0, 0, true, 0},
        {"the window is not created", 0, 1, false, 1},  // told once, not again for the timer
    };
    const auto r = record(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.dialogs.clear();
        sys.windowGone = false;
        sys.throwWindows = c.throwWindows;
        sys.failWindows = c.failWindows;
        builder.throwAfterOne = c.builderThrows;
        EXPECT_FALSE(editor->open(nullptr));
        EXPECT_FALSE(editor->isOpen());
        EXPECT_FALSE(sys.timerRunning);
        EXPECT_EQ(fake.dialogs.size(), c.dialogs);
        if (c.dialogs) {
            EXPECT_EQ(fake.dialogs[0].text, "Failed to create a control.");
        }
        // The lock is free: the audio side gets in, the GUI side does not spin.
        EXPECT_TRUE(editor->publishDisplayData(r.data()));
        EXPECT_FALSE(editor->isEditorOpen());
        editor->close();
        builder.throwAfterOne = false;
        ASSERT_NE(open(), nullptr);
        editor->close();
    }
}

TEST_F(PlugEditor, PlugEditorSurvivesAHostThatDestroysItsWindowFirst) {
    for (int cycle = 0; cycle < 10; ++cycle) {
        SCOPED_TRACE(cycle);
        QarnNUT::PlugFrame* frame = open();
        ASSERT_NE(frame, nullptr);
        frame->onTimer();
        // The host tears its window down, ours with it (WM_DESTROY, WM_NCDESTROY).
        static_cast<QarnNUT::Winwrapper*>(frame->parent)->native()->destroy();
        EXPECT_FALSE(editor->isOpen());
        EXPECT_EQ(editor->frame(), nullptr);
        editor->idle();
        editor->idle();
        editor->close();
    }
    // A fresh editor in a new window, drawing pictures.
    QarnNUT::PlugFrame* frame = open();
    ASSERT_NE(frame, nullptr);
    auto r = record(9);
    frame->onTimer();
    editor->publishDisplayData(r.data());
    frame->onTimer();
    frame->onTimer();
    EXPECT_EQ(builder.visuals->pictures, 2);
    EXPECT_EQ(builder.visuals->firstWord, 9u);
}

TEST_F(PlugEditor, PlugFrameDrawsOnTheGuiThreadWhenThePoolHasNoWorker) {
    // A pool none of whose workers could start, already in its holder.
    QarnNUT::VisualsPoolHolder holder;
    holder.pool.store(new QarnNUT::IVisualsPool("never started", 0));
    holder.refCount.store(1);
    editor->poolHolder = &holder;
    QarnNUT::PlugFrame* frame = open();
    CountingVisuals* v = builder.visuals;
    frame->onTimer();  // hangs if the task waits for a worker
    EXPECT_EQ(v->pictures, 1);
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    EXPECT_EQ(v->threadName, name);
    auto r = record(5);
    editor->publishDisplayData(r.data());
    frame->onTimer();
    frame->onTimer();
    EXPECT_EQ(v->pictures, 2);
    const std::string said = "the worker thread could not be started";
    const auto first = fake.debugLog.find(said);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(fake.debugLog.find(said, first + 1), std::string::npos) << "said once";
    editor->close();
    QarnNUT::releaseVisualsPool(holder);
    EXPECT_EQ(holder.pool.load(), nullptr);
}

TEST_F(PlugEditor, PlugEditorHandOffCopiesOnlyWhatTheGuiTook) {
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(scope->editDescription().dataSize), 0xAA);
    // The zero-filled record counts as fresh until taken once.
    auto r1 = record(1), r2 = record(2);
    EXPECT_TRUE(editor->publishDisplayData(r1.data()));  // not copied: the zero record is pending
    ASSERT_TRUE(editor->takeDisplayData(dst.data()));
    EXPECT_EQ(dst[0], 0);
    EXPECT_FALSE(editor->takeDisplayData(dst.data()));  // nothing new
    EXPECT_TRUE(editor->publishDisplayData(r1.data()));
    EXPECT_TRUE(editor->publishDisplayData(r2.data()));  // dropped: r1 not taken yet
    ASSERT_TRUE(editor->takeDisplayData(dst.data()));
    EXPECT_EQ(dst[0], 1);

    // While the GUI holds the lock the audio side gives up at once.
    ASSERT_TRUE(editor->tryLock());
    EXPECT_FALSE(editor->publishDisplayData(r2.data()));
    EXPECT_FALSE(editor->parameterChanged(0, 0.5f));
    EXPECT_TRUE(editor->isEditorOpen());  // busy counts as open
    editor->unlock();
    EXPECT_FALSE(editor->isEditorOpen());
}

TEST_F(PlugEditor, PlugFrameTickRendersFreshRecordsOnTheVisualsWorker) {
    QarnNUT::PlugFrame* frame = open();
    CountingVisuals* v = builder.visuals;
    frame->onTimer();  // the zero record: one picture
    EXPECT_EQ(v->pictures, 1);
    EXPECT_EQ(v->threadName, "Qarn visuals");
    EXPECT_EQ(v->firstWord, 0u);
    EXPECT_TRUE(frame->taskInFlight());

    auto r = record(7);
    editor->publishDisplayData(r.data());
    const int before = sys.invalidations;
    frame->onTimer();  // observes the finished task: repaint, no new record
    EXPECT_FALSE(frame->taskInFlight());
    EXPECT_GT(sys.invalidations, before);
    EXPECT_EQ(v->pictures, 1);
    frame->onTimer();
    EXPECT_EQ(v->pictures, 2);
    EXPECT_EQ(v->firstWord, 7u);
    frame->onTimer();
    frame->onTimer();  // nothing published: no picture
    EXPECT_EQ(v->pictures, 2);
    // A picture like the last one is not painted again.
    v->changes = false;
    r = record(8);
    editor->publishDisplayData(r.data());
    frame->onTimer();
    const int unchanged = sys.invalidations;
    frame->onTimer();
    EXPECT_EQ(v->pictures, 3);
    EXPECT_FALSE(frame->taskInFlight());
    EXPECT_EQ(sys.invalidations, unchanged);
}

TEST_F(PlugEditor, PlugFrameWithoutVisualsRepaintsForEachRecord) {
    builder.withVisuals = false;
    QarnNUT::PlugFrame* frame = open();
    const int before = sys.invalidations;
    frame->onTimer();
    EXPECT_GT(sys.invalidations, before);
    EXPECT_FALSE(frame->taskInFlight());
}

TEST_F(PlugEditor, PlugFrameReportsEveryParameterAfterOpenAndHostChangesAtTheNextTick) {
    for (int i = 0; i < Scope::kNumParams; ++i) editor->setValue(i, 0.123f);
    QarnNUT::PlugFrame* frame = open();
    frame->onTimer();
    for (int i = 0; i < Scope::kNumParams; ++i) EXPECT_EQ(editor->value(i), scope->getParameter(i)) << i;

    scope->setParameter(Scope::kMode, 0.5f);
    EXPECT_NE(editor->value(Scope::kMode), 0.5f);
    frame->onTimer();
    EXPECT_EQ(editor->value(Scope::kMode), 0.5f);

    // A busy lock leaves the change for the next tick.
    scope->setParameter(Scope::kFreeze, 1.0f);
    ASSERT_TRUE(editor->tryLock());
    scope->notifyEditor(editor);  // what the tick's last step does
    editor->unlock();
    EXPECT_NE(editor->value(Scope::kFreeze), 1.0f);
    frame->onTimer();
    EXPECT_EQ(editor->value(Scope::kFreeze), 1.0f);
}

TEST_F(PlugEditor, PlugFrameSetParameterRunsALateTickOnlyAfter100Ms) {
    QarnNUT::PlugFrame* frame = open();
    fake.clock = 1000;
    frame->onTimer();
    frame->onTimer();  // let the first picture's task be observed
    ASSERT_EQ(frame->lastTick(), 1000u);

    host.log().calls.clear();
    fake.clock = 1100;
    frame->setParameter(Scope::kFreeze, 1.0f);
    EXPECT_EQ(frame->lastTick(), 1000u);  // within 100 ms: no tick
    EXPECT_EQ(scope->getParameter(Scope::kFreeze), 1.0f);
    ASSERT_FALSE(host.log().calls.empty());
    EXPECT_EQ(host.log().calls.back().opcode, vst::audioMasterAutomate);

    fake.clock = 1101;
    frame->setParameter(Scope::kFreeze, 0.0f);
    EXPECT_EQ(frame->lastTick(), 1101u);
}

TEST_F(PlugEditor, PlugFrameIPlugDataAnswersForParametersAndLearning) {
    QarnNUT::PlugFrame* frame = open();
    char text[128] = {};
    frame->getStepText(Scope::kMode, 2, 5, text);
    EXPECT_STREQ(text, "scope");
    frame->getDefaultText(Scope::kFreq, text);
    EXPECT_STREQ(text, "log");
    EXPECT_EQ(frame->getParameter(Scope::kFreq, text), 1.0f);
    EXPECT_STREQ(text, "log");
    EXPECT_EQ(frame->getParameter(99, nullptr), 0.0f);
    EXPECT_EQ(frame->getAccentColour(), 0x88ffffu);
    EXPECT_EQ(frame->getData(0)[0], 0);
    EXPECT_EQ(frame->getData(1u << 30), nullptr);

    frame->setParameter(Scope::kMode, 1.0f);
    frame->resetParameter(Scope::kMode);
    EXPECT_EQ(scope->getParameter(Scope::kMode), 0.0f);

    EXPECT_EQ(frame->getMidiMapping(Scope::kMode), 0xFFFFFFFFu);
    frame->learn(Scope::kMode);
    EXPECT_TRUE(frame->isLearning(Scope::kMode));
    frame->cancelLearn();
    EXPECT_FALSE(frame->isLearning(Scope::kMode));
    frame->learn(Scope::kMode);
    frame->unlearn(Scope::kPeaks);
    EXPECT_FALSE(frame->isLearning(Scope::kMode));
}

// The window is cleared black, with no quad over it; the logo needs the
// atlas, which this test has not (the screen tests see it).
TEST_F(PlugEditor, PlugFrameClearsTheWindowBlack) {
    QarnNUT::PlugFrame* frame = open();
    testing_render::RecordingDevice device;
    device.render(*static_cast<QarnNUT::Winwrapper*>(frame->parent));
    EXPECT_TRUE(device.cleared);
    EXPECT_EQ(device.clearColour & 0x00FFFFFFu, 0u) << std::hex << device.clearColour;
    for (const auto& call : device.calls)
        for (const auto& q : call.quads)
            EXPECT_FALSE(q.x0 <= 0 && q.y0 <= 0 && q.x1 >= 720 && q.y1 >= 330) << "a quad over the whole window";
    frame->releaseResources();
}

// The plug-in menu of the bottom-right corner, through real routing.
TEST_F(PlugEditor, PlugFrameCornerMenuOpensOnlyInsideTheCorner) {
    QarnNUT::PlugFrame* frame = open();
    auto* wrapper = static_cast<QarnNUT::Winwrapper*>(frame->parent);
    using E = QarnNUT::Winwrapper::MouseEvent;
    // The counting control covers (0,0)-(10,10) only.
    wrapper->handleMouse(E::Down, 720 - 90, 329, 1, 0);
    wrapper->handleMouse(E::Down, 719, 330 - 30, 1, 0);
    EXPECT_TRUE(sys.menus.empty());
    wrapper->handleMouse(E::Down, 720 - 89, 329, 2, 0);
    ASSERT_EQ(sys.menus.size(), 1u);
    const auto& m = sys.menus[0];
    EXPECT_EQ(m.items,
              (std::vector<std::string>{"&Save defaults...", "&Load defaults...", "Load &factory defaults...", "-",
                                        "Visit the Halvorix &web site...", "-",
                                        "Readings{Levels and loudness|Correlation|Peak label|Reset on play}",
                                        "Size{Auto (100 %) (checked)|100 %|125 %|150 %|175 %|200 %|250 %|300 %}"}));
    EXPECT_EQ(m.ids, (std::vector<std::uint32_t>{0, 1, 2, 0, 3, 0, 0, 0x200, 0x201, 0x202, 0x203, 0, 0x100,
                                                 0x100 + 100, 0x100 + 125, 0x100 + 150, 0x100 + 175, 0x100 + 200,
                                                 0x100 + 250, 0x100 + 300}));
    EXPECT_EQ(m.x, 720);
    EXPECT_EQ(m.y, 330);
    EXPECT_EQ(m.align, QarnNUT::Menu::kAlignRight);
    EXPECT_TRUE(wrapper->isMenuOpenFor(frame));
    // A press that a child takes never reaches the menu.
    wrapper->handleMouse(E::Down, 5, 5, 1, 0);
    EXPECT_EQ(sys.menus.size(), 1u);
}

// A program's hooks (the live program): its submenu leads the second group,
// its items' commands come back to it alone, and its status line reaches
// the controls; without hooks the menu is the one above.
TEST_F(PlugEditor, PlugFrameAppHooksAddASubmenuAndAStatusLine) {
    struct Hooks final : QarnNUT::IAppHooks {
        const char* menuTitle() override { return "Input"; }
        void fillMenu(QarnNUT::Menu& menu) override {
            menu.addItem("Monitor", kFirstId, true, true);
            menu.addItem("Mic", kFirstId + 1, true);
        }
        void menuChosen(std::int32_t index) override { chosen.push_back(index); }
        const char* statusLine() override { return "no input: gone"; }
        std::vector<std::int32_t> chosen;
    } hooks;
    editor->appHooks = &hooks;
    QarnNUT::PlugFrame* frame = open();
    auto* wrapper = static_cast<QarnNUT::Winwrapper*>(frame->parent);
    wrapper->handleMouse(QarnNUT::Winwrapper::MouseEvent::Down, 719, 329, 2, 0);
    ASSERT_EQ(sys.menus.size(), 1u);
    const auto& items = sys.menus[0].items;
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[6], "Input{Monitor (checked)|Mic}");
    EXPECT_EQ(items[7].substr(0, 9), "Readings{");
    const float mode = scope->getParameter(Scope::kMode);
    wrapper->handleCommand(QarnNUT::IAppHooks::kFirstId + 1);
    wrapper->menuOpening(frame);
    wrapper->handleCommand(QarnNUT::PlugFrame::kReadingsLevels + 0);  // not the program's
    EXPECT_EQ(hooks.chosen, std::vector<std::int32_t>{1});
    EXPECT_FLOAT_EQ(scope->getParameter(Scope::kMode), mode);
    EXPECT_STREQ(static_cast<QarnNUT::IPlugData*>(frame)->statusLine(), "no input: gone");
    Ombrik::setProcessReadings(Ombrik::ReadingsChoice{});  // the check above turned levels on
    editor->close();
    editor->appHooks = nullptr;
    frame = open();
    EXPECT_EQ(static_cast<QarnNUT::IPlugData*>(frame)->statusLine(), nullptr);
}

TEST_F(PlugEditor, PlugFrameMenuCommandsSaveLoadAndOpenTheWebSite) {
    QarnNUT::PlugFrame* frame = open();
    auto* wrapper = static_cast<QarnNUT::Winwrapper*>(frame->parent);
    const std::string path = scope->defaultsPath();

    sys.answers = {false};  // Cancel writes nothing
    wrapper->menuOpening(frame);
    wrapper->handleCommand(QarnNUT::PlugFrame::kSaveDefaults);
    ASSERT_EQ(sys.questions.size(), 1u);
    EXPECT_EQ(sys.questions[0],
              "Qarn Analyzer|Saving new defaults for:\n - parameter values (current values) and presets\n - MIDI "
              "mappings (current mappings)\n");
    EXPECT_FALSE(std::filesystem::exists(path));

    scope->setParameter(Scope::kMode, 0.75f);
    const auto expected = bank();
    wrapper->menuOpening(frame);
    wrapper->handleCommand(QarnNUT::PlugFrame::kSaveDefaults);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(saved, expected);
    EXPECT_TRUE(fake.dialogs.empty());

    // A save that fails says so: a file where the vendor folder should be,
    // then no application-data folder at all.
    const std::string appData = fake.appData;
    std::ofstream(appData + "/blocked") << "x";
    for (const std::string& folder : {appData + "/blocked", std::string()}) {
        fake.appData = folder;
        fake.dialogs.clear();
        wrapper->menuOpening(frame);
        wrapper->handleCommand(QarnNUT::PlugFrame::kSaveDefaults);
        ASSERT_EQ(fake.dialogs.size(), 1u) << folder;
        EXPECT_EQ(fake.dialogs[0].caption, "Qarn Analyzer error");
        EXPECT_EQ(fake.dialogs[0].text, folder.empty()
                                            ? "The defaults were not saved: this system names no folder for them."
                                            : "The defaults were not saved to\n" + folder +
                                                  "/Halvorix/Qarn Analyzer.defaults\nThe previous defaults stay.");
    }
    fake.appData = appData;

    scope->setParameter(Scope::kMode, 0.0f);
    wrapper->menuOpening(frame);
    wrapper->handleCommand(QarnNUT::PlugFrame::kLoadDefaults);
    EXPECT_EQ(sys.questions.back(), "Qarn Analyzer|Loading default settings and presets.");
    EXPECT_FLOAT_EQ(scope->getParameter(Scope::kMode), 0.75f);

    wrapper->menuOpening(frame);
    wrapper->handleCommand(QarnNUT::PlugFrame::kFactoryDefaults);
    EXPECT_EQ(sys.questions.back(), "Qarn Analyzer|Loading factor default settings and presets.");
    // No factory presets in the module: the settings stay as the user's guide says.
    EXPECT_FLOAT_EQ(scope->getParameter(Scope::kMode), 0.75f);

    const std::size_t asked = sys.questions.size();
    wrapper->menuOpening(frame);
    wrapper->handleCommand(QarnNUT::PlugFrame::kWebSite);
    EXPECT_EQ(sys.questions.size(), asked);  // no question for the web site
    ASSERT_EQ(fake.openedAddresses.size(), 1u);
    EXPECT_EQ(fake.openedAddresses[0], QarnNUT::PlugFrame::kWebAddress);
}

// The Size submenu: Auto with the step it stands for now, every step that
// opens, and the stored choice checked (not the size in use).
TEST_F(PlugEditor, PlugFrameSizeMenuShowsAutoAndChecksTheStoredChoice) {
    const struct {
        Ombrik::ScaleChoice choice;
        std::int32_t automatic, largest;
        const char* size;
    } cases[] = {
        {{}, 150, 300, "Size{Auto (150 %) (checked)|100 %|125 %|150 %|175 %|200 %|250 %|300 %}"},
        {{false, 200}, 125, 300, "Size{Auto (125 %)|100 %|125 %|150 %|175 %|200 % (checked)|250 %|300 %}"},
        {{false, 100}, 100, 300, "Size{Auto (100 %)|100 % (checked)|125 %|150 %|175 %|200 %|250 %|300 %}"},
        // Not a step: Auto is 100; above the largest step that opens: that one.
        {{}, 137, 175, "Size{Auto (100 %) (checked)|100 %|125 %|150 %|175 %}"},
        {{}, 300, 175, "Size{Auto (175 %) (checked)|100 %|125 %|150 %|175 %}"},
    };
    using E = QarnNUT::Winwrapper::MouseEvent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_TRUE(scope->saveEditorScaleChoice(c.choice));
        static std::int32_t automatic;
        automatic = c.automatic;
        editor->autoScale = [](void*) { return automatic; };
        editor->largestScale = c.largest;
        QarnNUT::PlugFrame* frame = open();
        auto* wrapper = static_cast<QarnNUT::Winwrapper*>(frame->parent);
        wrapper->handleMouse(E::Down, frame->width - 1, frame->height - 1, 1, 0);
        ASSERT_FALSE(sys.menus.empty());
        EXPECT_EQ(sys.menus.back().items.back(), c.size);
        wrapper->handleCaptureChanged();
        editor->close();
    }
}

// A Readings check is the process's at once: every open editor's tick hands
// it to its plug-in, a later instance starts with it, the menu shows it, and
// the settings file keeps it beside its other lines.
TEST_F(PlugEditor, PlugFrameReadingsChecksReachEveryInstanceAndTheFile) {
    Ombrik::setProcessReadings(Ombrik::ReadingsChoice{});  // earlier tests of this process
    const std::string path = scope->settingsPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "editor-scale=100\nother=kept\n";
    QarnNUT::PlugFrame* frame = open();
    auto* wrapper = static_cast<QarnNUT::Winwrapper*>(frame->parent);
    auto menuReadings = [&] {
        using E = QarnNUT::Winwrapper::MouseEvent;
        wrapper->handleMouse(E::Down, frame->width - 1, frame->height - 1, 1, 0);
        const std::string items = sys.menus.back().items.at(6);
        wrapper->handleCaptureChanged();
        return items;
    };
    auto choose = [&](std::int32_t id) {
        wrapper->menuOpening(frame);
        wrapper->handleCommand(id);
    };
    frame->onTimer();
    EXPECT_FALSE(scope->readingsOn());

    choose(QarnNUT::PlugFrame::kReadingsCorrelation);
    EXPECT_FALSE(scope->readingsOn()) << "taken at the tick, not inside the menu";
    frame->onTimer();
    EXPECT_TRUE(scope->readingsOn());
    EXPECT_EQ(frame->readings()->choice.bits(), 2u);
    Scope later(host.callback());
    EXPECT_TRUE(later.readingsOn());
    choose(QarnNUT::PlugFrame::kReadingsPeakLabel);
    EXPECT_EQ(menuReadings(), "Readings{Levels and loudness|Correlation (checked)|Peak label (checked)|Reset on play}");
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text,
              "editor-scale=100\nother=kept\nreadings-levels=off\nreadings-correlation=on\nreadings-peak-label=on\n"
              "readings-reset-on-play=off\n");

    choose(QarnNUT::PlugFrame::kReadingsCorrelation);
    frame->onTimer();
    EXPECT_FALSE(scope->readingsOn()) << "the peak label alone measures nothing on the audio side";
    EXPECT_EQ(frame->readings()->choice.bits(), 4u);
    Ombrik::setProcessReadings(Ombrik::ReadingsChoice{});
}

// Choosing a size stores it and asks the host for room; a host that agrees
// gets the editor reopened at the next idle call, never inside the handler.
TEST_F(PlugEditor, PlugEditorSizeChoiceReopensTheEditorWhenTheHostResizes) {
    host.log().sizeWindowAnswer = 1;
    QarnNUT::PlugFrame* frame = open();
    auto* wrapper = static_cast<QarnNUT::Winwrapper*>(frame->parent);
    auto sizeCalls = [&] {
        std::vector<std::pair<int, std::intptr_t>> out;
        for (const auto& call : host.log().calls)
            if (call.opcode == vst::audioMasterSizeWindow)
                out.emplace_back(call.index, call.value);
        return out;
    };
    auto choose = [&](std::int32_t id) {
        QarnNUT::Winwrapper* w = static_cast<QarnNUT::Winwrapper*>(editor->frame()->parent);
        w->menuOpening(editor->frame());
        w->handleCommand(id);
    };

    choose(QarnNUT::PlugFrame::kSizeAuto + 150);
    EXPECT_TRUE(scope->editorScaleChoice() == (Ombrik::ScaleChoice{false, 150}));
    EXPECT_EQ(sizeCalls(), (std::vector<std::pair<int, std::intptr_t>>{{1080, 495}}));
    // Still the old tree, while effEditGetRect already answers the new size.
    EXPECT_EQ(editor->frame(), frame);
    EXPECT_EQ(wrapper->width, 720);
    EXPECT_FALSE(sys.windowGone);
    vst::ERect* rect = nullptr;
    ASSERT_TRUE(editor->getRect(&rect));
    EXPECT_EQ(rect->right, 1080);
    EXPECT_EQ(rect->bottom, 495);

    editor->idle();
    EXPECT_TRUE(sys.windowGone);
    ASSERT_NE(editor->frame(), nullptr);
    auto* reopened = static_cast<QarnNUT::Winwrapper*>(editor->frame()->parent);
    EXPECT_EQ(editor->scalePercent(), 150);
    EXPECT_EQ(reopened->width, 1080);
    EXPECT_EQ(reopened->height, 495);
    EXPECT_EQ(reopened->scalePercent, 150);  // the popups' size
    EXPECT_EQ(editor->frame()->width, 1080);
    EXPECT_TRUE(sys.timerRunning);

    // The size in use asks nothing; Auto goes back to the screen's step.
    choose(QarnNUT::PlugFrame::kSizeAuto + 150);
    EXPECT_EQ(sizeCalls().size(), 1u);
    choose(QarnNUT::PlugFrame::kSizeAuto);
    EXPECT_TRUE(scope->editorScaleChoice() == Ombrik::ScaleChoice{});
    EXPECT_EQ(sizeCalls().back(), (std::pair<int, std::intptr_t>{720, 330}));
    editor->idle();
    EXPECT_EQ(editor->frame()->width, 720);
    EXPECT_TRUE(fake.dialogs.empty());
}

// A host that refuses keeps the editor at its size; the choice is stored and
// the next open takes it; the refusal is told once.
TEST_F(PlugEditor, PlugEditorSizeChoiceWaitsForTheNextOpenWhenTheHostRefuses) {
    host.log().sizeWindowAnswer = 0;
    QarnNUT::PlugFrame* frame = open();
    auto* wrapper = static_cast<QarnNUT::Winwrapper*>(frame->parent);
    for (std::int32_t percent : {200, 150}) {
        wrapper->menuOpening(frame);
        wrapper->handleCommand(QarnNUT::PlugFrame::kSizeAuto + percent);
        editor->idle();
        EXPECT_EQ(editor->frame(), frame);
        EXPECT_FALSE(sys.windowGone);
        vst::ERect* rect = nullptr;
        ASSERT_TRUE(editor->getRect(&rect));
        EXPECT_EQ(rect->right, 720);
    }
    EXPECT_EQ(std::count_if(host.log().calls.begin(), host.log().calls.end(),
                            [](const auto& c) { return c.opcode == vst::audioMasterSizeWindow; }),
              2);
    ASSERT_EQ(fake.dialogs.size(), 1u);
    EXPECT_EQ(fake.dialogs[0].caption, "Qarn Analyzer");
    EXPECT_EQ(fake.dialogs[0].text, QarnNUT::PlugEditVST::kSizeRefusedText);
    EXPECT_EQ(fake.dialogs[0].style & 0xF, static_cast<std::uint32_t>(platform::kMbOk));

    editor->close();
    vst::ERect* rect = nullptr;
    ASSERT_TRUE(editor->getRect(&rect));
    EXPECT_EQ(rect->right, 1080);
    EXPECT_EQ(rect->bottom, 495);
    open();
    EXPECT_EQ(editor->frame()->width, 1080);
}

// The window moved to a screen of another DPI: Auto follows it as a size
// change does (silently when refused); a chosen step stays.
TEST_F(PlugEditor, PlugEditorDpiChangeResizesOnlyAuto) {
    static std::int32_t automatic;
    automatic = 100;
    editor->autoScale = [](void*) { return automatic; };
    auto sizeCalls = [&] {
        return std::count_if(host.log().calls.begin(), host.log().calls.end(),
                             [](const auto& c) { return c.opcode == vst::audioMasterSizeWindow; });
    };
    host.log().sizeWindowAnswer = 1;
    open();
    automatic = 200;
    static_cast<QarnNUT::Winwrapper*>(editor->frame()->parent)->handleDpiChanged();
    editor->idle();
    EXPECT_EQ(sizeCalls(), 1);
    EXPECT_EQ(editor->frame()->width, 1440);

    ASSERT_TRUE(scope->saveEditorScaleChoice({false, 200}));
    automatic = 150;
    static_cast<QarnNUT::Winwrapper*>(editor->frame()->parent)->handleDpiChanged();
    EXPECT_EQ(sizeCalls(), 1);

    ASSERT_TRUE(scope->saveEditorScaleChoice({}));
    host.log().sizeWindowAnswer = 0;
    static_cast<QarnNUT::Winwrapper*>(editor->frame()->parent)->handleDpiChanged();
    editor->idle();
    EXPECT_EQ(sizeCalls(), 2);
    EXPECT_EQ(editor->frame()->width, 1440);
    EXPECT_TRUE(fake.dialogs.empty());
}

// The audio thread publishes while the GUI thread ticks and the worker
// renders: run under ThreadSanitizer too.
TEST_F(PlugEditor, PlugEditorAudioGuiAndWorkerTogether) {
    QarnNUT::PlugFrame* frame = open();
    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    std::thread audio([&] {
        std::uint32_t n = 1;
        auto r = record(0);
        while (!stop.load()) {
            std::memcpy(r.data(), &n, sizeof n);
            if (editor->publishDisplayData(r.data()))
                ++published;
            ++n;
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 400; ++i) {
        frame->onTimer();
        if (i % 50 == 0)
            scope->setParameter(Scope::kMode, (i / 50 % 5) * 0.25f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop = true;
    audio.join();
    EXPECT_GT(builder.visuals->pictures, 10);
    EXPECT_GT(published, 0);
    editor->close();
}

}  // namespace
