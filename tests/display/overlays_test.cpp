// The display control's paint: the picture quad and the text of each mode,
// drawn with the embedded Vera face through a recording device. Text is
// checked against drawText of the expected string at the expected place, so
// a wrong character, position or colour shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "platform/fake/fake_services.h"
#include "render/recording_context.h"
#include "text/font.h"

using namespace display_test;
using testing_render::DrawCall;
using testing_render::RecordingDevice;

namespace {

struct Text {
    std::string s;
    float x, y;
    std::uint32_t colour;
};

struct Box {
    float x, y, width;  // y is the readout's baseline
};

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream in(QARN_VERA_TTF_PATH, std::ios::binary);
        fake.resources[{"Vera", "TTF"}] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        font = loadFont(device, "Vera", 8.0f);  // the frame's font 0
        ASSERT_NE(font, nullptr);
        setTextSettings({});
        d.data.font = font.get();
    }
    void TearDown() override {
        d.control.reset();  // the texture before its device
        font.reset();
        setTextSettings({});
    }

    // One paint of the control; the calls it made.
    const std::vector<DrawCall>& paint() {
        device.calls.clear();
        d.control->render(device);
        return device.calls;
    }

    // Quads of the expected text, as drawText lays them out.
    std::vector<Pallox::Quad> textQuads(const Text& t) {
        RecordingDevice ref;
        drawText(font.get(), ref, t.s.c_str(), 0xFFFFFFFFu, t.x, t.y, t.colour);
        return ref.calls.at(0).quads;
    }

    void expectText(const DrawCall& call, const Text& t) {
        EXPECT_EQ(call.tex0, font->texture) << t.s;
        EXPECT_EQ(call.blendMode, Pallox::kBlendPremultiplied) << t.s;
        const std::vector<Pallox::Quad> want = textQuads(t);
        ASSERT_EQ(call.quads.size(), want.size()) << t.s << " at " << t.x << "," << t.y;
        for (std::size_t i = 0; i < want.size(); ++i) {
            const Pallox::Quad &a = call.quads[i], &b = want[i];
            EXPECT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.tx0 == b.tx0 &&
                        a.ty0 == b.ty0 && a.colour == b.colour)
                << t.s << " glyph " << i << ": at " << a.x0 << "," << a.y0 << " colour " << std::hex << a.colour
                << ", want " << std::dec << b.x0 << "," << b.y0 << " colour " << std::hex << b.colour;
        }
    }

    static void expectBox(const DrawCall& call, const Box& b) {
        EXPECT_EQ(call.tex0, nullptr);
        EXPECT_EQ(call.blendMode, Pallox::kBlendPremultiplied);
        EXPECT_EQ(call.combineMode, Pallox::kCombineColour);
        ASSERT_EQ(call.quads.size(), 1u);
        const Pallox::Quad& q = call.quads[0];
        EXPECT_EQ(q.x0, b.x);
        EXPECT_EQ(q.y0, b.y - 12);
        EXPECT_EQ(q.x1, b.x + b.width);
        EXPECT_EQ(q.y1, b.y + 4);
        EXPECT_EQ(q.tx1 - q.tx0, b.width);
        EXPECT_EQ(q.ty1 - q.ty0, 16.0f);
        EXPECT_EQ(q.colour, 0xD0D0D0D0u);
    }

    // Everything after the picture quad: texts, then the readout box and its
    // text when `box` is given.
    void expectOverlay(const std::vector<DrawCall>& calls, const std::vector<Text>& texts, const Box* box = nullptr,
                       const std::string& readout = "") {
        const std::size_t n = 1 + texts.size() + (box ? 2 : 0);
        ASSERT_EQ(calls.size(), n);
        for (std::size_t i = 0; i < texts.size(); ++i) expectText(calls[1 + i], texts[i]);
        if (!box)
            return;
        expectBox(calls[n - 2], *box);
        expectText(calls[n - 1], {readout, box->x, box->y, 0x00000000u});
    }

    platform::FakeServices fake;
    platform::ScopedFakeServices scoped{fake};
    RecordingDevice device;
    std::unique_ptr<Font> font;
    Display d;
};

// The grid column of 100 Hz, 1 kHz, 10 kHz.
float decade(const QarnNUT::Spectrum& c, int i) {
    return static_cast<float>(c.tables()->gridX[i + 1][0]);
}

