// The display control around the renderers: mode choice, the role table,
// registration, the floating-point mode, the texture's life and the pointer.
#include "display_fixture.h"
#include "toolkit/cursor.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <string>

using namespace display_test;

namespace {

// Logs its calls and keeps what is uploaded, as a driver does.
class FakeTexture : public Pallox::StaticTexture {
public:
    FakeTexture(std::string& log, std::uint32_t w, std::uint32_t h) : width(w), texels(std::size_t(w) * h), log_(log) {}
    void destroy() override {
        log_ += "destroy ";
        delete this;
    }
    void upload(const std::uint32_t* pixels, std::uint32_t rowLength, std::uint32_t x, std::uint32_t y,
                std::uint32_t w, std::uint32_t h) override {
        log_ += "upload(" + std::to_string(rowLength) + "," + std::to_string(x) + "," + std::to_string(y) + "," +
                std::to_string(w) + "," + std::to_string(h) + ") ";
        first = pixels[0];
        for (std::uint32_t r = 0; r < h; ++r)
            std::copy(pixels + std::size_t(r) * rowLength, pixels + std::size_t(r) * rowLength + w,
                      texels.begin() + std::ptrdiff_t((y + r) * width + x));
    }
    std::uint32_t first = 0;
    std::uint32_t width;
    std::vector<std::uint32_t> texels;

private:
    std::string& log_;
};

class FakeDevice : public Pallox::Device, public Pallox::Context {
public:
    void destroy() override {}
    Pallox::StaticTexture* createTexture(std::uint32_t w, std::uint32_t h) override {
        log += "create(" + std::to_string(w) + "x" + std::to_string(h) + ") ";
        texture = new FakeTexture(log, w, h);
        return texture;
    }
    void render(Pallox::Scene&) override {}
    void* query(const void*) override { return nullptr; }
    Pallox::Shader* setShader(Pallox::Shader* shader) override {
        Pallox::Shader* previous = current;
        current = shader;
        return previous;
    }
    void applyShader(std::uint32_t, std::uint32_t, Pallox::Texture*, Pallox::Texture*) override {}
    void drawQuads(const Pallox::Quad* q, std::uint32_t count) override {
        ++quads;
        last = q[0];
        lastCount = count;
        lastCombine = current ? static_cast<int>(current->combineMode) : -1;
        lastBlend = current ? static_cast<int>(current->blendMode) : -1;
        lastTexture = current ? current->tex0 : nullptr;
    }
    Pallox::Device* getDevice() override { return this; }
    std::string log;
    FakeTexture* texture = nullptr;
    Pallox::Shader* current = nullptr;
    int quads = 0, lastCombine = -1, lastBlend = -1;
    std::uint32_t lastCount = 0;
    Pallox::Quad last{};
    Pallox::Texture* lastTexture = nullptr;
};

std::vector<QarnNUT::CursorShape> g_cursors;
void recordCursor(QarnNUT::CursorShape s) { g_cursors.push_back(s); }

}  // namespace

TEST(SpectrumControl, ModeIndex) {
    struct Case {
        float value;
        int mode;
    } cases[] = {{0.0f, 0}, {0.19f, 0}, {0.2f, 1}, {0.5f, 2}, {0.79f, 3}, {0.8f, 4}, {1.0f, 4},
                 {-1.0f, 0}, {NAN, 0},   {7.0f, 4}};
    Display d;
    for (const Case& c : cases) {
        d.set(Scope::kMode, c.value);
        EXPECT_EQ(d.control->mode(), c.mode) << c.value;
    }
}

TEST(SpectrumControl, RegistersAndReadsParametersThroughItsRoles) {
    Display d;
    ASSERT_EQ(d.data.visuals.size(), 1u);
    EXPECT_EQ(d.data.visuals[0], static_cast<QarnNUT::IVisuals*>(d.control.get()));
    EXPECT_TRUE(d.control->hasTables());

    // A plug-in with its own numbering: mode at index 12, peaks at 0.
    std::uint32_t roles[QarnNUT::kRoleCount];
    for (std::uint32_t r = 0; r < QarnNUT::kRoleCount; ++r) roles[r] = QarnNUT::kRoleCount - 1 - r;
    FakePlugData data;
    for (float& v : data.values) v = 0.0f;
    data.values[roles[QarnNUT::kRoleMode]] = choice(QarnNUT::kModePhase, 5);
    QarnNUT::Spectrum control(nullptr, &data, roles);
    data.reads.clear();
    control.renderVisuals();
    EXPECT_EQ(control.mode(), QarnNUT::kModePhase);
    EXPECT_EQ(control.pixels()[150 * 720 + 100], 0x00202020u) << "the phase axes";
    for (std::uint32_t r = 0; r < QarnNUT::kRoleCount; ++r)
        EXPECT_NE(std::find(data.reads.begin(), data.reads.end(), static_cast<std::int32_t>(roles[r])),
                  data.reads.end())
            << "role " << r;
}

