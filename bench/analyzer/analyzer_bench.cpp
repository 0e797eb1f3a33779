// The analyzer's hot paths: the 8192-point transform beside FFTW's, one
// picture's spectrum and band energies, the two table builds, and the
// capture path with resampling per input frame.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "analyzer/analysis.h"
#include "analyzer/resample_kernel.h"
#include "analyzer/scope.h"

using namespace analyzer;

namespace {

constexpr std::size_t kN = 8192;

std::vector<Complex> noise(std::size_t n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Complex> v(n);
    for (Complex& c : v) c = {u(rng), u(rng)};
    return v;
}

// fftDif then bitReverse: a natural-order forward transform.
void Fft8192(benchmark::State& state) {
    const auto input = noise(kN);
    std::vector<Complex> data(kN);
    const TwiddleStep step = twiddleStep(kN, -1);
    for (auto _ : state) {
        data = input;  // the copy keeps the values bounded; FFTW pays it too
        fftDif(data.data(), kN, step);
        bitReverse(data.data(), kN);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

// The two parts of Fft8192 on their own.
void FftDif8192(benchmark::State& state) {
    const auto input = noise(kN);
    std::vector<Complex> data(kN);
    const TwiddleStep step = twiddleStep(kN, -1);
    for (auto _ : state) {
        data = input;
        fftDif(data.data(), kN, step);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

void BitReverse8192(benchmark::State& state) {
    auto data = noise(kN);
    for (auto _ : state) {
        bitReverse(data.data(), kN);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}

void Fftw8192(benchmark::State& state) {
    const auto input = noise(kN);
    auto* in = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * kN));
    auto* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * kN));
    fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(kN), in, out, FFTW_FORWARD, FFTW_MEASURE);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kN; ++i) in[i][0] = input[i].re, in[i][1] = input[i].im;
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

struct Picture {
    SharedRef<DisplayTables> tables{displayTablesSlot()};
    std::unique_ptr<CaptureBuffer> capture = std::make_unique<CaptureBuffer>();
    std::vector<Complex> work = std::vector<Complex>(kN);
    Picture() {
        std::mt19937 rng(2);
        std::normal_distribution<double> n(0.0, 0.3);
        for (StereoFrame& f : capture->frames) f = {n(rng), n(rng)};
        capture->writeIndex = 777;
        capture->spare = 0;
    }
};

void SpectralFrame(benchmark::State& state) {
    Picture p;
    auto levels = std::make_unique<SpectrumLevels>();
    for (auto _ : state) {
        spectralFrame(*p.tables, *p.capture, p.work.data(), *levels);
        benchmark::DoNotOptimize(levels->mid[100]);
    }
}

// The picture's band energies, skipping negligible kernel bins or not.
template <void (*Energies)(const DisplayTables&, const CaptureBuffer&, Complex*, double*)>
void Bands(benchmark::State& state) {
    Picture p;
    double energies[kBands];
    for (auto _ : state) {
        Energies(*p.tables, *p.capture, p.work.data(), energies);
        benchmark::DoNotOptimize(energies[100]);
    }
}

void ScopeAlign(benchmark::State& state) {
    Picture p;
    auto s = std::make_unique<ScopeAlignment>();
    for (auto _ : state) {
        alignScope(*p.tables, *p.capture, *s, state.range(0) != 0);
        benchmark::DoNotOptimize(s->scopeCounter);
    }
}

void DisplayTablesBuild(benchmark::State& state) {
    for (auto _ : state) {
        DisplayTables* t = buildDisplayTables();
        benchmark::DoNotOptimize(t);
        freeDisplayTables(t);
    }
}

void ResampleKernelBuild(benchmark::State& state) {
    auto kernel = std::make_unique<ResampleKernel>();
    for (auto _ : state) {
        buildResampleKernel(*kernel);
        benchmark::DoNotOptimize(kernel->taps[100][3]);
    }
}

// The host-facing double path with capture, 512-frame blocks.
std::intptr_t hostCallback(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

void AudioPath(benchmark::State& state) {
    constexpr int kFrames = 512;
    const float rate = static_cast<float>(state.range(0));
    vst::AEffect* e = Ombrik::createEffect(hostCallback, createScope);
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, rate);
    e->dispatcher(e, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    std::vector<double> data(4 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        data[i] = std::sin(i * 0.05);
        data[kFrames + i] = std::cos(i * 0.031);
    }
    double* in[2] = {data.data(), data.data() + kFrames};
    double* out[2] = {data.data() + 2 * kFrames, data.data() + 3 * kFrames};
    for (auto _ : state) {
        e->processDoubleReplacing(e, in, out, kFrames);
        benchmark::DoNotOptimize(out[1][kFrames - 1]);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(kFrames * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace

BENCHMARK(Fft8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(Fftw8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(FftDif8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BitReverse8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(SpectralFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bands<bandEnergies>)->Name("BandEnergies")->Unit(benchmark::kMicrosecond);
BENCHMARK(Bands<bandEnergiesFull>)->Name("BandEnergiesEveryBin")->Unit(benchmark::kMicrosecond);
BENCHMARK(ScopeAlign)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(DisplayTablesBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(ResampleKernelBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(AudioPath)->Arg(44100)->Arg(48000)->Arg(96000);

BENCHMARK_MAIN();
