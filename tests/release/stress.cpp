// Host stress in the manner of plug-in validators, on the real module.
// Main thread is the host's GUI thread; AudioThread is its audio thread.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "release_host.h"
#include "rt_guard.h"

using release::AudioThread;
using release::EditorHost;
using release::Instance;
using release::Module;

namespace {

int g_failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++g_failures;
}

void idleFor(EditorHost& editors, const std::vector<Instance*>& open, double s) {
    const double end = release::seconds() + s;
    do {
        editors.idle(open);
        release::sleepFor(0.015);
    } while (release::seconds() < end);
}

// One call of entry point `which` (0 replacing, 1 double, 2 accumulating)
// over `frames` frames of a ramp; true when the output is the input (the
// plug-in passes audio through) or silence without inputs.
bool passesThrough(Instance& inst, int which, int frames, bool withInputs) {
    const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    std::vector<float> fin[2], fout[2];
    std::vector<double> din[2], dout[2];
    for (int c = 0; c < 2; ++c) {
        fin[c].resize(n + 1);
        din[c].resize(n + 1);
        fout[c].assign(n + 1, which == 2 ? 0.0f : 7.0f);  // replacing must overwrite
        dout[c].assign(n + 1, 7.0);
        for (std::size_t i = 0; i < n; ++i) {
            fin[c][i] = static_cast<float>((static_cast<double>(i % 200) - 100.0) / (c ? 150.0 : 110.0));
            din[c][i] = fin[c][i];
        }
    }
    float* fi[2] = {fin[0].data(), fin[1].data()};
    float* fo[2] = {fout[0].data(), fout[1].data()};
    double* di[2] = {din[0].data(), din[1].data()};
    double* dO[2] = {dout[0].data(), dout[1].data()};
    vst::AEffect* e = inst.effect;
    if (which == 0) e->processReplacing(e, withInputs ? fi : nullptr, fo, frames);
    if (which == 1) e->processDoubleReplacing(e, withInputs ? di : nullptr, dO, frames);
    if (which == 2) e->process(e, withInputs ? fi : nullptr, fo, frames);
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < n; ++i) {
            const double want = withInputs ? din[c][i] : 0.0;
            const double got = which == 1 ? dout[c][i] : static_cast<double>(fout[c][i]);
            if (got != want) return false;
        }
    return true;
}

bool allEntriesPass(Instance& inst) {
    static const int kFrames[] = {0, 1, 7, 512, 3001};
    bool ok = true;
    for (int which = 0; which < 3; ++which)
        for (int frames : kFrames) {
            ok = passesThrough(inst, which, frames, true) && ok;
            ok = passesThrough(inst, which, frames, false) && ok;
        }
    // A negative count from a confused host writes nothing and survives.
    passesThrough(inst, 0, -5, true);
    return ok;
}

// 500 instances made and closed one after the other: the shared tables are
// rebuilt each time and nothing may pile up.
void manyInstances(const Module& module) {
    constexpr int kCount = 500;
    std::int64_t base = 0;
    bool ok = true;
    const double t0 = release::seconds();
    for (int i = 0; i < kCount; ++i) {
        Instance inst;
        if (!inst.create(module)) {
            ok = false;
            break;
        }
        inst.start(i % 2 ? 96000.0f : 44100.0f, 256);
        ok = passesThrough(inst, i % 3, 700, true) && ok;
        inst.suspend();
        inst.destroy();
        if (i == 0) base = rtguard::liveBytes();
    }
    const std::int64_t growth = rtguard::liveBytes() - base;
    check(ok, "500 instances made, run and closed");
    std::printf("500 instances: %.2f s\n", release::seconds() - t0);
    if (!rtguard::active()) return;  // the sanitizers' leak check takes over
    std::printf("live heap: %lld bytes after the first instance, %+lld after the last\n",
                static_cast<long long>(base), static_cast<long long>(growth));
    check(growth <= 0, "the heap does not grow from instance to instance");
}

// Rates and block sizes no host should send, each pair followed by resume,
// process calls of every kind and suspend; process before the first resume
// and after suspend too.
void badConfigurations(const Module& module) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float rates[] = {0.0f, -1.0f, -44100.0f, nan, inf, -inf, 1e-40f, 1.0f, 8000.0f, 1e30f,
                           std::numeric_limits<float>::max(), 192000.0f};
    const std::intptr_t blocks[] = {0, -1, -512, 1, 3, 1 << 20, (1 << 20) + 1, INT32_MAX, INTPTR_MAX, 64};
    Instance inst;
    if (!inst.create(module)) {
        check(false, "an instance for bad configurations");
        return;
    }
    check(allEntriesPass(inst), "process before any resume passes audio through");
    bool ok = true;
    for (float rate : rates)
        for (std::intptr_t block : blocks) {
            inst.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
            inst.dispatch(vst::effSetBlockSize, 0, block);
            inst.resume();
            ok = allEntriesPass(inst) && ok;
            inst.suspend();
        }
    check(ok, "every bad rate and block size still passes audio through");
    inst.dispatch(vst::effSetBlockSizeAndSampleRate, 0, -7, nullptr, nan);
    inst.dispatch(vst::effSetBlockSizeAndSampleRate, 0, INTPTR_MAX, nullptr, -inf);
    inst.resume();
    inst.resume();  // twice, as some hosts do
    check(allEntriesPass(inst), "resumed twice after the old combined call with bad values");
    inst.suspend();
    inst.suspend();
    check(allEntriesPass(inst), "process after suspend passes audio through");
    inst.destroy();
}