TEST(SpectrumControl, RestoresTheCallersFloatingPointMode) {
    Display d;
    const unsigned saved = _mm_getcsr();
    for (unsigned mode : {0x1F80u, 0x9FC0u, 0x1F80u | 0x3Fu}) {
        _mm_setcsr(mode);
        d.picture(sine(1000.0, 0.5, 0.5));
        EXPECT_EQ(_mm_getcsr(), mode & ~0x3Fu) << std::hex << mode << ": the mode comes back, flags cleared";
    }
    _mm_setcsr(saved);
}

TEST(SpectrumControl, TextureLife) {
    Display d;
    FakeDevice device;
    d.control->render(device);
    EXPECT_EQ(device.log, "create(720x300) upload(720,0,0,720,300) ") << "the first paint uploads what is there";
    device.log.clear();
    d.control->render(device);
    EXPECT_EQ(device.log, "") << "no new picture, no upload";
    d.picture(sine(1000.0, 0.5, 0.5));
    d.control->render(device);
    EXPECT_EQ(device.log, "upload(720,0,0,720,300) ");
    device.log.clear();
    d.control->releaseResources();
    EXPECT_EQ(device.log, "destroy ");
    EXPECT_EQ(d.control->texture(), nullptr);
    device.log.clear();
    d.control->render(device);
    EXPECT_EQ(device.log, "create(720x300) upload(720,0,0,720,300) ") << "a new texture gets the current picture";
    device.log.clear();
    d.control.reset();
    EXPECT_EQ(device.log, "destroy ");
}

// Only the rows that changed since the last upload go up again, and the
// texture always holds the picture shown, also when pictures were made
// without a paint between them.
TEST(SpectrumControl, UploadsOnlyTheChangedRows) {
    FakeDevice device;  // outlives the control, whose texture logs into it
    Display d;
    d.control->render(device);
    int partial = 0;
    const struct {
        double hz, left, right;
        int pictures, mode;
    } steps[] = {
        {1000, 0.5, 0.5, 1, QarnNUT::kModeSpectrum}, {1000, 0.5, 0.5, 1, QarnNUT::kModeSpectrum},
        {3000, 0.5, 0.1, 2, QarnNUT::kModeSpectrum}, {3000, 0.01, 0.01, 1, QarnNUT::kModeSpectrum},
        {500, 0.5, 0.5, 3, QarnNUT::kModeScope},     {500, 0.5, 0.5, 1, QarnNUT::kModeBargraph},
        {0, 0, 0, 2, QarnNUT::kModeSonogram},        {200, 0.5, 0.5, 1, QarnNUT::kModeSpectrum},
    };
    for (const auto& s : steps) {
        d.mode(s.mode);
        for (int i = 0; i < s.pictures; ++i) d.picture(sine(s.hz, s.left, s.right), 441);
        device.log.clear();
        d.control->render(device);
        partial += device.log.find("upload(720,0,0,720,300)") == std::string::npos && !device.log.empty();
        ASSERT_TRUE(std::equal(device.texture->texels.begin(), device.texture->texels.end(), d.control->pixels()))
            << s.hz << " Hz in mode " << s.mode;
    }
    EXPECT_GT(partial, 0) << "every upload was whole";
}

TEST(SpectrumControl, AtTheEditorsScale) {
    // 150 %: the texture and the picture are 1080 x 450, and the crosshair
    // follows the pointer's own pixel, two pixels wide, while the readout
    // keeps layout units.
    FakeDevice device;  // outlives the control's texture, as a GL device does
    Display d(150);
    d.control->render(device);
    EXPECT_EQ(device.log, "create(1080x450) upload(1080,0,0,1080,450) ");
    d.control->mouseMove(301, 151, 0);
    EXPECT_EQ(d.control->pointerX(), 200);
    EXPECT_EQ(d.control->pointerY(), 100);
    d.picture(silence());
    for (int x : {301, 302}) EXPECT_EQ(d.at(x, 10), 0x00FF00FFu) << x;
    for (int y : {151, 152}) EXPECT_EQ(d.at(700, y), 0x00FF00FFu) << y;
    EXPECT_EQ(d.at(300, 10), 0u);
    EXPECT_EQ(d.at(303, 10), 0u);
    EXPECT_EQ(d.at(301, 151), 0x00FF00FFu) << "the crossing is flipped once";
}