TEST_F(OverlayTest, PictureQuadFirstWithTheModesCombine) {
    struct Case {
        int mode;
        float scopeDraw;
        std::uint32_t combine;
    } cases[] = {
        {QarnNUT::kModeSpectrum, 0.0f, Pallox::kCombineModulate},
        {QarnNUT::kModeBargraph, 0.0f, Pallox::kCombineModulate},
        {QarnNUT::kModeScope, 1.0f, Pallox::kCombineModulate},      // lines
        {QarnNUT::kModeScope, 0.0f, Pallox::kCombineSoftCoverage},  // persistent
        {QarnNUT::kModeScope, 0.5f, Pallox::kCombineSoftCoverage},
        {QarnNUT::kModePhase, 0.0f, Pallox::kCombineModulate},
        {QarnNUT::kModeSonogram, 0.0f, Pallox::kCombineModulate},
    };
    for (const Case& c : cases) {
        d.mode(c.mode);
        d.set(Scope::kScopeDraw, c.scopeDraw);
        const std::vector<DrawCall>& calls = paint();
        ASSERT_FALSE(calls.empty());
        const DrawCall& pic = calls[0];
        EXPECT_EQ(pic.combineMode, c.combine) << c.mode << " " << c.scopeDraw;
        EXPECT_EQ(pic.blendMode, Pallox::kBlendOff);
        EXPECT_EQ(pic.tex0, d.control->texture());
        ASSERT_EQ(pic.quads.size(), 1u);
        const Pallox::Quad& q = pic.quads[0];
        EXPECT_EQ(std::vector<float>({q.x0, q.y0, q.x1, q.y1, q.tx0, q.ty0, q.tx1, q.ty1, q.sx0, q.sy0, q.sx1, q.sy1}),
                  std::vector<float>({0, 0, 720, 300, 0, 0, 720, 300, 0, 0, 720, 300}));
        EXPECT_EQ(q.cosA, 1.0f);
        EXPECT_EQ(q.sinA, 0.0f);
        EXPECT_EQ(q.colour, 0xFFFFFFFFu);
        EXPECT_EQ(device.current, nullptr) << "every shader put back";
    }
}

