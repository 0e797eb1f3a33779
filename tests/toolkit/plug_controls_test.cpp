// The parameter controls inside a fake window: the gestures of clicks, wheel
// and menu commands, the context menu, MIDI learn, the pages of PlugMulti,
// and the text both looks paint with the real Vera fonts.
#include "toolkit/plug_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_window.h"
#include "platform/fake/fake_services.h"
#include "text/font.h"
#include "toolkit/cursor.h"

using testing_toolkit::FakeWindowSystem;
using E = QarnNUT::Winwrapper::MouseEvent;
using Log = std::vector<std::string>;

namespace {

// The frame's side of the controls, recording every call that changes state.
struct FakePlugData final : QarnNUT::IPlugData {
    void setEditing(std::int32_t index, bool begin) override {
        log.push_back("edit " + std::to_string(index) + (begin ? " begin" : " end"));
    }
    void setParameter(std::int32_t index, float value) override {
        char s[64];
        std::snprintf(s, sizeof s, "set %d %g", index, value);
        log.push_back(s);
        values[index] = value;
    }
    void resetParameter(std::int32_t index) override { log.push_back("reset " + std::to_string(index)); }
    void getDefaultText(std::int32_t, char* out) override { std::snprintf(out, 128, "Default"); }
    void getStepText(std::int32_t, std::uint32_t step, std::uint32_t steps, char* out) override {
        std::snprintf(out, 128, "step %u/%u", step, steps);
    }
    void learn(std::int32_t index) override { log.push_back("learn " + std::to_string(index)); }
    void unlearn(std::int32_t index) override { log.push_back("unlearn " + std::to_string(index)); }
    void cancelLearn() override {
        log.push_back("cancelLearn");
        learning = -1;
    }
    std::uint32_t getMidiMapping(std::int32_t index) override {
        auto it = mappings.find(index);
        return it == mappings.end() ? 0xFFFFFFFFu : it->second;
    }
    bool isLearning(std::int32_t index) override { return index == learning; }
    const std::uint8_t* getData(std::uint32_t) override { return nullptr; }
    void addVisuals(QarnNUT::IVisuals*) override {}
    float getParameter(std::int32_t index, char* out) override {
        const float v = values.count(index) ? values[index] : 0.0f;
        if (out)
            std::snprintf(out, 128, "%s", texts.count(index) ? texts[index].c_str() : "?");
        return v;
    }
    Pallox::StaticTexture* getCommonTexture() override { return nullptr; }
    ::Font* getFont(std::int32_t index) override { return index == 0 || index == 1 ? fonts[index] : nullptr; }
    std::uint32_t getAccentColour() override { return 0x88FFFF; }

    Log log;
    std::map<std::int32_t, float> values;
    std::map<std::int32_t, std::string> texts;
    std::map<std::int32_t, std::uint32_t> mappings;
    std::int32_t learning = -1;
    ::Font* fonts[2] = {nullptr, nullptr};
};

struct Owner : QarnNUT::IFrameController {
    bool allowClose() override { return true; }
    void windowDestroyed() override {}
};

std::vector<QarnNUT::CursorShape>& cursors() {
    static std::vector<QarnNUT::CursorShape> shapes;
    return shapes;
}
void recordCursor(QarnNUT::CursorShape shape) {
    cursors().push_back(shape);
}

// Controls sit in a panel at (50, 100) of a 400 x 300 window, so window
// coordinates and absolute positions differ from local ones.
class PlugControls : public ::testing::Test {
protected:
    void SetUp() override {
        testing_toolkit::currentSystem() = &sys;
        wrapper = testing_toolkit::fakeWrapperFactory(&owner, 400, 300, nullptr);
        panel = new QarnNUT::Container(wrapper, 50, 100, 300, 150);
        previousCursor = QarnNUT::installCursorSetter(recordCursor);
        cursors().clear();
    }
    void TearDown() override {
        wrapper->destroyWindow();
        testing_toolkit::currentSystem() = nullptr;
        QarnNUT::installCursorSetter(previousCursor);
    }
    // A button press or wheel notch at the centre of `c`, through the window.
    void press(QarnNUT::Control& c, int button) {
        wrapper->handleMouse(E::Down, c.absoluteX() + c.width / 2, c.absoluteY() + c.height / 2, button, 0);
    }
    void wheel(QarnNUT::Control& c, float delta) {
        wrapper->handleWheel(c.absoluteX() + c.width / 2, c.absoluteY() + c.height / 2, delta, 0);
    }