TEST(SpectrumControl, PictureQuad) {
    struct Case {
        int mode;
        float scopeDraw;
        int combine;
    } cases[] = {{QarnNUT::kModeSpectrum, 0.0f, Pallox::kCombineModulate},
                 {QarnNUT::kModeScope, 1.0f, Pallox::kCombineModulate},
                 {QarnNUT::kModeScope, 0.0f, Pallox::kCombineSoftCoverage}};
    for (const Case& c : cases) {
        FakeDevice device;  // outlives the control's texture, as a GL device does
        Display d;
        d.mode(c.mode);
        d.set(Scope::kScopeDraw, c.scopeDraw);
        d.control->render(device);
        ASSERT_EQ(device.quads, 1);
        EXPECT_EQ(device.lastCount, 1u);
        EXPECT_EQ(device.lastCombine, c.combine) << c.mode << " " << c.scopeDraw;
        EXPECT_EQ(device.lastBlend, static_cast<int>(Pallox::kBlendOff));
        EXPECT_EQ(device.lastTexture, d.control->texture());
        const Pallox::Quad& q = device.last;
        EXPECT_EQ(q.x0, 0.0f);
        EXPECT_EQ(q.y0, 0.0f);
        EXPECT_EQ(q.x1, 720.0f);
        EXPECT_EQ(q.y1, 300.0f);
        EXPECT_EQ(q.tx1, 720.0f);
        EXPECT_EQ(q.ty1, 300.0f);
        EXPECT_EQ(q.colour, 0xFFFFFFFFu);
        EXPECT_EQ(device.current, nullptr) << "the previous shader is back";
    }
}

TEST(SpectrumControl, PointerAndCursor) {
    QarnNUT::CursorSetter previous = QarnNUT::installCursorSetter(recordCursor);
    Display d;
    g_cursors.clear();
    d.control->mouseMove(12, 34, 0);
    EXPECT_TRUE(d.control->pointerInside());
    EXPECT_EQ(d.control->pointerX(), 12);
    EXPECT_EQ(d.control->pointerY(), 34);
    EXPECT_TRUE(d.control->mouseDown(50, 60, QarnNUT::kButtonLeft, 0));
    EXPECT_TRUE(d.control->mouseUp(50, 60, QarnNUT::kButtonLeft, 0));
    EXPECT_EQ(d.control->pointerX(), 12) << "presses do not move the stored pointer";
    EXPECT_EQ(g_cursors.size(), 3u) << "hidden in the spectrum mode";
    for (auto s : g_cursors) EXPECT_EQ(s, QarnNUT::CursorShape::Hidden);
    g_cursors.clear();
    d.mode(QarnNUT::kModeScope);
    d.control->mouseMove(1, 2, 0);
    d.control->mouseDown(1, 2, QarnNUT::kButtonLeft, 0);
    EXPECT_TRUE(g_cursors.empty()) << "other modes leave the cursor alone";
    d.control->mouseLeave();
    EXPECT_FALSE(d.control->pointerInside());
    QarnNUT::installCursorSetter(previous);
}

TEST(SpectrumControl, NoDataShowsSilence) {
    for (int mode = 0; mode < 5; ++mode) {
        Display d;
        d.mode(mode);
        d.picture(sine(1000.0, 0.5, 0.5));  // something else on screen first
        d.data.noData = true;
        d.control->renderVisuals();
        Display silent;
        silent.mode(mode);
        silent.picture(sine(1000.0, 0.5, 0.5));
        silent.picture(silence());
        EXPECT_EQ(d.copy(), silent.copy()) << mode;
    }
}

// Only what shows counts as a new picture; inputs that the renderers have
// settled on are not drawn again.
TEST(SpectrumControl, RenderVisualsReportsOnlyWhatShows) {
    auto next = [](Display& d, const std::function<void(long, double&, double&)>& f, long advance) {
        d.total += advance;
        fillRing(d.data.record, d.total, f);
        return d.control->renderVisuals();
    };
    Display d;
    EXPECT_TRUE(next(d, sine(1000.0, 0.5, 0.5), 882));
    // Frozen audio: the same ring; the picture settles, then is skipped.
    EXPECT_FALSE(next(d, sine(1000.0, 0.5, 0.5), 0));
    EXPECT_FALSE(next(d, sine(1000.0, 0.5, 0.5), 0));
    const std::vector<std::uint32_t> frozen = d.copy();
    // A parameter or the pointer shows at once, even in the same picture.
    d.set(Scope::kPalette, 0.0f);
    EXPECT_TRUE(next(d, sine(1000.0, 0.5, 0.5), 0));
    d.control->mouseMove(100, 100, 0);
    EXPECT_TRUE(next(d, sine(1000.0, 0.5, 0.5), 0));
    // Silence looks alike wherever the ring's write index stands.
    for (int i = 0; i < 40; ++i) next(d, silence(), 882);
    EXPECT_FALSE(next(d, silence(), 882));
    EXPECT_NE(d.copy(), frozen);
    // The phase plot's automatic zoom grows in silence, and its scale is text.
    Display phase;
    phase.mode(QarnNUT::kModePhase);
    phase.set(Scope::kPhaseZoom, 1.0f);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(next(phase, silence(), 882)) << i;
}

