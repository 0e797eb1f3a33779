// The analyzer's editor on a fake window: which controls each mode shows,
// a mode change from the host, reset after saved defaults, a reopened
// editor that shows the last picture at once, and the layout and mouse
// input at larger sizes.
#include "editor/editor_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "analyzer/scope.h"
#include "display/spectrum.h"
#include "platform/fake/fake_services.h"
#include "support/test_host.h"
#include "toolkit/fake_window.h"
#include "toolkit/plug_controls.h"
#include "toolkit/plug_frame.h"

namespace {

// Each test builds a Scope on a test host with an editor around it that uses fake window wrappers;
// the test opens the editor itself.
class ScopeEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved defaults and scale choices go to a temporary directory named by the process id, so
        // test processes running side by side do not share files; TearDown removes it.
        fake.appData =
            (std::filesystem::temp_directory_path() / ("qarn-layout-" + std::to_string(::getpid()))).string();
        // The fake window system is made current before the Scope and editor are built, so both
        // use it from the start.
        testing_toolkit::currentSystem() = &sys;
        scope = new Scope(host.callback());
        editor = new QarnNUT::PlugEditVST(scope, &scopeEditBuilder(), &scope->editDescription());
        editor->windowFactory = testing_toolkit::fakeWrapperFactory;
        // A fixed answer of 100 keeps chooseScale's automatic path independent of the screen the
        // tests run on.
        editor->autoScale = [](void*) { return 100; };  // not the test machine's screen
    }
    void TearDown() override {
        // The scope is deleted while the fake system is still current; only then is the global
        // cleared and the directory removed.
        delete scope;
        testing_toolkit::currentSystem() = nullptr;
        std::filesystem::remove_all(fake.appData);
    }
    // The labels of the parameter controls a paint leaves visible, in
    // creation order.
    std::vector<std::string> visibleRow() {
        QarnNUT::PlugFrame* frame = editor->frame();
        // Parameters set from the host side reach the frame only on a timer tick, so the tick must
        // come before the paint that decides which controls are visible.
        frame->onTimer();  // the host's values reach the editor
        paint();
        std::vector<std::string> labels;
        collect(frame, labels);
        return labels;
    }
    // The paint goes through the window wrapper that is the frame's parent, the same way a
    // window's paint message would arrive.
    void paint() { static_cast<QarnNUT::Winwrapper*>(editor->frame()->parent)->handlePaint(); }
    // Depth-first in child order. A hidden child is skipped together with its whole subtree,
    // because the continue comes before the recursion.
    static void collect(QarnNUT::Container* c, std::vector<std::string>& out) {
        for (QarnNUT::Control* child : c->children) {
            if (!child->visible)
                continue;
            if (auto* s = dynamic_cast<QarnNUT::PlugSwitch*>(child))
                out.push_back(s->label);
            if (auto* m = dynamic_cast<QarnNUT::PlugMenu*>(child))
                out.push_back(m->label);
            if (auto* inner = dynamic_cast<QarnNUT::Container*>(child))
                collect(inner, out);
        }
    }

    // fake must be declared before scoped, because members are built in declaration order and
    // scoped is given fake; they are destroyed in reverse order.
    platform::FakeServices fake;
    platform::ScopedFakeServices scoped{fake};
    testing_support::TestHost host;
    testing_toolkit::FakeWindowSystem sys;
    Scope* scope = nullptr;
    QarnNUT::PlugEditVST* editor = nullptr;
};

