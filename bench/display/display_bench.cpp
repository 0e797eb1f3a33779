// One display picture on one core, analysis included, per mode and editor
// size (the argument, in percent: 720 x 300 at 100, 1080 x 450 at 150,
// 1440 x 600 at 200), from a record of music-like audio (tones and noise in
// both channels, so every curve, bar and point is busy). Goals at 100 %:
// spectrum 0.5 ms, bargraph 0.75 ms, scope 0.5 ms, phase 0.25 ms, sonogram
// 0.25 ms (half of the first budgets); at scale s within s^2 times those.
//
// The paint_* cases measure the GUI thread's part of a picture: the upload
// into a texture, the picture quad and the layout of the mode's text with
// the pointer inside. Goal: well under 1 ms in every mode.
#include "analyzer/scope.h"
#include "display/headless.h"
#include "display/spectrum.h"
#include "text/font.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

class BenchFrame : public QarnNUT::HeadlessPlugData {
public:
    void setParameter(std::int32_t i, float v) override {
        if (i >= 0 && i < 13) values[i] = v;
    }
    const std::uint8_t* getData(std::uint32_t offset) override {
        return reinterpret_cast<const std::uint8_t*>(record.get()) + offset;
    }
    float getParameter(std::int32_t i, char*) override { return i >= 0 && i < 13 ? values[i] : 0.0f; }

    ::Font* getFont(std::int32_t i) override { return i == 0 ? font : nullptr; }

    std::int32_t scalePercent() override { return percent; }

    float values[13] = {};
    std::unique_ptr<analyzer::CaptureBuffer> record{new analyzer::CaptureBuffer};
    ::Font* font = nullptr;
    int percent = 100;
};

// A texture that keeps a copy of what is uploaded, as a driver does.
class CopyingTexture final : public Pallox::StaticTexture {
public:
    CopyingTexture(std::uint32_t w, std::uint32_t h) : width(w), height(h), texels(std::size_t(w) * h) {}
    void destroy() override { delete this; }
    void upload(const std::uint32_t* pixels, std::uint32_t rowLength, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                std::uint32_t h) override {
        for (std::uint32_t r = 0; r < h && y + r < height; ++r)
            std::memcpy(&texels[std::size_t(y + r) * width + x], pixels + std::size_t(r) * rowLength,
                        std::min(w, width - x) * sizeof(std::uint32_t));
        benchmark::ClobberMemory();
    }
    std::uint32_t width, height;
    std::vector<std::uint32_t> texels;
};

// Takes the quads and drops them after a look.
class CopyingDevice final : public Pallox::Device, public Pallox::Context {
public:
    void destroy() override {}
    Pallox::StaticTexture* createTexture(std::uint32_t w, std::uint32_t h) override { return new CopyingTexture(w, h); }
    void render(Pallox::Scene& scene) override { scene.render(*this); }
    void* query(const void*) override { return nullptr; }
    Pallox::Shader* setShader(Pallox::Shader* s) override {
        Pallox::Shader* old = current;
        current = s;
        return old;
    }
    void applyShader(std::uint32_t, std::uint32_t, Pallox::Texture*, Pallox::Texture*) override {}
    void drawQuads(const Pallox::Quad* q, std::uint32_t n) override {
        quads += n;
        benchmark::DoNotOptimize(q + n);
    }
    Pallox::Device* getDevice() override { return this; }
    Pallox::Shader* current = nullptr;
    std::uint64_t quads = 0;
};

void fillMusic(analyzer::CaptureBuffer& rec) {
    std::uint32_t seed = 12345;
    auto noise = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    rec.writeIndex = 1234;
    rec.spare = 0;
    for (std::uint32_t i = 0; i < analyzer::kRingFrames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        analyzer::StereoFrame& f = rec.frames[(rec.writeIndex + i) % analyzer::kRingFrames];
        f.left = 0.3 * std::sin(2 * M_PI * 110 * t) + 0.2 * std::sin(2 * M_PI * 1250 * t) + 0.05 * noise();
        f.right = 0.25 * std::sin(2 * M_PI * 110 * t) + 0.2 * std::sin(2 * M_PI * 4400 * t) + 0.05 * noise();
    }
}

