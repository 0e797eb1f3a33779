// One display picture of 720 x 300 on one core, analysis included, per
// mode, from a record of music-like audio (tones and noise in both
// channels, so every curve, bar and point is busy). Goals: spectrum 1 ms,
// bargraph 1.5 ms, scope 1 ms, phase 0.5 ms, sonogram 0.5 ms.
#include "analyzer/scope.h"
#include "display/headless.h"
#include "display/spectrum.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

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

    float values[13] = {};
    std::unique_ptr<analyzer::CaptureBuffer> record{new analyzer::CaptureBuffer};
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
    fillMusic(*frame.record);
    frame.values[Scope::kFreq] = 1.0f;
    frame.values[Scope::kPalette] = 1.0f;
    frame.values[Scope::kBackground] = 0.0f;  // light: the inversion runs too
    frame.values[Scope::kPeaks] = 1.0f;
    frame.values[Scope::kMode] = (static_cast<float>(mode) + 0.5f) / 5.0f;
    if (param >= 0) frame.values[param] = value;
    QarnNUT::Spectrum control(nullptr, &frame, QarnNUT::kAnalyzerRoles);
    control.mouseMove(300, 100, 0);
    control.renderVisuals();  // warm up
    for (auto _ : state) {
        control.renderVisuals();
        benchmark::DoNotOptimize(control.pixels()[0]);
    }
}

void spectrum(benchmark::State& s) { picture(s, QarnNUT::kModeSpectrum); }
void bargraph(benchmark::State& s) { picture(s, QarnNUT::kModeBargraph); }
void scope(benchmark::State& s) { picture(s, QarnNUT::kModeScope, Scope::kScopeSync, 1.0f); }
void scope_phosphor(benchmark::State& s) { picture(s, QarnNUT::kModeScope); }
void phase(benchmark::State& s) { picture(s, QarnNUT::kModePhase, Scope::kPhaseZoom, 1.0f); }
void sonogram(benchmark::State& s) { picture(s, QarnNUT::kModeSonogram, Scope::kSpeed, 1.0f); }

}  // namespace

BENCHMARK(spectrum)->Unit(benchmark::kMicrosecond);
BENCHMARK(bargraph)->Unit(benchmark::kMicrosecond);
BENCHMARK(scope)->Unit(benchmark::kMicrosecond);
BENCHMARK(scope_phosphor)->Unit(benchmark::kMicrosecond);
BENCHMARK(phase)->Unit(benchmark::kMicrosecond);
BENCHMARK(sonogram)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
