// The audio thread's hand-off (one try at the lock and a 131080-byte copy)
// and one editor tick without display controls, on a fake window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "analyzer/scope.h"
#include "toolkit/fake_window.h"
#include "toolkit/plug_edit.h"
#include "toolkit/plug_frame.h"

namespace {

vst::VstIntPtr host(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*, float) {
    return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

struct Editor {
    Editor() {
        setenv("XDG_CONFIG_HOME", "/dev/null/qarn-bench", 1);  // no real defaults file
        testing_toolkit::currentSystem() = &sys;
        scope = new Scope(host);
        editor = new QarnNUT::PlugEditVST(scope, nullptr, &scope->editDescription());
        editor->windowFactory = testing_toolkit::fakeWrapperFactory;
        record.assign(static_cast<std::size_t>(scope->editDescription().dataSize), 1);
        dst = record;
    }
    ~Editor() {
        delete scope;
        testing_toolkit::currentSystem() = nullptr;
    }
    testing_toolkit::FakeWindowSystem sys;
    Scope* scope;
    QarnNUT::PlugEditVST* editor;
    std::vector<std::uint8_t> record, dst;
};

// Audio thread: the GUI took the last record, so this one is copied.
void BM_PublishDisplayDataCopy(benchmark::State& state) {
    Editor e;
    for (auto _ : state) {
        state.PauseTiming();
        e.editor->takeDisplayData(e.dst.data());
        state.ResumeTiming();
        benchmark::DoNotOptimize(e.editor->publishDisplayData(e.record.data()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(e.record.size()));
}
BENCHMARK(BM_PublishDisplayDataCopy);

// Audio thread: the GUI has not taken the last record: no copy.
void BM_PublishDisplayDataPending(benchmark::State& state) {
    Editor e;
    for (auto _ : state) benchmark::DoNotOptimize(e.editor->publishDisplayData(e.record.data()));
}
BENCHMARK(BM_PublishDisplayDataPending);

// GUI thread: a tick that takes a fresh record (no display controls, so it
// ends in a repaint request) and reports no parameter change.
void BM_TickWithoutVisuals(benchmark::State& state) {
    Editor e;
    e.editor->open(nullptr);
    QarnNUT::PlugFrame* frame = e.editor->frame();
    frame->onTimer();
    for (auto _ : state) {
        state.PauseTiming();
        e.editor->publishDisplayData(e.record.data());
        state.ResumeTiming();
        frame->onTimer();
    }
}
BENCHMARK(BM_TickWithoutVisuals);

}  // namespace

BENCHMARK_MAIN();