// Damaged chunks loaded on the GUI thread while audio runs.
void badChunks(const Module& module) {
    // Without a display the plug-in's messages answer themselves.
    const char* display = std::getenv("DISPLAY");
    const std::string savedDisplay = display ? display : "";
    unsetenv("DISPLAY");
    setenv("QARN_DIALOG_ANSWER", "no", 1);
    Instance inst;
    if (!inst.create(module)) {
        check(false, "an instance for bad chunks");
        return;
    }
    inst.start(48000.0f, 256);
    AudioThread audio;
    audio.start({&inst}, nullptr, nullptr);
    // Blocks beyond `count` within 5 s: the loads may end before a busy
    // machine first runs the audio thread, so it is asked for before and after.
    auto blocksPass = [&audio](std::uint64_t count) {
        for (int i = 0; i < 500 && audio.blocks.load() <= count; ++i) release::sleepFor(0.01);
        return audio.blocks.load() > count;
    };
    check(blocksPass(0), "audio runs before the damaged chunks");
    std::vector<float> values;
    for (int i = 0; i < inst.effect->numParams; ++i) values.push_back(inst.parameter(i));
    void* data = nullptr;
    const auto size = inst.dispatch(vst::effGetChunk, 0, 0, &data);
    const std::vector<std::uint8_t> good(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    int loads = 0;
    for (std::size_t n = 0; n < good.size(); ++n, ++loads) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        inst.dispatch(vst::effSetChunk, 0, static_cast<std::intptr_t>(n), cut.empty() ? nullptr : cut.data());
    }
    std::mt19937 random(20261213);
    for (int k = 0; k < 300; ++k, ++loads) {
        std::vector<std::uint8_t> junk(random() % (2 * good.size() + 1));
        for (auto& b : junk) b = static_cast<std::uint8_t>(random());
        // Mostly a real header, so the loader gets to the records.
        const std::size_t keep = k % 3 == 0 ? 0 : k % 3 == 1 ? 8 : 40;
        for (std::size_t i = 0; i < keep && i < junk.size(); ++i) junk[i] = good[i];
        inst.dispatch(vst::effSetChunk, k % 2, static_cast<std::intptr_t>(junk.size()), junk.data());
    }
    inst.dispatch(vst::effSetChunk, 0, 100, nullptr);
    inst.dispatch(vst::effSetChunk, 0, -1, const_cast<std::uint8_t*>(good.data()));
    std::vector<std::uint8_t> copy = good;
    inst.dispatch(vst::effSetChunk, 0, static_cast<std::intptr_t>(copy.size()), copy.data());
    bool same = true;
    for (int i = 0; i < inst.effect->numParams; ++i) same = same && inst.parameter(i) == values[static_cast<std::size_t>(i)];
    const bool goesOn = blocksPass(audio.blocks.load());
    audio.stop();
    check(goesOn, "audio goes on after " + std::to_string(loads) + " damaged chunks were loaded under it");
    check(same, "the good chunk afterwards gives back every value");
    inst.suspend();
    inst.destroy();
    unsetenv("QARN_DIALOG_ANSWER");
    if (!savedDisplay.empty())
        setenv("DISPLAY", savedDisplay.c_str(), 1);
}

// Editors opened and closed while the audio thread runs.
void editorCycles(const Module& module, EditorHost& editors) {
    Instance inst;
    if (!inst.create(module)) return check(false, "an instance for editor cycles");
    inst.start(96000.0f, 512);
    AudioThread audio;
    audio.start({&inst}, nullptr, nullptr);
    int opened = 0;
    const double t0 = release::seconds();
    // Closes land at every stage of a picture: handed to the worker, being
    // drawn by the editor's own thread, or shown.
    for (int k = 0; k < 200; ++k) {
        const unsigned long window = editors.open(inst);
        if (!window) continue;
        ++opened;
        idleFor(editors, {&inst}, 0.005 + 0.001 * (k % 40));
        editors.close(inst, window);
    }
    audio.stop();
    check(opened == 200, "200 editor open/close cycles under audio (" + std::to_string(opened) + " opened)");
    std::printf("editor cycles: %.2f s, %llu audio blocks meanwhile\n", release::seconds() - t0,
                static_cast<unsigned long long>(audio.blocks.load()));
    inst.suspend();
    inst.destroy();
}

