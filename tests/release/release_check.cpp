// Release checks on the real module, driven as a host drives it.
//
//   selftest               the guard counts calls made inside the mark
//   rt PLUGIN              audio with an open editor, MIDI, learn, programs,
//                          parameters, a block-size change and the readings
//                          turned on, read and reset, at 44.1 and 96 kHz: no
//                          allocation, lock or wait in any process call
//                          (counted when the interposer is linked)
//   rt-vst3 BUNDLE         the same for the VST 3 module's process calls
//   stress PLUGIN [--no-editor]
//                          what plug-in validators do: many instances, bad
//                          rates and sizes, bad chunks under audio, editors
//                          opened and closed under audio, two editors,
//                          closing with the editor open
//
// Exit status 0 when every check passed, 1 otherwise, 2 on bad use.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "meters/meter.h"
#include "core/plug.h"
#include "release_host.h"
#include "rt_guard.h"

using release::AudioThread;
using release::EditorHost;
using release::Instance;
using release::Module;

namespace {

int g_failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    std::fflush(stdout);
    if (!ok) ++g_failures;
}

// Keeps the compiler from removing an allocation it can see is unused.
void keep(void* p) { asm volatile("" : : "r"(p) : "memory"); }

// ---- self-test --------------------------------------------------------------------