// The editor opens with no parent window; the fake wrapper factory supplies the window.
TEST_F(ScopeEditor, EachModeShowsItsBottomRow) {
    ASSERT_TRUE(editor->open(nullptr));
    QarnNUT::PlugFrame* frame = editor->frame();
    // freeze, mode, the pages, the display last (under the controls).
    ASSERT_EQ(frame->children.size(), 4u);
    // After freeze and mode come the page container, then the display, which is added last so it
    // lies under the controls.
    EXPECT_NE(dynamic_cast<QarnNUT::PlugMulti*>(frame->children[2]), nullptr);
    EXPECT_NE(dynamic_cast<QarnNUT::Spectrum*>(frame->children[3]), nullptr);

    using Row = std::vector<std::string>;
    // The values 0, 0.25, 0.5, 0.75 and 1.0 select the five modes in turn.
    const struct {
        float mode;
        Row row;
    } cases[] = {
        {0.0f, {"freeze", "mode", "freq scale", "weight", "peak hold", "color"}},
        {0.25f, {"freeze", "mode", "color", "palette"}},
        {0.5f, {"freeze", "mode", "draw", "stereo"}},
        {0.75f, {"freeze", "mode", "palette", "autozoom", "type"}},
        {1.0f, {"freeze", "mode", "freq scale", "scroll", "channels"}},
    };
    for (const auto& c : cases) {
        // Setting the value on the scope rather than on the frame tests the host's path into the
        // editor, which visibleRow completes with its timer tick.
        scope->setParameter(Scope::kMode, c.mode);  // from the host
        EXPECT_EQ(visibleRow(), c.row) << c.mode;
    }
}

// The saved value must win over the built-in default: the mode is saved at 0.5, moved to 1.0 from
// the editor, and a reset must bring back 0.5.
TEST_F(ScopeEditor, ResetAfterSavingDefaultsRestoresTheSavedValue) {
    ASSERT_TRUE(editor->open(nullptr));
    QarnNUT::PlugFrame* frame = editor->frame();
    scope->setParameter(Scope::kMode, 0.5f);
    ASSERT_TRUE(scope->saveDefaults());
    frame->setParameter(Scope::kMode, 1.0f);
    frame->resetParameter(Scope::kMode);
    EXPECT_EQ(scope->getParameter(Scope::kMode), 0.5f);
}

// The sample rate and block size are set before mains is switched on, so the plug-in processes
// audio as it would in a running host.
TEST_F(ScopeEditor, ReopenedEditorOfASuspendedPlugInShowsTheLastPictureAtOnce) {
    vst::AEffect* effect = scope->getAeffect();
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    ASSERT_TRUE(editor->open(nullptr));
    editor->frame()->onTimer();  // the GUI takes the first record
    // A tone reaches the editor and is drawn.
    std::vector<float> left(512), right(512), outL(512), outR(512);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (int block = 0, n = 0; block < 20; ++block) {
        // 0.0713 radians per sample at 44100 Hz is a tone of about 500 Hz; 20 blocks of 512 give
        // 10240 samples.
        for (int i = 0; i < 512; ++i, ++n) left[i] = right[i] = 0.5f * std::sin(0.0713f * static_cast<float>(n));
        effect->processReplacing(effect, in, out, 512);
    }
    // Two timer ticks carry the recorded audio into the display and draw it.
    editor->frame()->onTimer();
    editor->frame()->onTimer();
    auto* display = dynamic_cast<QarnNUT::Spectrum*>(editor->frame()->children[3]);
    ASSERT_NE(display, nullptr);
    // 720 x 300 is the display's size at the fixed 100 % scale.
    const std::vector<std::uint32_t> tone(display->pixels(), display->pixels() + 720 * 300);
    editor->close();
    // With mains off no more records arrive, so whatever the reopened editor shows can only be the
    // picture that was kept.
    effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);  // no more records

    ASSERT_TRUE(editor->open(nullptr));
    // Reopening builds a new frame, so the display pointer is looked up again.
    display = dynamic_cast<QarnNUT::Spectrum*>(editor->frame()->children[3]);
    editor->frame()->onTimer();
    editor->frame()->onTimer();
    paint();
    const std::vector<std::uint32_t> shown(display->pixels(), display->pixels() + 720 * 300);
    EXPECT_EQ(shown, tone);
    ASSERT_NE(display->texture(), nullptr);
    // The paint has created and filled the texture; its texels must match the pixels shown.
    auto* texture = static_cast<testing_render::RecordingTexture*>(display->texture());
    EXPECT_TRUE(std::equal(texture->texels.begin(), texture->texels.end(), display->pixels()));
}