void picture(benchmark::State& state, int mode, int param = -1, float value = 0.0f) {
    BenchFrame frame;
    frame.percent = static_cast<int>(state.range(0));
    fillMusic(*frame.record);
    frame.values[Scope::kFreq] = 1.0f;
    frame.values[Scope::kPalette] = 1.0f;
    frame.values[Scope::kBackground] = 0.0f;  // light: the inversion runs too
    frame.values[Scope::kPeaks] = 1.0f;
    frame.values[Scope::kMode] = (static_cast<float>(mode) + 0.5f) / 5.0f;
    if (param >= 0) frame.values[param] = value;
    QarnNUT::Spectrum control(nullptr, &frame, QarnNUT::kAnalyzerRoles);
    control.mouseMove(control.geometry().at(300), control.geometry().at(100), 0);
    control.renderVisuals();  // warm up
    for (auto _ : state) {
        // New audio every picture, as while music plays: a record the
        // picture has settled on would be skipped.
        frame.record->writeIndex = (frame.record->writeIndex + 735) % analyzer::kRingFrames;
        control.renderVisuals();
        benchmark::DoNotOptimize(control.pixels()[0]);
    }
    // The picture grows with s^2; the shared tables do not depend on the size.
    state.counters["pixels_MB"] =
        static_cast<double>(control.pictureWidth()) * control.pictureHeight() * 4.0 / (1024.0 * 1024.0);
    const analyzer::DisplayTables* tables = control.tables();
    state.counters["tables_MB"] =
        tables ? (sizeof *tables + tables->bandPowerCount * sizeof(double)) / (1024.0 * 1024.0) : 0.0;
}

void paint(benchmark::State& state, int mode) {
    std::ifstream in(QARN_VERA_TTF_PATH, std::ios::binary);
    const std::vector<unsigned char> ttf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    CopyingDevice device;
    Font font;
    buildFont(&font, &device, ttf.data(), static_cast<std::uint32_t>(ttf.size()), 8.0f, 96.0f);
    setTextSettings({});

    BenchFrame frame;
    frame.font = &font;
    fillMusic(*frame.record);
    frame.values[Scope::kFreq] = 1.0f;
    frame.values[Scope::kScopeSync] = 1.0f;  // every status line on
    frame.values[Scope::kPhaseZoom] = 1.0f;
    frame.values[Scope::kMode] = (static_cast<float>(mode) + 0.5f) / 5.0f;
    {
        QarnNUT::Spectrum control(nullptr, &frame, QarnNUT::kAnalyzerRoles);
        control.mouseMove(300, 100, 0);
        control.renderVisuals();
        control.render(device);  // the texture
        // A new picture per paint, computed outside the timing (the cases
        // above measure it), so each paint uploads.
        for (auto _ : state) {
            state.PauseTiming();
            control.renderVisuals();
            state.ResumeTiming();
            control.render(device);
        }
        state.counters["quads"] = static_cast<double>(device.quads) / static_cast<double>(state.iterations() + 1);
    }
}

void spectrum(benchmark::State& s) { picture(s, QarnNUT::kModeSpectrum); }
void bargraph(benchmark::State& s) { picture(s, QarnNUT::kModeBargraph); }
void scope(benchmark::State& s) { picture(s, QarnNUT::kModeScope, Scope::kScopeSync, 1.0f); }
void scope_phosphor(benchmark::State& s) { picture(s, QarnNUT::kModeScope); }
void phase(benchmark::State& s) { picture(s, QarnNUT::kModePhase, Scope::kPhaseZoom, 1.0f); }
void sonogram(benchmark::State& s) { picture(s, QarnNUT::kModeSonogram, Scope::kSpeed, 1.0f); }

}  // namespace

BENCHMARK(spectrum)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(bargraph)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(scope)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(scope_phosphor)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(phase)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(sonogram)->Arg(100)->Arg(150)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paint, spectrum, QarnNUT::kModeSpectrum)->MinTime(0.05)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paint, bargraph, QarnNUT::kModeBargraph)->MinTime(0.05)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paint, scope, QarnNUT::kModeScope)->MinTime(0.05)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paint, phase, QarnNUT::kModePhase)->MinTime(0.05)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paint, sonogram, QarnNUT::kModeSonogram)->MinTime(0.05)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