TEST_F(OverlayTest, FrequencyLabelsPerModeAndScale) {
    const QarnNUT::Spectrum& c = *d.control;
    const std::uint32_t grey = 0x00808080u, black = 0, white = 0xFFFFFFFFu;
    const float x100 = decade(c, 0), x1k = decade(c, 1), x10k = decade(c, 2);
    // The decades fall where 20 Hz..20 kHz over 720 columns puts them.
    EXPECT_NEAR(x100, 720 * std::log10(5.0) / 3, 1.0);
    EXPECT_NEAR(x10k, 720 * std::log10(500.0) / 3, 1.0);
    const std::vector<Text> logGrey = {
        {"100", x100 + 1, 10, grey}, {"1k", x1k + 1, 10, grey}, {"10k", x10k + 1, 10, grey}};
    const std::vector<Text> linearGrey = {{"5k", 181, 10, grey}, {"10k", 361, 10, grey}, {"15k", 541, 10, grey}};
    struct Case {
        int mode;
        float freq;
        std::vector<Text> texts;
    } cases[] = {
        {QarnNUT::kModeSpectrum, 1.0f, logGrey},
        {QarnNUT::kModeSpectrum, 0.0f, linearGrey},
        {QarnNUT::kModeBargraph, 0.75f, logGrey},
        {QarnNUT::kModeBargraph, 0.5f, linearGrey},
        {QarnNUT::kModeSonogram,
         1.0f,
         {{"100", x100 + 2, 11, black},
          {"1k", x1k + 2, 11, black},
          {"10k", x10k + 2, 11, black},
          {"100", x100 + 1, 10, white},
          {"1k", x1k + 1, 10, white},
          {"10k", x10k + 1, 10, white}}},
        {QarnNUT::kModeSonogram,
         0.0f,
         {{"5k", 182, 11, black},
          {"10k", 362, 11, black},
          {"15k", 542, 11, black},
          {"5k", 181, 10, white},
          {"10k", 361, 10, white},
          {"15k", 541, 10, white}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " freq " << k.freq);
        d.mode(k.mode);
        d.set(Scope::kFreq, k.freq);
        expectOverlay(paint(), k.texts);
    }
}

TEST_F(OverlayTest, PointerReadout) {
    struct Case {
        int mode;
        float freq;
        std::int32_t px, py;
        std::string text;
        Box box;
    } cases[] = {
        // 20 x 1000^0.5 = 632.46; row 1 is -1/3 dB; the box stays at baseline 10 or lower.
        {QarnNUT::kModeSpectrum, 1.0f, 360, 1, "  632Hz -0.3dB", {370, 10, 94}},
        {QarnNUT::kModeSpectrum, 1.0f, 0, 150, "   20Hz -50.0dB", {10, 130, 94}},
        {QarnNUT::kModeSpectrum, 0.0f, 36, 30, " 1000Hz -10.0dB", {46, 10, 94}},
        {QarnNUT::kModeSpectrum, 1.0f, 719, 300, "19809Hz -100.0dB", {625, 280, 94}},  // the right edge
        {QarnNUT::kModeBargraph, 0.0f, 616, 31, "17111Hz -10.3dB", {625, 11, 94}},
        {QarnNUT::kModeBargraph, 1.0f, 614, 45, " 7233Hz -15.0dB", {624, 25, 94}},
        {QarnNUT::kModeSonogram, 1.0f, 360, 1, "  632Hz", {370, 10, 49}},
        {QarnNUT::kModeSonogram, 0.0f, 700, 299, "19444Hz", {670, 279, 49}},
        {QarnNUT::kModeSonogram, 0.0f, 660, 0, "18333Hz", {670, 10, 49}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        d.mode(k.mode);
        d.set(Scope::kFreq, k.freq);
        d.control->mouseMove(k.px, k.py, 0);
        const std::vector<DrawCall>& calls = paint();
        const std::size_t labels = k.mode == QarnNUT::kModeSonogram ? 6 : 3;
        ASSERT_EQ(calls.size(), 1 + labels + 2);
        expectBox(calls[labels + 1], k.box);
        expectText(calls[labels + 2], {k.text, k.box.x, k.box.y, 0x00000000u});
    }
}

TEST_F(OverlayTest, NoReadoutOncePointerLeft) {
    for (int mode : {QarnNUT::kModeSpectrum, QarnNUT::kModeSonogram}) {
        d.mode(mode);
        d.control->mouseMove(100, 100, 0);
        const std::size_t inside = paint().size();
        d.control->mouseLeave();
        EXPECT_EQ(paint().size(), inside - 2) << mode << ": labels only";
    }
}

TEST_F(OverlayTest, StatusLinesOnlyWhileTheirParameterIsOn) {
    const std::uint32_t light = 0x00D0D0D0u;
    const Text align = {"waveform align active: master sync on left-channel", 160, 300, light};
    d.mode(QarnNUT::kModeScope);
    d.control->mouseMove(100, 100, 0);  // no readout in this mode
    for (float sync : {0.0f, 0.5f}) {
        d.set(Scope::kScopeSync, sync);
        expectOverlay(paint(), {});
    }
    d.set(Scope::kScopeSync, 0.51f);
    expectOverlay(paint(), {align});

    // The zoom of the current phase picture relative to the fixed 0.25: a
    // faint signal zooms in up to the limit (1.0 at first, then 10 % more
    // per picture), a full-scale one goes back to 0.25 at once.
    d.mode(QarnNUT::kModePhase);
    d.set(Scope::kPhaseZoom, 0.5f);
    expectOverlay(paint(), {});
    d.set(Scope::kPhaseZoom, 1.0f);
    const struct {
        double amplitude;
        const char* text;
    } zooms[] = {{0.01, "scale: 12.04dB"}, {0.01, "scale: 12.87dB"}, {1.0, "scale: 0.00dB"}, {0.01, "scale: 0.83dB"}};
    for (const auto& z : zooms) {
        d.picture(sine(440.0, z.amplitude, z.amplitude));
        expectOverlay(paint(), {{z.text, 180, 300, light}});
    }
}

TEST_F(OverlayTest, WithoutAFontOnlyThePicture) {
    d.data.font = nullptr;
    d.set(Scope::kScopeSync, 1.0f);
    d.set(Scope::kPhaseZoom, 1.0f);
    for (int mode = 0; mode < 5; ++mode) {
        d.mode(mode);
        d.control->mouseMove(200, 100, 0);
        const std::vector<DrawCall>& calls = paint();
        ASSERT_EQ(calls.size(), 1u) << mode;
        EXPECT_EQ(calls[0].tex0, d.control->texture());
    }
}

TEST_F(OverlayTest, DrawnAtTheControlsAbsolutePlace) {
    // Not the analyzer's layout, where the control sits at (0, 0): a frame
    // holding it 5 right and 7 down moves the picture and the text with it.
    QarnNUT::Container root(nullptr, 0, 0, 800, 400);
    auto* inner = new QarnNUT::Container(&root, 5, 7, 730, 310);
    auto* control = new QarnNUT::Spectrum(inner, &d.data, QarnNUT::kAnalyzerRoles);
    d.mode(QarnNUT::kModeSpectrum);
    d.set(Scope::kFreq, 0.0f);
    control->mouseMove(36, 30, 0);
    device.calls.clear();
    control->render(device);
    ASSERT_EQ(device.calls.size(), 6u);
    const Pallox::Quad& pic = device.calls[0].quads.at(0);
    EXPECT_EQ(pic.x0, 5.0f);
    EXPECT_EQ(pic.y0, 7.0f);
    EXPECT_EQ(pic.x1, 725.0f);
    EXPECT_EQ(pic.y1, 307.0f);
    EXPECT_EQ(pic.tx0, 0.0f);
    expectText(device.calls[1], {"5k", 186, 17, 0x00808080u});
    expectBox(device.calls[4], {51, 17, 94});
    expectText(device.calls[5], {" 1000Hz -10.0dB", 51, 17, 0});
    control->releaseResources();
}

}  // namespace

// Below 44.1 kHz the captured audio keeps the host's rate, so a bin is a
// narrower band than the picture's axis says: the label names the sine's
// own frequency and stands beside the peak where the picture draws it.
TEST_F(OverlayTest, PeakLabelAtTheCapturedAudiosRate) {
    // Glyphs back to characters, by their place in the atlas.
    std::map<std::pair<float, float>, char> glyphs;
    for (const char* c = "0123456789.-+ HzABCDEFG#centsdB"; *c; ++c) {
        const char one[2] = {*c, 0};
        RecordingDevice ref;
        drawText(font.get(), ref, one, 0xFFFFFFFFu, 0, 0, 0);
        if (!ref.calls.empty() && !ref.calls[0].quads.empty())
            glyphs[{ref.calls[0].quads[0].tx0, ref.calls[0].quads[0].ty0}] = *c;
    }
    auto read = [&](const DrawCall& call) {
        std::string s;
        for (const Pallox::Quad& q : call.quads) {
            auto g = glyphs.find({q.tx0, q.ty0});
            s += g == glyphs.end() ? '?' : g->second;
        }
        return s;
    };
    QarnNUT::ReadingsView view;
    view.choice.peakLabel = true;
    d.data.readingsView = &view;
    d.mode(QarnNUT::kModeSpectrum);
    d.set(Scope::kFreq, 1.0f);
    for (double rate : {44100.0, 32000.0, 22050.0}) {
        SCOPED_TRACE(rate);
        view.pictureRate = rate;
        // 1 kHz at the host's rate, as the ring holds it.
        const double shown = 1000.0 * 44100.0 / rate;
        for (int i = 0; i < 4; ++i) d.picture(sine(shown, 0.1, 0.1));
        const std::vector<DrawCall>& calls = paint();
        ASSERT_EQ(calls.size(), 1u + 3u + 2u) << "picture, three labels, the label's box and text";
        const std::string text = read(calls[5]);
        EXPECT_NEAR(std::atof(text.c_str()), 1000.0, 5.0) << text;
        EXPECT_NE(text.find(" Hz B5 "), std::string::npos) << text;
        const double column = 720.0 * std::log(shown / 20.0) / std::log(1000.0);
        EXPECT_NEAR(calls[4].quads.at(0).x0, column + 4.0, 2.0) << "the label's box beside the drawn peak";
    }
}

TEST_F(OverlayTest, AtTheEditorsScaleEverythingMovesWithThePicture) {
    // 200 %: the picture quad is the picture's size, labels sit at the grid
    // lines of that width, and the readout shows what the same place shows
    // at 100 %, in a box of twice the size.
    d.control.reset();
    d.data.percent = 200;
    d.control.reset(new QarnNUT::Spectrum(nullptr, &d.data, QarnNUT::kAnalyzerRoles));
    d.mode(QarnNUT::kModeSpectrum);
    d.set(Scope::kFreq, 1.0f);
    d.control->mouseMove(720, 2, 0);
    const std::vector<DrawCall>& calls = paint();
    ASSERT_EQ(calls.size(), 6u);
    const Pallox::Quad& pic = calls[0].quads.at(0);
    EXPECT_EQ(pic.x1, 1440.0f);
    EXPECT_EQ(pic.y1, 600.0f);
    EXPECT_EQ(pic.tx1, 1440.0f);
    EXPECT_NEAR(d.control->geometry().gridX[2][0], 1440 * std::log10(50.0) / 3, 1.0) << "1 kHz at this width";
    const std::uint32_t grey = 0x00808080u;
    expectText(calls[2], {"1k", static_cast<float>(d.control->geometry().gridX[2][0] + 2), 20, grey});
    const Pallox::Quad& box = calls[4].quads.at(0);
    EXPECT_EQ(box.x0, 740.0f);
    EXPECT_EQ(box.y0, 20.0f - 24.0f);
    EXPECT_EQ(box.x1 - box.x0, 188.0f);
    EXPECT_EQ(box.y1 - box.y0, 32.0f);
    expectText(calls[5], {"  632Hz -0.3dB", 740, 20, 0});
}