    platform::FakeServices fake;
    platform::ScopedFakeServices scoped{fake};
    FakeWindowSystem sys;
    Owner owner;
    FakePlugData data;
    QarnNUT::Winwrapper* wrapper = nullptr;
    QarnNUT::Container* panel = nullptr;
    QarnNUT::CursorSetter previousCursor = nullptr;
};

Log gesture(int index, const char* value) {
    const std::string i = std::to_string(index);
    return {"edit " + i + " begin", "set " + i + " " + value, "edit " + i + " end"};
}

TEST(StepMapping, ValuesToStepsAndBack) {
    const struct {
        float value;
        std::uint32_t steps, step;
    } cases[] = {
        {0.0f, 4, 0},   {0.2499f, 4, 0}, {0.25f, 4, 1},   {0.74f, 4, 2},
        {0.999f, 4, 3}, {1.0f, 4, 3},  // n * v clamped to n - 1
        {1.0f, 2, 1},   {0.5f, 2, 1},    {0.4999f, 2, 0}, {1.0f, 5, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QarnNUT::valueToStep(c.value, c.steps), c.step) << c.value << " of " << c.steps;
    for (std::uint32_t n : {2u, 3u, 5u, 7u})
        for (std::uint32_t s = 0; s < n; ++s)
            EXPECT_EQ(QarnNUT::valueToStep(QarnNUT::stepToValue(s, n), n), s) << s << " of " << n;
    EXPECT_FLOAT_EQ(QarnNUT::stepToValue(2, 5), 0.5f);
    EXPECT_EQ(QarnNUT::stepToValue(0, 1), 0.0f);  // no division by zero
}

TEST_F(PlugControls, SwitchTogglesByClickAndWheel) {
    auto* sw = new QarnNUT::PlugSwitch(panel, 10, 20, 80, 12, &data, "Peaks", 3);
    const struct {
        float start;
        int button;   // 0: wheel
        float delta;  // wheel only
        Log expected;
        bool repaints;
    } cases[] = {
        {0.0f, QarnNUT::kButtonLeft, 0, gesture(3, "1"), true},
        {0.5f, QarnNUT::kButtonLeft, 0, gesture(3, "1"), true},  // exactly 0.5 is off
        {0.51f, QarnNUT::kButtonLeft, 0, gesture(3, "0"), true},
        {0.0f, QarnNUT::kButtonMiddle, 0, {}, false},
        {0.0f, 0, 1.0f, gesture(3, "1"), true},
        {1.0f, 0, -1.0f, gesture(3, "0"), true},
        {0.0f, 0, 0.5f, {}, false},  // too small a turn
        {0.0f, 0, -0.5f, {}, false},
    };
    for (const auto& c : cases) {
        data.values[3] = c.start;
        data.log.clear();
        const int before = sys.invalidations;
        if (c.button)
            press(*sw, c.button);
        else
            wheel(*sw, c.delta);
        EXPECT_EQ(data.log, c.expected) << c.start << " b" << c.button << " " << c.delta;
        EXPECT_EQ(sys.invalidations > before, c.repaints) << c.start << " b" << c.button << " " << c.delta;
    }
    EXPECT_TRUE(sys.menus.empty());
}

TEST_F(PlugControls, MenuWheelStepsOneGestureEachAndClampsAtTheEnds) {
    auto* menu = new QarnNUT::PlugMenu(panel, 10, 20, 80, 12, &data, "Mode", 2, 4);
    const struct {
        float start, delta;
        Log expected;
    } cases[] = {
        {0.0f, -1.0f, gesture(2, "0.333333")},  // towards the user: next step
        {1.0f / 3, 1.0f, gesture(2, "0")},
        {0.74f, -1.0f, gesture(2, "1")},  // step 2 -> 3
        {0.0f, 1.0f, gesture(2, "0")},    // already first: stays, still a gesture
        {1.0f, -1.0f, gesture(2, "1")},   // already last: stays
        {0.5f, 0.5f, {}},
        {0.5f, -0.5f, {}},
    };
    for (const auto& c : cases) {
        data.values[2] = c.start;
        data.log.clear();
        const int before = sys.invalidations;
        wheel(*menu, c.delta);
        EXPECT_EQ(data.log, c.expected) << c.start << " " << c.delta;
        EXPECT_EQ(sys.invalidations, before) << "the value's change repaints, not the wheel";
    }
}

TEST_F(PlugControls, MenuCommandsAreGesturesAndAlwaysRepaint) {
    auto* menu = new QarnNUT::PlugMenu(panel, 10, 20, 80, 12, &data, "Mode", 2, 5);
    auto* sw = new QarnNUT::PlugSwitch(panel, 100, 20, 80, 12, &data, "Peaks", 3);
    const Log resetMenu = {"edit 2 begin", "reset 2", "edit 2 end"};
    const struct {
        QarnNUT::Control* control;
        std::int32_t id;
        std::int32_t learning;
        Log expected;
    } cases[] = {
        {menu, 0, -1, resetMenu},
        {menu, 0, 2, {"cancelLearn", "edit 2 begin", "reset 2", "edit 2 end"}},
        {menu, 0, 7, resetMenu},  // another parameter's learning goes on
        {menu, 1, -1, {"learn 2"}},
        {menu, 2, -1, {"unlearn 2"}},
        {menu, 3, -1, gesture(2, "0")},
        {menu, 3 + 2, -1, gesture(2, "0.5")},
        {menu, 3 + 4, -1, gesture(2, "1")},
        {menu, 3 + 5, -1, {}},  // beyond the steps
        {sw, 0, 3, {"cancelLearn", "edit 3 begin", "reset 3", "edit 3 end"}},
        {sw, 1, -1, {"learn 3"}},
        {sw, 2, -1, {"unlearn 3"}},
        {sw, 4, -1, {}},  // a switch has no steps
    };
    for (const auto& c : cases) {
        data.learning = c.learning;
        data.log.clear();
        const int before = sys.invalidations;
        c.control->menuCommand(c.id);
        EXPECT_EQ(data.log, c.expected) << c.id;
        EXPECT_GT(sys.invalidations, before) << c.id;
    }
}

TEST_F(PlugControls, ContextMenusItemsAndPlaces) {
    auto* menu = new QarnNUT::PlugMenu(panel, 10, 20, 80, 12, &data, "Mode", 2, 3);
    auto* inlineSwitch = new QarnNUT::PlugSwitch(panel, 100, 20, 80, 12, &data, "Peaks", 3);
    auto* twoLine = new QarnNUT::PlugSwitch(panel, 190, 20, 80, 24, &data, "Hold", 5, false);
    data.mappings[2] = 0x0512;       // channel 6, controller 18
    data.mappings[5] = 0xFFFFFF7Fu;  // sign-extended key: channel 16, controller 127
    const Log tail = {"&Reset to default (Default)", "-", "MIDI &Learn"};
    const Log menuItems = {"step 0/3", "step 1/3", "step 2/3", "-",
                           tail[0],    tail[1],    tail[2],    "MIDI &Unlearn (chan:6, cc:18)"};
    const struct {
        QarnNUT::Control* control;
        int button;
        Log items;
        int y;
    } cases[] = {
        {menu, QarnNUT::kButtonLeft, menuItems, 13},
        {menu, QarnNUT::kButtonRight, menuItems, 13},
        {inlineSwitch, QarnNUT::kButtonRight, {tail[0], tail[1], tail[2], "MIDI &Unlearn (disabled)"}, 13},
        {twoLine, QarnNUT::kButtonRight, {tail[0], tail[1], tail[2], "MIDI &Unlearn (chan:16, cc:127)"}, 24 - 11},
    };
    for (const auto& c : cases) {
        sys.menus.clear();
        press(*c.control, c.button);
        ASSERT_EQ(sys.menus.size(), 1u) << c.control->x;
        const auto& m = sys.menus[0];
        EXPECT_EQ(m.owner, c.control);
        EXPECT_EQ(m.items, c.items);
        EXPECT_EQ(m.x, 0);
        EXPECT_EQ(m.y, c.y);
        EXPECT_EQ(m.align, QarnNUT::Menu::kAlignLeft);
        EXPECT_TRUE(wrapper->isMenuOpenFor(c.control));
        wrapper->handleCaptureChanged();  // closed without a choice
    }
    // Step ids follow 3 + s; the chosen item comes back to the control.
    press(*menu, QarnNUT::kButtonLeft);
    EXPECT_EQ(sys.menus.back().ids, (std::vector<std::uint32_t>{3, 4, 5, 0, 0, 0, 1, 2}));
    data.log.clear();
    wrapper->handleCaptureChanged();
    wrapper->handleCommand(4);
    EXPECT_EQ(data.log, gesture(2, "0.5"));
}

TEST_F(PlugControls, AnyPressWhileLearningCancelsLearningFirst) {
    auto* sw = new QarnNUT::PlugSwitch(panel, 10, 20, 80, 12, &data, "Peaks", 3);
    auto* menu = new QarnNUT::PlugMenu(panel, 100, 20, 80, 12, &data, "Mode", 2, 3);
    const struct {
        QarnNUT::Control* control;
        int button;
        std::int32_t learning;
        Log expected;
        std::size_t menus;
    } cases[] = {
        {sw, QarnNUT::kButtonLeft, 3, {"cancelLearn", "edit 3 begin", "set 3 1", "edit 3 end"}, 0},
        {sw, QarnNUT::kButtonRight, 3, {"cancelLearn"}, 1},
        {sw, QarnNUT::kButtonMiddle, 3, {"cancelLearn"}, 0},
        {sw, QarnNUT::kButtonLeft, 2, gesture(3, "1"), 0},  // learning another parameter
        {menu, QarnNUT::kButtonLeft, 2, {"cancelLearn"}, 1},
        {menu, QarnNUT::kButtonMiddle, 2, {"cancelLearn"}, 0},
    };
    for (const auto& c : cases) {
        data.values.clear();
        data.learning = c.learning;
        data.log.clear();
        sys.menus.clear();
        press(*c.control, c.button);
        EXPECT_EQ(data.log, c.expected) << c.control->x << " b" << c.button;
        EXPECT_EQ(sys.menus.size(), c.menus) << c.control->x << " b" << c.button;
        wrapper->handleCaptureChanged();
    }
}

TEST_F(PlugControls, HoverRepaintsOnceAndSetsTheHandCursor) {
    auto* sw = new QarnNUT::PlugSwitch(panel, 10, 20, 80, 12, &data, "Peaks", 3);
    auto* menu = new QarnNUT::PlugMenu(panel, 100, 20, 80, 12, &data, "Mode", 2, 3);
    int before = sys.invalidations;
    wrapper->handleMouse(E::Move, 65, 125, 0, 0);
    wrapper->handleMouse(E::Move, 66, 125, 0, 0);
    EXPECT_EQ(sw->hover, 1);
    EXPECT_EQ(sys.invalidations, before + 1);
    EXPECT_EQ(cursors(), (std::vector<QarnNUT::CursorShape>(2, QarnNUT::CursorShape::Hand)));
    // Onto the menu: the switch leaves (and repaints), the menu enters.
    before = sys.invalidations;
    wrapper->handleMouse(E::Move, 155, 125, 0, 0);
    EXPECT_EQ(sw->hover, 0);
    EXPECT_EQ(menu->hover, 1);
    EXPECT_EQ(sys.invalidations, before + 2);
    wrapper->handleMouseLeave();
    EXPECT_EQ(menu->hover, 0);
}

// A control that logs which page it is on when it gets a press or a paint.
struct PageProbe : QarnNUT::Control {
    PageProbe(QarnNUT::Container* parent_, int page_, Log& log_)
        : Control(parent_, 10, 10, 20, 20), page(page_), log(log_) {}
    bool mouseDown(std::int32_t, std::int32_t, int, int) override {
        log.push_back("down " + std::to_string(page));
        return true;
    }
    void render(Pallox::Context&) override { log.push_back("paint " + std::to_string(page)); }
    int page;
    Log& log;
};

TEST_F(PlugControls, MultiShowsThePageOfItsParameterFromTheNextPaint) {
    data.values[4] = 0.5f;  // step 1 of 3
    auto* multi = new QarnNUT::PlugMulti(panel, &data, 4, 3);
    EXPECT_EQ(multi->x, 0);
    EXPECT_EQ(multi->y, 0);
    EXPECT_EQ(multi->width, panel->width);
    EXPECT_EQ(multi->height, panel->height);
    ASSERT_EQ(multi->children.size(), 3u);
    Log log;
    for (std::uint32_t i = 0; i < 3; ++i) {
        QarnNUT::Container* page = multi->page(i);
        ASSERT_EQ(page, multi->children[i]);
        EXPECT_EQ(page->x, 0);
        EXPECT_EQ(page->width, panel->width);
        EXPECT_EQ(page->height, panel->height);
        new PageProbe(page, static_cast<int>(i), log);
    }
#ifdef NDEBUG
    EXPECT_EQ(multi->page(3), nullptr);
#else
    EXPECT_DEATH(multi->page(3), "");
#endif

    testing_render::RecordingDevice device;
    wrapper->handleMouse(E::Down, 70, 120, QarnNUT::kButtonLeft, 0);
    data.values[4] = 1.0f;  // the last page, from the next paint on
    wrapper->handleMouse(E::Down, 70, 120, QarnNUT::kButtonLeft, 0);
    multi->render(device);
    wrapper->handleMouse(E::Down, 70, 120, QarnNUT::kButtonLeft, 0);
    data.values[4] = 0.0f;
    wrapper->render(device);  // through the tree
    wrapper->handleMouse(E::Down, 70, 120, QarnNUT::kButtonLeft, 0);
    EXPECT_EQ(log, (Log{"down 1", "down 1", "paint 2", "down 2", "paint 0", "down 0"}));
    // Outside every control of the page, nothing is hit.
    EXPECT_FALSE(multi->hitTest(100, 100));
}

// ---- painting -------------------------------------------------------------

std::vector<unsigned char> veraBytes() {
    std::ifstream in(QARN_VERA_TTF_PATH, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One drawText as it reached the device: its glyph quads and its underline.
struct TextRun {
    const Font* font = nullptr;
    std::vector<Pallox::Quad> quads;
    bool underlined = false;
    Pallox::Quad bar{};
};

class PlugControlsPaint : public PlugControls {
protected:
    void SetUp() override {
        PlugControls::SetUp();
        fake.resources[{"Vera", "TTF"}] = veraBytes();
        setTextSettings({});  // grey-scale: one quad per glyph
        small = loadFont(device, "Vera", 8);
        large = loadFont(device, "Vera", 10);
        ASSERT_NE(small, nullptr);
        ASSERT_NE(large, nullptr);
        data.fonts[0] = small.get();
        data.fonts[1] = large.get();
        data.texts[3] = "on";
        data.texts[2] = "sonogram";
    }

    std::vector<TextRun> paint(QarnNUT::Control& c) {
        device.calls.clear();
        c.render(device);
        std::vector<TextRun> runs;
        for (const auto& call : device.calls) {
            if (call.tex0 == small->texture || call.tex0 == large->texture) {
                TextRun r;
                r.font = call.tex0 == small->texture ? small.get() : large.get();
                r.quads = call.quads;
                runs.push_back(r);
            } else if (!runs.empty() && call.combineMode == Pallox::kCombineColour && call.quads.size() == 1) {
                runs.back().underlined = true;
                runs.back().bar = call.quads[0];
            } else {
                ADD_FAILURE() << "unexpected draw call";
            }
        }
        return runs;
    }
    // The run draws `text` from pen position x on the baseline, every glyph
    // in `colour`.
    static void expectRun(const TextRun& r, const Font* font, const std::string& text, float x, float baseline,
                          std::uint32_t colour) {
        ASSERT_EQ(r.font, font) << text;
        ASSERT_EQ(r.quads.size(), text.size()) << text;
        // Each glyph from its own cell of the atlas, at its pen position.
        float pen = x;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const Glyph& g = font->glyphs[text[i] - 32];
            const auto& q = r.quads[i];
            EXPECT_FLOAT_EQ(q.tx0, g.atlasX + 1) << text << " glyph " << i;
            EXPECT_FLOAT_EQ(q.ty0, g.atlasY) << text << " glyph " << i;
            EXPECT_FLOAT_EQ(q.x0, pen + g.leftBearing / 3 - 1) << text << " glyph " << i;
            EXPECT_FLOAT_EQ(q.y0, std::floor(baseline - g.topBearing - 1)) << text << " glyph " << i;
            EXPECT_EQ(q.colour, colour) << text << " glyph " << i;
            pen += g.advanceX / 3;
        }
    }
    float centred(const Font* font, const char* text, float ax, float w) {
        return ax + (w - measureText(font, text, 0xFFFFFFFFu)) * 0.5f;
    }

    testing_render::RecordingDevice device;
    std::unique_ptr<Font> small, large;  // destroyed before the device
    static constexpr std::uint32_t kAccent = 0xFF88FFFFu, kWhite = 0xFFFFFFFFu;
};

TEST_F(PlugControlsPaint, OneLineLabelInAccentThenValueInWhite) {
    auto* menu = new QarnNUT::PlugMenu(panel, 10, 20, 80, 12, &data, "Mode", 2, 5);
    const float ax = 60, base = 120 + 12 - 2;
    const float x0 = ax + std::floor((80 - measureText(small.get(), "Mode: sonogram", 0xFFFFFFFFu)) * 0.5f);
    const float head = measureText(small.get(), "Mode:", 5);
    for (int hover : {0, 1}) {
        menu->hover = static_cast<std::uint8_t>(hover);
        const std::vector<TextRun> runs = paint(*menu);
        ASSERT_EQ(runs.size(), 2u);
        expectRun(runs[0], small.get(), "Mode:", x0, base, kAccent);
        expectRun(runs[1], small.get(), " sonogram", x0 + head, base, kWhite);
        EXPECT_EQ(runs[0].underlined, hover == 1);
        EXPECT_FALSE(runs[1].underlined);
        if (hover) {  // under the label and colon only, below the baseline
            EXPECT_FLOAT_EQ(runs[0].bar.x0, x0);
            EXPECT_FLOAT_EQ(runs[0].bar.x1, x0 + head);
            EXPECT_FLOAT_EQ(runs[0].bar.y0, base + small->underlineOffset);
            EXPECT_EQ(runs[0].bar.colour, kAccent);
        }
    }

    // Learning: only the notice, white, centred.
    data.learning = 2;
    std::vector<TextRun> runs = paint(*menu);
    ASSERT_EQ(runs.size(), 1u);
    expectRun(runs[0], small.get(), "..learning..", centred(small.get(), "..learning..", ax, 80), base, kWhite);

    // Its menu open: the label alone, larger, in the accent colour (before learning).
    menu->hover = 1;
    press(*menu, QarnNUT::kButtonRight);
    data.learning = 2;
    runs = paint(*menu);
    ASSERT_EQ(runs.size(), 1u);
    expectRun(runs[0], large.get(), "Mode", centred(large.get(), "Mode", ax, 80), base, kAccent);
    EXPECT_FALSE(runs[0].underlined);
    // Another control's open menu does not change this one.
    auto* sw = new QarnNUT::PlugSwitch(panel, 100, 20, 80, 12, &data, "Peaks", 3);
    runs = paint(*sw);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].font, small.get());
    EXPECT_EQ(runs[0].quads.size(), 6u);  // "Peaks:"
    wrapper->handleCaptureChanged();
    EXPECT_EQ(paint(*menu).size(), 1u);  // learning again
}

TEST_F(PlugControlsPaint, TwoLineSwitchValueBelowLabel) {
    auto* sw = new QarnNUT::PlugSwitch(panel, 10, 20, 80, 24, &data, "Peaks", 3, false);
    const float ax = 60, valueBase = 120 + 24 - 2, labelBase = 120 + 24 - 15;
    const struct {
        int hover;
        bool learning, menuOpen;
        const char* value;
        const Font* labelFont;
        bool underlined;
    } cases[] = {
        {0, false, false, "on", small.get(), false},
        {1, false, false, "on", small.get(), true},
        {0, true, false, "..learning..", small.get(), false},
        {1, false, true, "on", large.get(), false},
    };
    for (const auto& c : cases) {
        sw->hover = static_cast<std::uint8_t>(c.hover);
        data.learning = c.learning ? 3 : -1;
        if (c.menuOpen)
            press(*sw, QarnNUT::kButtonRight);
        const std::vector<TextRun> runs = paint(*sw);
        ASSERT_EQ(runs.size(), 2u) << c.value;
        expectRun(runs[0], small.get(), c.value, centred(small.get(), c.value, ax, 80), valueBase, kWhite);
        EXPECT_FALSE(runs[0].underlined);
        expectRun(runs[1], c.labelFont, "Peaks", centred(c.labelFont, "Peaks", ax, 80), labelBase, kAccent);
        EXPECT_EQ(runs[1].underlined, c.underlined) << c.hover;
        wrapper->handleCaptureChanged();
    }
}

TEST_F(PlugControlsPaint, NoFontsYetDrawNothing) {
    data.fonts[0] = data.fonts[1] = nullptr;
    auto* menu = new QarnNUT::PlugMenu(panel, 10, 20, 80, 12, &data, "Mode", 2, 5);
    auto* sw = new QarnNUT::PlugSwitch(panel, 100, 20, 80, 24, &data, "Peaks", 3, false);
    for (int hover : {0, 1}) {
        menu->hover = sw->hover = static_cast<std::uint8_t>(hover);
        EXPECT_TRUE(paint(*menu).empty());
        EXPECT_TRUE(paint(*sw).empty());
    }
}

}  // namespace
