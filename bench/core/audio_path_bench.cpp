// The host-facing audio path at 44.1 kHz with 512-frame blocks, beside a
// plain copy of the same frames, and the cost of constructing an instance.
// Compare the per-frame figures of AudioPath/* with PlainCopy/* of one run.
#include "analyzer/scope.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kFrames = 512;

std::intptr_t hostCallback(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

struct Instance {
    vst::AEffect* e;
    explicit Instance(float rate) : e(Ombrik::createEffect(hostCallback, createScope)) {
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, rate);
        e->dispatcher(e, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    ~Instance() {
        e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    }
};

template <typename T>
struct Buffers {
    std::vector<T> data = std::vector<T>(4 * kFrames);
    T* in[2];
    T* out[2];
    Buffers() {
        for (int i = 0; i < kFrames; ++i) {
            data[i] = static_cast<T>((i % 97) * 0.01 - 0.5);
            data[kFrames + i] = static_cast<T>((i % 89) * -0.01 + 0.4);
        }
        in[0] = data.data();
        in[1] = data.data() + kFrames;
        out[0] = data.data() + 2 * kFrames;
        out[1] = data.data() + 3 * kFrames;
    }
};

void setFrameCounter(benchmark::State& state) {
    // seconds / (frames x 1e-9) = nanoseconds per frame
    state.counters["ns_per_frame"] = benchmark::Counter(
        kFrames * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void hostProcess(vst::AEffect* e, float** in, float** out) { e->processReplacing(e, in, out, kFrames); }
void hostProcess(vst::AEffect* e, double** in, double** out) { e->processDoubleReplacing(e, in, out, kFrames); }

template <typename T>
void AudioPath(benchmark::State& state) {
    Instance plug(44100.0f);
    Buffers<T> b;
    for (auto _ : state) {
        hostProcess(plug.e, b.in, b.out);
        benchmark::DoNotOptimize(b.out[1][kFrames - 1]);
        benchmark::ClobberMemory();
    }
    setFrameCounter(state);
}

template <typename T>
void PlainCopy(benchmark::State& state) {
    Buffers<T> b;
    for (auto _ : state) {
        std::memcpy(b.out[0], b.in[0], sizeof(T) * kFrames);
        std::memcpy(b.out[1], b.in[1], sizeof(T) * kFrames);
        benchmark::DoNotOptimize(b.out[1][kFrames - 1]);
        benchmark::ClobberMemory();
    }
    setFrameCounter(state);
}

// Steady state: another instance is alive, as in a host with the plug-in
// already loaded, so process-wide tables exist.
void Construction(benchmark::State& state) {
    Instance keeper(44100.0f);
    for (auto _ : state) {
        vst::AEffect* e = Ombrik::createEffect(hostCallback, createScope);
        benchmark::DoNotOptimize(e);
        e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    }
}

}  // namespace

BENCHMARK(AudioPath<float>)->Name("AudioPath_Float");
BENCHMARK(PlainCopy<float>)->Name("PlainCopy/float");
BENCHMARK(AudioPath<double>)->Name("AudioPath_Double");
BENCHMARK(PlainCopy<double>)->Name("PlainCopy/double");
BENCHMARK(Construction)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
