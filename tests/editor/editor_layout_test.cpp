// The analyzer's editor on a fake window: which controls each mode shows,
// a mode change from the host, reset after saved defaults, and a reopened
// editor that shows the last picture at once.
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

class ScopeEditor : public ::testing::Test {
protected:
    void SetUp() override {
        fake.appData =
            (std::filesystem::temp_directory_path() / ("qarn-layout-" + std::to_string(::getpid()))).string();
        testing_toolkit::currentSystem() = &sys;
        scope = new Scope(host.callback());
        editor = new QarnNUT::PlugEditVST(scope, &scopeEditBuilder(), &scope->editDescription());
        editor->windowFactory = testing_toolkit::fakeWrapperFactory;
    }
    void TearDown() override {
        delete scope;
        testing_toolkit::currentSystem() = nullptr;
        std::filesystem::remove_all(fake.appData);
    }
    // The labels of the parameter controls a paint leaves visible, in
    // creation order.
    std::vector<std::string> visibleRow() {
        QarnNUT::PlugFrame* frame = editor->frame();
        frame->onTimer();  // the host's values reach the editor
        paint();
        std::vector<std::string> labels;
        collect(frame, labels);
        return labels;
    }
    void paint() { static_cast<QarnNUT::Winwrapper*>(editor->frame()->parent)->handlePaint(); }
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

    platform::FakeServices fake;
    platform::ScopedFakeServices scoped{fake};
    testing_support::TestHost host;
    testing_toolkit::FakeWindowSystem sys;
    Scope* scope = nullptr;
    QarnNUT::PlugEditVST* editor = nullptr;
};

TEST_F(ScopeEditor, EachModeShowsItsBottomRow) {
    ASSERT_TRUE(editor->open(nullptr));
    QarnNUT::PlugFrame* frame = editor->frame();
    // freeze, mode, the pages, the display last (under the controls).
    ASSERT_EQ(frame->children.size(), 4u);
    EXPECT_NE(dynamic_cast<QarnNUT::PlugMulti*>(frame->children[2]), nullptr);
    EXPECT_NE(dynamic_cast<QarnNUT::Spectrum*>(frame->children[3]), nullptr);

    using Row = std::vector<std::string>;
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
        scope->setParameter(Scope::kMode, c.mode);  // from the host
        EXPECT_EQ(visibleRow(), c.row) << c.mode;
    }
}

TEST_F(ScopeEditor, ResetAfterSavingDefaultsRestoresTheSavedValue) {
    ASSERT_TRUE(editor->open(nullptr));
    QarnNUT::PlugFrame* frame = editor->frame();
    scope->setParameter(Scope::kMode, 0.5f);
    ASSERT_TRUE(scope->saveDefaults());
    frame->setParameter(Scope::kMode, 1.0f);
    frame->resetParameter(Scope::kMode);
    EXPECT_EQ(scope->getParameter(Scope::kMode), 0.5f);
}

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
        for (int i = 0; i < 512; ++i, ++n) left[i] = right[i] = 0.5f * std::sin(0.0713f * static_cast<float>(n));
        effect->processReplacing(effect, in, out, 512);
    }
    editor->frame()->onTimer();
    editor->frame()->onTimer();
    auto* display = dynamic_cast<QarnNUT::Spectrum*>(editor->frame()->children[3]);
    ASSERT_NE(display, nullptr);
    const std::vector<std::uint32_t> tone(display->pixels(), display->pixels() + 720 * 300);
    editor->close();
    effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);  // no more records

    ASSERT_TRUE(editor->open(nullptr));
    display = dynamic_cast<QarnNUT::Spectrum*>(editor->frame()->children[3]);
    editor->frame()->onTimer();
    editor->frame()->onTimer();
    paint();
    const std::vector<std::uint32_t> shown(display->pixels(), display->pixels() + 720 * 300);
    EXPECT_EQ(shown, tone);
    ASSERT_NE(display->texture(), nullptr);
    auto* texture = static_cast<testing_render::RecordingTexture*>(display->texture());
    EXPECT_TRUE(std::equal(texture->texels.begin(), texture->texels.end(), display->pixels()));
}

}  // namespace