// The bottom row of each mode in units of the 100 % layout: label and left
// edge (every control is 80 x 12 at y = 310).
struct RowControl {
    const char* label;
    int x;
};
const struct {
    float mode;
    // The rows list controls in creation order, not by position: in the 0.75 row, palette comes
    // before autozoom although it sits further right. Lookup is by label, so the order does not
    // matter here.
    std::vector<RowControl> row;
} kRows[] = {
    {0.0f, {{"freeze", 10}, {"mode", 105}, {"freq scale", 200}, {"weight", 292}, {"peak hold", 385}, {"color", 463}}},
    {0.25f, {{"freeze", 10}, {"mode", 105}, {"color", 463}, {"palette", 540}}},
    {0.5f, {{"freeze", 10}, {"mode", 105}, {"draw", 200}, {"stereo", 295}}},
    {0.75f, {{"freeze", 10}, {"mode", 105}, {"palette", 540}, {"autozoom", 200}, {"type", 295}}},
    {1.0f, {{"freeze", 10}, {"mode", 105}, {"freq scale", 200}, {"scroll", 292}, {"channels", 385}}},
};

// Depth-first search for the first visible switch or menu with this label, skipping hidden
// subtrees; returns nullptr when nothing matches.
QarnNUT::Control* visibleControl(QarnNUT::Container* c, const std::string& label) {
    for (QarnNUT::Control* child : c->children) {
        if (!child->visible)
            continue;
        if (auto* s = dynamic_cast<QarnNUT::PlugSwitch*>(child); s && label == s->label)
            return s;
        if (auto* m = dynamic_cast<QarnNUT::PlugMenu*>(child); m && label == m->label)
            return m;
        if (auto* inner = dynamic_cast<QarnNUT::Container*>(child))
            if (QarnNUT::Control* found = visibleControl(inner, label))
                return found;
    }
    return nullptr;
}