// Each forbidden call made inside the mark must be counted, and nothing made
// outside it: a guard that sees nothing cannot pass the real check.
bool selfTest() {
    if (!rtguard::active()) {
        std::printf("selftest: no interposer in this build\n");
        return true;
    }
    rtguard::resetViolations();
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    sem_t sem;
    sem_init(&sem, 0, 1);
    int futexWord = 1;
    void* outside = std::malloc(8);
    std::free(outside);
    int expected = 0;
    {
        rtguard::Scope mark;
        void* p = std::malloc(24);
        keep(p);
        std::free(p);
        expected += 2;
        p = std::calloc(3, 8);
        keep(p);
        p = std::realloc(p, 64);
        keep(p);
        std::free(p);
        expected += 3;
        auto* q = new int(3);
        keep(q);
        delete q;
        expected += 2;
        auto* arr = new (std::nothrow) double[16];
        keep(arr);
        delete[] arr;
        expected += 2;
        void* a = nullptr;
        if (posix_memalign(&a, 64, 128) == 0) std::free(a);
        expected += 2;
        pthread_mutex_lock(&m);
        pthread_mutex_unlock(&m);
        expected += 1;
        if (pthread_mutex_trylock(&m) == 0) pthread_mutex_unlock(&m);  // never waits: allowed
        sem_wait(&sem);
        expected += 1;
        // A futex wait on a word that does not hold the expected value
        // returns at once; it is still a wait call.
        syscall(SYS_futex, &futexWord, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
        expected += 1;
        sched_yield();
        expected += 1;
    }
    sem_destroy(&sem);
    const std::uint64_t counted = rtguard::violations();
    std::printf("selftest: %llu of %d forbidden calls counted\n", static_cast<unsigned long long>(counted), expected);
    rtguard::printFirst(stdout);  // shows the report works: the test's own malloc
    rtguard::resetViolations();
    return counted == static_cast<std::uint64_t>(expected);
}

// ---- the real-time run ------------------------------------------------------------

constexpr int kMappedParam = 9;    // bgcolor, mapped by a chunk to CC 20
constexpr int kLearnedParam = 3;   // peaks, learned from CC 21
constexpr int kHostAutomated = 7;  // p.zoom, set by the host between blocks
constexpr int kMappedCC = 20, kLearnedCC = 21;

struct MidiPlan {
    // Learn takes the next controller, whichever: the mapped one is sent only
    // once the learned one has been taken.
    std::atomic<bool> mappedTraffic{false};
    std::atomic<bool> finalValues{false};  // the next block sends 127 to both
    std::atomic<bool> sentFinal{false};
};

vst::VstMidiEvent midi(int delta, int status, int d1, int d2) {
    vst::VstMidiEvent m{};
    m.type = vst::kVstMidiType;
    m.byteSize = sizeof m;
    m.deltaFrames = delta;
    m.flags = 1;
    m.midiData[0] = static_cast<char>(status);
    m.midiData[1] = static_cast<char>(d1);
    m.midiData[2] = static_cast<char>(d2);
    return m;
}

int rtBlock(void* user, Instance& inst, std::uint64_t n, vst::VstMidiEvent* ev) {
    auto& plan = *static_cast<MidiPlan*>(user);
    const int half = inst.block / 2;
    int count = 0;
    if (plan.finalValues.load()) {  // the last word, then silence
        if (plan.sentFinal.load()) return 0;
        ev[count++] = midi(0, 0xB0, kMappedCC, 127);
        ev[count++] = midi(half, 0xB0, kLearnedCC, 127);
        plan.sentFinal = true;
        return count;
    }
    if (n % 20 == 0) ev[count++] = midi(1, 0x90, 60 + static_cast<int>(n % 24), 100);
    if (n % 20 == 10) ev[count++] = midi(half, 0x80, 60 + static_cast<int>((n - 10) % 24), 64);
    if (n % 50 == 5) ev[count++] = midi(0, 0xB0, 64, 127);  // sustain on, then off with held notes
    if (n % 50 == 30) ev[count++] = midi(half, 0xB0, 64, 0);
    if (n % 15 == 3 && plan.mappedTraffic.load()) ev[count++] = midi(half, 0xB0, kMappedCC, static_cast<int>(n % 128));
    if (n % 15 == 8) ev[count++] = midi(2, 0xB1, kLearnedCC, static_cast<int>((n * 7) % 128));
    if (n % 40 == 17) ev[count++] = midi(0, 0xE0, 0, static_cast<int>(n % 128));  // pitch bend
    if (n % 120 == 60) ev[count++] = midi(half, 0xC0, 0, 0);                        // program change
    if (n % 200 == 150) ev[count++] = midi(0, 0xB0, 123, 0);                        // all notes off
    if (n % 25 == 12) {
        rtguard::Scope mark;  // host automation between blocks, on the audio thread
        inst.effect->setParameter(inst.effect, kHostAutomated, (n / 25) % 2 ? 1.0f : 0.0f);
    }
    return count;
}

// The state with one more record: the mapping of `cc` to `param`.
std::vector<std::uint8_t> chunkWithMapping(Instance& inst, int param, int cc) {
    void* data = nullptr;
    const auto size = inst.dispatch(vst::effGetChunk, 0, 0, &data);
    std::vector<std::uint8_t> chunk(static_cast<const std::uint8_t*>(data),
                                    static_cast<const std::uint8_t*>(data) + size);
    chunk.insert(chunk.end(), {1, static_cast<std::uint8_t>(param), static_cast<std::uint8_t>(cc), 0xB0});
    return chunk;
}

// One instance at `rate`, editor open, audio for about `duration` seconds.
void rtRun(const Module& module, EditorHost* editors, float rate, int block, int newBlock, double duration) {
    char title[96];
    Instance inst;
    if (!inst.create(module)) {
        check(false, "the module gives an instance");
        return;
    }
    inst.start(rate, block);
    unsigned long window = editors ? editors->open(inst) : 0;
    if (editors) check(window != 0, "the editor opens");
    MidiPlan plan;
    AudioThread audio;
    audio.start({&inst}, rtBlock, &plan);
    std::vector<Instance*> open;
    if (window) open.push_back(&inst);

    // The GUI thread's part, on a timeline.
    Ombrik::Plug* plug = Ombrik::Plug::fromEffect(inst.effect);
    const double t0 = release::seconds();
    bool mapped = false, learned = false, programmed = false, reblocked = false, reset = false;
    int gestures = 0;
    // The readings as the editor drives them, through the core's virtual
    // calls into the module's own object: on, read at every idle, reset once.
    meters::Readings readings{};
    bool measured = false, readingsOn = false;
    for (double t = 0; t < duration; t = release::seconds() - t0) {
        if (window) editors->idle(open);
        if (t > 0.2 && !readingsOn) {
            Ombrik::ReadingsChoice choice;
            choice.levels = choice.correlation = true;
            plug->readingsChosen(choice);
            readingsOn = true;
        }
        if (!reset && t > duration / 3) {
            plug->resetMeters();
            reset = true;
        }
        if (plug->readMeters(readings) && readings.seconds > 0.0) measured = true;
        if (!learned && t > 0.2) {
            // MIDI learn as the editor's context menu starts it: the module's
            // own object through our copy of the same core.
            plug->learn(kLearnedParam);
            learned = true;
        }
        if (learned && !mapped && !plug->isLearning(kLearnedParam)) {
            // A chunk that holds a mapping, loaded under audio.
            std::vector<std::uint8_t> chunk = chunkWithMapping(inst, kMappedParam, kMappedCC);
            inst.dispatch(vst::effSetChunk, 0, static_cast<std::intptr_t>(chunk.size()), chunk.data());
            plan.mappedTraffic = true;
            mapped = true;
        }
        if (!programmed && t > 0.5) {
            inst.dispatch(vst::effSetProgram, 0, 0);
            programmed = true;
        }
        if (t > 0.1 * (gestures + 1)) {  // the user moves controls: mode pages and speed
            ++gestures;
            inst.effect->setParameter(inst.effect, 4, static_cast<float>(gestures % 5) / 4.0f);
            inst.effect->setParameter(inst.effect, 11, static_cast<float>(gestures % 2));
        }
        if (!reblocked && t > duration / 2) {
            audio.pause();
            inst.suspend();
            inst.dispatch(vst::effSetBlockSize, 0, newBlock);
            inst.block = newBlock;
            inst.resume();
            audio.proceed(newBlock);
            reblocked = true;
        }
        release::sleepFor(0.015);
    }
    plan.finalValues = true;
    while (!plan.sentFinal.load()) release::sleepFor(0.005);
    const std::uint64_t before = audio.blocks.load();
    while (audio.blocks.load() < before + 2) release::sleepFor(0.005);
    if (window) editors->idle(open);
    audio.stop();

    std::snprintf(title, sizeof title, "%.0f Hz: the readings measured the audio", rate);
    check(measured && plug->readMeters(readings) && readings.generation >= 2 && readings.seconds > 0.1, title);
    std::snprintf(title, sizeof title, "%.0f Hz: the chunk's controller moves its parameter", rate);
    check(inst.parameter(kMappedParam) == 1.0f, title);
    std::snprintf(title, sizeof title, "%.0f Hz: the learned controller is mapped and moves its parameter", rate);
    check(!plug->isLearning(kLearnedParam) &&
              plug->getMidiMapping(kLearnedParam) == static_cast<std::uint32_t>(static_cast<std::int16_t>(0xB000 | kLearnedCC)) &&
              inst.parameter(kLearnedParam) == 1.0f,
          title);
    std::printf("%.0f Hz: %llu blocks (%llu replacing, %llu double, %llu accumulating), %d program updates\n",
                static_cast<double>(rate), static_cast<unsigned long long>(audio.blocks.load()),
                static_cast<unsigned long long>(audio.calls[0]), static_cast<unsigned long long>(audio.calls[1]),
                static_cast<unsigned long long>(audio.calls[2]), inst.displayUpdates.load());
    if (window) editors->close(inst, window);
    inst.suspend();
    inst.destroy();
}

int runRt(const std::string& path) {
    rtguard::warmUp();
    check(selfTest(), "the guard counts forbidden calls inside the mark and only there");
    Module module;
    std::string error;
    if (!module.load(path, error)) {
        std::fprintf(stderr, "rt: %s\n", error.c_str());
        return 2;
    }
    if (rtguard::active()) {
        // The module's own calls must reach the interposer too: its product
        // string is built in a heap string on the GUI thread.
        Instance probe;
        probe.create(module);
        char text[128] = {};
        {
            rtguard::Scope mark;
            probe.dispatch(vst::effGetProductString, 0, 0, text);
        }
        std::printf("selftest: %llu forbidden calls counted in the module's product string\n",
                    static_cast<unsigned long long>(rtguard::violations()));
        check(rtguard::violations() > 0, "the guard sees the module's own allocations");
        rtguard::resetViolations();
    }
    EditorHost editors;
    if (!editors.connect(error)) {
        std::fprintf(stderr, "rt: %s\n", error.c_str());
        return 2;
    }
    const double duration = std::getenv("QARN_RT_SECONDS") ? std::atof(std::getenv("QARN_RT_SECONDS")) : 3.0;
    rtRun(module, &editors, 44100.0f, 512, 128, duration);
    rtRun(module, &editors, 96000.0f, 256, 1024, duration);
    const std::uint64_t count = rtguard::violations();
    if (rtguard::active()) {
        std::printf("forbidden calls in process entry points: %llu\n", static_cast<unsigned long long>(count));
        rtguard::printFirst(stdout);
        check(count == 0, "no allocation, lock or wait inside the process entry points");
    }
    return g_failures ? 1 : 0;
}

}  // namespace

int runStress(const std::string& path, bool withEditor);  // stress.cpp
int runRtVst3(const std::string& bundle);                   // vst3_rt.cpp

int main(int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "selftest")) {
        rtguard::warmUp();
        check(selfTest(), "the guard counts forbidden calls inside the mark and only there");
        return g_failures ? 1 : 0;
    }
    if (argc == 3 && !std::strcmp(argv[1], "rt")) return runRt(argv[2]);
    if (argc == 3 && !std::strcmp(argv[1], "rt-vst3")) return runRtVst3(argv[2]);
    if (argc >= 3 && !std::strcmp(argv[1], "stress"))
        return runStress(argv[2], !(argc == 4 && !std::strcmp(argv[3], "--no-editor")));
    std::fprintf(stderr, "usage: %s selftest | rt PLUGIN | rt-vst3 BUNDLE | stress PLUGIN [--no-editor]\n", argv[0]);
    return 2;
}