// Modes that build on the last picture start from the one shown last,
// whatever the modes before them drew: the sonogram scrolls it up, the
// persistent scope fades it.
TEST(SpectrumControl, ModesThatBuildOnThePictureStartFromTheLastOneShown) {
    for (int from : {QarnNUT::kModeSpectrum, QarnNUT::kModeBargraph, QarnNUT::kModePhase}) {
        Display d;
        d.mode(from);
        d.picture(sine(1000.0, 0.5, 0.5));
        d.picture(sine(3000.0, 0.5, 0.2));
        d.picture(sine(7000.0, 0.3, 0.5));
        const std::vector<std::uint32_t> last = d.copy();
        d.mode(QarnNUT::kModeSonogram);
        d.picture(sine(7000.0, 0.3, 0.5));
        const std::vector<std::uint32_t> scrolled = d.copy();
        const int w = d.width();
        bool found = false;
        for (int shift = 1; shift <= 20 && !found; ++shift)
            found = std::equal(scrolled.begin(), scrolled.begin() + 200 * w, last.begin() + shift * w);
        EXPECT_TRUE(found) << "mode " << from << ": the sonogram did not scroll the last picture";

        Display f;
        f.mode(from);
        f.picture(sine(1000.0, 0.5, 0.5));
        f.picture(sine(3000.0, 0.5, 0.2));
        const std::vector<std::uint32_t> before = f.copy();
        f.mode(QarnNUT::kModeScope);
        f.set(Scope::kScopeDraw, 0.0f);  // persistent
        f.picture(silence());
        // Silence draws its trace on the middle row; elsewhere the last
        // picture shows at half brightness.
        int faded = 0;
        for (std::size_t i = 0; i < 100 * static_cast<std::size_t>(w); ++i)
            faded += f.control->pixels()[i] == ((before[i] >> 1) & 0x007F7F7Fu);
        EXPECT_EQ(faded, 100 * w) << "mode " << from;
    }
}

TEST(SpectrumControl, WildSamplesInEveryMode) {
    // Not-a-number, infinities and absurd values (the host's cleaning is not
    // the display's only guard): every mode draws without fault.
    const double wild[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300, 1e-320, 0.5};
    for (int mode = 0; mode < 5; ++mode) {
        for (float alt : {0.0f, 1.0f}) {
            Display d;
            d.mode(mode);
            for (int p : {Scope::kPeaks, Scope::kScopeSync, Scope::kPhaseZoom, Scope::kSonogramDraw, Scope::kSpeed})
                d.set(p, alt);
            for (int n = 0; n < 3; ++n)
                d.picture([&wild, n](long t, double& l, double& r) {
                    l = wild[static_cast<std::size_t>((t + n) % 7)];
                    r = wild[static_cast<std::size_t>((t * 3 + n) % 7)];
                });
            EXPECT_EQ(d.control->mode(), mode);
            EXPECT_TRUE(std::isfinite(d.control->state().phaseZoom) && d.control->state().phaseZoom > 0.0f);
            EXPECT_TRUE(std::isfinite(d.control->state().phaseLimit) && d.control->state().phaseLimit > 0.0f);
            // Then silence brings back the picture of a control that saw only
            // silence: at once, or once the falling bars, the phosphor trace
            // and the sonogram's rows have gone by. Held peaks stay by design
            // until peak hold is switched.
            if (alt > 0.5f) {
                d.set(Scope::kPeaks, 0.0f);
                d.picture(silence());
                d.set(Scope::kPeaks, alt);
            }
            Display fresh;
            fresh.mode(mode);
            for (int p : {Scope::kPeaks, Scope::kScopeSync, Scope::kPhaseZoom, Scope::kSonogramDraw, Scope::kSpeed})
                fresh.set(p, alt);
            const int memory = mode == QarnNUT::kModeSpectrum || mode == QarnNUT::kModePhase ? 1 : 400;
            int n = 0;
            do {
                d.picture(silence());
                fresh.picture(silence());
                ++n;
            } while (n < memory && d.copy() != fresh.copy());
            EXPECT_EQ(d.copy(), fresh.copy()) << "mode " << mode << " alt " << alt << " after " << n;
            EXPECT_TRUE(std::isfinite(d.control->state().phaseZoom));
        }
    }
}