TEST_F(ScopeEditor, LargerSizesLayOutTheRowAndTakeClicksAtTheScaledPositions) {
    using E = QarnNUT::Winwrapper::MouseEvent;
    // With the limit at 300, both 125 % and 200 % are sizes that can be drawn natively, so neither
    // is capped.
    editor->largestScale = 300;
    for (int percent : {125, 200}) {
        SCOPED_TRACE(percent);
        // Each edge is scaled separately, so a control's width is s(x + 80) - s(x) and not s(80);
        // this keeps neighbouring edges aligned after rounding.
        auto s = [percent](int length) { return Ombrik::scaledLength(length, percent); };
        ASSERT_TRUE(scope->saveEditorScaleChoice({false, percent}));
        vst::ERect* rect = nullptr;
        // The host asks for the size before opening: the 720-wide, 300-high display plus the
        // 30-pixel row below it, all scaled.
        ASSERT_TRUE(editor->getRect(&rect));  // the host asks before opening
        EXPECT_EQ(rect->right, s(720));
        EXPECT_EQ(rect->bottom, s(330));
        ASSERT_TRUE(editor->open(nullptr));
        QarnNUT::PlugFrame* frame = editor->frame();
        auto* wrapper = static_cast<QarnNUT::Winwrapper*>(frame->parent);
        EXPECT_EQ(wrapper->width, s(720));
        EXPECT_EQ(frame->height, s(330));

        for (const auto& mode : kRows) {
            scope->setParameter(Scope::kMode, mode.mode);
            visibleRow();
            for (const RowControl& c : mode.row) {
                SCOPED_TRACE(c.label);
                QarnNUT::Control* control = visibleControl(frame, c.label);
                ASSERT_NE(control, nullptr);
                // Edges at the scaled layout edges, so neighbours keep their gaps.
                EXPECT_EQ(control->absoluteX(), s(c.x));
                EXPECT_EQ(control->absoluteX() + control->width, s(c.x + 80));
                EXPECT_EQ(control->absoluteY(), s(310));
                EXPECT_EQ(control->absoluteY() + control->height, s(322));
                // The click lands at the control's centre: 40 units in from its left edge and
                // halfway down the rows from 310 to 322.
                const int x = s(c.x + 40), y = s(316);
                const std::size_t menus = sys.menus.size();
                auto* toggle = dynamic_cast<QarnNUT::PlugSwitch*>(control);
                const float before = toggle ? scope->getParameter(toggle->paramIndex) : 0.0f;
                wrapper->handleMouse(E::Down, x, y, QarnNUT::kButtonLeft, 0);
                wrapper->handleMouse(E::Up, x, y, QarnNUT::kButtonLeft, 0);
                // A switch flips its parameter and opens no menu; any other control must open
                // exactly one menu, owned by itself and placed one scaled unit below its own
                // height.
                if (toggle) {
                    EXPECT_EQ(scope->getParameter(toggle->paramIndex), before > 0.5f ? 0.0f : 1.0f);
                    EXPECT_EQ(sys.menus.size(), menus);
                } else {
                    ASSERT_EQ(sys.menus.size(), menus + 1);
                    EXPECT_EQ(sys.menus.back().owner, control);
                    EXPECT_EQ(sys.menus.back().y, control->height + s(1));
                    // Closing the menu without a choice leaves the parameter as it was, so the
                    // next click starts from a clean state.
                    wrapper->handleCaptureChanged();  // the menu closes unchosen
                }
            }
        }

        // The picture's pointer is in layout units, so the readout reads the
        // same frequency and level at every size.
        auto* display = dynamic_cast<QarnNUT::Spectrum*>(frame->children[3]);
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->width, s(720));
        EXPECT_EQ(display->height, s(300));
        // At every size the pointer is stored in layout units, so the scaled centre reads back as
        // 360, 150.
        wrapper->handleMouse(E::Move, s(360), s(150), 0, 0);
        EXPECT_EQ(display->pointerX(), 360);
        EXPECT_EQ(display->pointerY(), 150);

        // The corner menu opens from the same corner: its 90 x 30 scaled.
        const std::size_t menus = sys.menus.size();
        // A click on the corner area's left-edge column opens nothing; one pixel inside its left
        // and top edges opens the frame's menu.
        wrapper->handleMouse(E::Down, s(720) - s(90), s(330) - 1, QarnNUT::kButtonLeft, 0);
        EXPECT_EQ(sys.menus.size(), menus);
        wrapper->handleMouse(E::Down, s(720) - s(90) + 1, s(330) - s(30) + 1, QarnNUT::kButtonLeft, 0);
        ASSERT_EQ(sys.menus.size(), menus + 1);
        EXPECT_EQ(sys.menus.back().owner, frame);
        // The corner menu is anchored at the frame's scaled bottom-right corner.
        EXPECT_EQ(sys.menus.back().x, s(720));
        EXPECT_EQ(sys.menus.back().y, s(330));
        wrapper->handleCaptureChanged();
        // Closing at the end of each pass makes the next percent open at its own size.
        editor->close();
    }
}

// A saved choice of 200 is capped at the largest native size of 175; with the largest at 100,
// getRect reports the unscaled 720 x 330. In automatic mode a supported answer of 150 is kept,
// while 137, which is not a step, falls back to 100.
TEST_F(ScopeEditor, SizesNotYetDrawnNativelyOpenAtTheLargestThatIs) {
    ASSERT_TRUE(scope->saveEditorScaleChoice({false, 200}));
    editor->largestScale = 175;
    EXPECT_EQ(editor->chooseScale(nullptr), 175);
    editor->largestScale = 100;
    vst::ERect* rect = nullptr;
    ASSERT_TRUE(editor->getRect(&rect));
    EXPECT_EQ(rect->right, 720);
    EXPECT_EQ(rect->bottom, 330);
    // Auto follows the window system's answer; a step it cannot have is 100.
    editor->largestScale = 300;
    ASSERT_TRUE(scope->saveEditorScaleChoice({}));
    editor->autoScale = [](void*) { return 150; };
    EXPECT_EQ(editor->chooseScale(nullptr), 150);
    editor->autoScale = [](void*) { return 137; };
    EXPECT_EQ(editor->chooseScale(nullptr), 100);
}

}  // namespace
