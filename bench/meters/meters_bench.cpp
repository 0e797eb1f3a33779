// The readings (momentary, short-term, integrated, range, true and sample
// peaks, correlation) for the same stereo frames beside libebur128 measuring
// momentary, short-term, integrated, range and true peak, 1024 frames a
// call, at 44.1, 48 and 96 kHz. Compare Meters/<rate> with Libebur128/<rate>
// of one run. AudioPath/<readings> is the plug-in's whole audio path at
// 48 kHz with the readings off (0) and on (1).
#include "analyzer/scope.h"
#include "meters/meter.h"

#include <ebur128.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kFrames = 1024;
constexpr int kBlocks = 64;  // distinct blocks cycled through, 1.4 s at 44.1 kHz

// Stereo noise at -20 dBFS, planar and interleaved.
struct Material {
    std::vector<double> left, right, interleaved;
    Material() {
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> u(-0.1, 0.1);
        for (int i = 0; i < kFrames * kBlocks; ++i) {
            left.push_back(u(rng));
            right.push_back(u(rng));
            interleaved.push_back(left.back());
            interleaved.push_back(right.back());
        }
    }
};

const Material& material() {
    static const Material m;
    return m;
}

void Meters(benchmark::State& state) {
    const Material& m = material();
    auto meter = std::make_unique<meters::Meter>();
    meter->prepare(static_cast<double>(state.range(0)), 2);
    int block = 0;
    for (auto _ : state) {
        const double* in[2] = {m.left.data() + block * kFrames, m.right.data() + block * kFrames};
        meter->process(in, kFrames);
        block = (block + 1) % kBlocks;
    }
    benchmark::DoNotOptimize(meter->measure());
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void Libebur128(benchmark::State& state) {
    const Material& m = material();
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(state.range(0)),
                                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    int block = 0;
    for (auto _ : state) {
        ebur128_add_frames_double(st, m.interleaved.data() + 2 * block * kFrames, kFrames);
        block = (block + 1) % kBlocks;
    }
    double loudness;
    ebur128_loudness_global(st, &loudness);
    benchmark::DoNotOptimize(loudness);
    ebur128_destroy(&st);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

std::intptr_t hostCallback(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

void AudioPath(benchmark::State& state) {
    const Material& m = material();
    vst::AEffect* e = Ombrik::createEffect(hostCallback, createScope);
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    e->dispatcher(e, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    static_cast<Scope*>(Ombrik::Plug::fromEffect(e))->setReadings(state.range(0) != 0);
    std::vector<double> outL(kFrames), outR(kFrames);
    double* out[2] = {outL.data(), outR.data()};
    int block = 0;
    for (auto _ : state) {
        double* in[2] = {const_cast<double*>(m.left.data()) + block * kFrames,
                         const_cast<double*>(m.right.data()) + block * kFrames};
        e->processDoubleReplacing(e, in, out, kFrames);
        block = (block + 1) % kBlocks;
    }
    e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

BENCHMARK(AudioPath)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Meters)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Libebur128)->Arg(44100)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