// A host that destroys its window with the editor open, goes on idling and
// only then sends effEditClose, ten times; then a fresh editor in a new
// window still draws a live picture.
void hostDestroysItsWindowFirst(const Module& module, EditorHost& editors) {
    Instance inst;
    if (!inst.create(module)) return check(false, "an instance for a host that destroys its window");
    inst.start(44100.0f, 512);
    inst.effect->setParameter(inst.effect, 4, 0.5f);  // the scope: its picture moves with the sine
    AudioThread audio;
    audio.start({&inst}, nullptr, nullptr);
    int opened = 0;
    for (int k = 0; k < 10; ++k) {
        const unsigned long window = editors.open(inst);
        if (!window) continue;
        ++opened;
        idleFor(editors, {&inst}, 0.1);
        editors.destroyWindow(window);
        idleFor(editors, {&inst}, 0.05);
        inst.dispatch(vst::effEditClose);
        idleFor(editors, {&inst}, 0.02);
    }
    check(opened == 10, "10 editors whose window the host destroyed first (" + std::to_string(opened) + " opened)");
    const unsigned long window = editors.open(inst);
    check(window != 0, "an editor opens after the host destroyed its windows");
    if (window) {
        idleFor(editors, {&inst}, 0.5);
        const auto first = editors.grab(window);
        idleFor(editors, {&inst}, 0.3);
        const auto second = editors.grab(window);
        bool lit = false;
        for (std::uint32_t p : second) lit = lit || p != 0;
        check(!first.empty() && lit && first != second, "the new editor shows a live picture");
        editors.close(inst, window);
    }
    audio.stop();
    inst.suspend();
}

// Two instances with their editors open at once, one audio thread for both.
void twoEditors(const Module& module, EditorHost& editors) {
    Instance a, b;
    if (!a.create(module) || !b.create(module)) return check(false, "two instances");
    a.start(44100.0f, 256);
    b.start(44100.0f, 256);
    AudioThread audio;
    audio.start({&a, &b}, nullptr, nullptr);
    const unsigned long wa = editors.open(a), wb = editors.open(b);
    check(wa && wb, "two editors open at once");
    std::vector<Instance*> open;
    if (wa) open.push_back(&a);
    if (wb) open.push_back(&b);
    for (int k = 0; k < 60; ++k) {  // both move their controls while both draw
        a.effect->setParameter(a.effect, 4, static_cast<float>(k % 5) / 4.0f);
        b.effect->setParameter(b.effect, 4, static_cast<float>((k + 2) % 5) / 4.0f);
        idleFor(editors, open, 0.02);
    }
    // The first closes while the second goes on drawing.
    if (wa) editors.close(a, wa);
    idleFor(editors, wb ? std::vector<Instance*>{&b} : std::vector<Instance*>{}, 0.3);
    if (wb) editors.close(b, wb);
    audio.stop();
    a.suspend();
    b.suspend();
}

// effClose with the editor still open (and the plug-in still resumed); then
// a new editor in the same process must still work.
void closeWithEditorOpen(const Module& module, EditorHost& editors) {
    {
        Instance inst;
        if (!inst.create(module)) return check(false, "an instance to close with its editor open");
        inst.start(44100.0f, 512);
        AudioThread audio;
        audio.start({&inst}, nullptr, nullptr);
        const unsigned long window = editors.open(inst);
        idleFor(editors, {&inst}, 0.3);
        audio.stop();
        inst.destroy();  // no effEditClose, no suspend
        if (window) editors.close(inst, window, false);
    }
    Instance again;
    if (!again.create(module)) return check(false, "an instance after the close");
    again.start(44100.0f, 512);
    const unsigned long window = editors.open(again);
    check(window != 0, "an editor opens after one was closed with its plug-in");
    if (window) {
        idleFor(editors, {&again}, 0.2);
        editors.close(again, window);
    }
    again.suspend();
}

}  // namespace

int runStress(const std::string& path, bool withEditor) {
    Module module;
    std::string error;
    if (!module.load(path, error)) {
        std::fprintf(stderr, "stress: %s\n", error.c_str());
        return 2;
    }
    manyInstances(module);
    badConfigurations(module);
    badChunks(module);
    if (withEditor) {
        EditorHost editors;
        if (!editors.connect(error)) {
            std::fprintf(stderr, "stress: %s\n", error.c_str());
            return 2;
        }
        editorCycles(module, editors);
        hostDestroysItsWindowFirst(module, editors);
        twoEditors(module, editors);
        closeWithEditorOpen(module, editors);
    }
    std::printf("stress: %d failure(s)\n", g_failures);
    return g_failures ? 1 : 0;
}
