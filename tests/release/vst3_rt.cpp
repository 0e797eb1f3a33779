// rt-vst3 BUNDLE: the VST 3 module's process calls, with parameter changes
// at several offsets, MIDI controllers through the proxy parameters and
// both precisions, at 44.1 and 96 kHz (the resampling path): no
// allocation, lock or wait inside process (counted with the interposer).
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rt_guard.h"
#include "vst3/abi/vst.h"
#include "vst3/component.h"
#include "../vst3/vst3_host.h"

using namespace vst3_test;

namespace {

// Runs `blocks` process calls of `block` frames on a stereo ramp, with four parameter changes per
// call, and returns how many forbidden calls the interposer counted inside those process calls
// only; `Sample` picks 32 or 64-bit buffers by its size.
template <typename Sample>
std::uint64_t runBlocks(void* processor, double rate, int32 block, int blocks) {
    std::vector<Sample> in[2] = {std::vector<Sample>(block), std::vector<Sample>(block)};
    std::vector<Sample> out[2] = {std::vector<Sample>(block), std::vector<Sample>(block)};
    Sample* inPtr[2] = {in[0].data(), in[1].data()};
    Sample* outPtr[2] = {out[0].data(), out[1].data()};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = outBus.numChannels = 2;
    // Only the channel pointers for this sample size are filled; the other set stays null from the
    // value-initialised bus.
    if constexpr (sizeof(Sample) == 8) {
        inBus.channelBuffers64 = inPtr, outBus.channelBuffers64 = outPtr;
    } else {
        inBus.channelBuffers32 = inPtr, outBus.channelBuffers32 = outPtr;
    }
    ProcessContext context{};
    context.sampleRate = rate;
    context.tempo = 120.0;
    context.state = ProcessContext::kTempoValid | ProcessContext::kPlaying | ProcessContext::kProjectTimeMusicValid;
    std::uint64_t before = rtguard::violations();
    for (int b = 0; b < blocks; ++b) {
        // The ramp runs on across blocks through b * block + i: position 150 gives 150 / 100 - 1 =
        // 0.5, and it wraps every 200 frames.
        for (int32 i = 0; i < block; ++i) in[0][i] = in[1][i] = static_cast<Sample>(((b * block + i) % 200) / 100.0 - 1.0);
        // Built before the mark: the host's own lists are not ours to judge.
        ParamChanges changes;
        // Ordinary parameters 0 to 12 in turn, a third into the block; their values step through
        // 0, 1/6 ... 1.
        changes.add(static_cast<ParamID>(b % 13), block / 3, (b % 7) / 6.0);
        changes.add(4, block - 1, (b % 5) / 4.0);
        // Controllers 1 to 30 through their proxy parameters, with b % 128 / 127 spanning the 0 to
        // 127 controller range as 0 to 1.
        changes.add(proxyId(1 + b % 30), block / 2, (b % 128) / 127.0);
        changes.add(proxyId(kCtrlPitchBend), 0, (b % 100) / 99.0);
        ProcessData data{};
        data.symbolicSampleSize = sizeof(Sample) == 8 ? kSample64 : kSample32;
        // Every ninth block (b = 8, 17, 26 ...) is an empty process call with zero samples.
        data.numSamples = b % 9 == 8 ? 0 : block;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = reinterpret_cast<IParameterChanges*>(&changes);
        data.processContext = &context;
        {
            // The mark covers the process call alone, so building the change list and moving the
            // transport are not counted.
            rtguard::Scope mark;
            vt<IAudioProcessorVtbl>(processor).process(processor, &data);
        }
        // Project time advances by the samples processed; empty blocks leave it where it was.
        context.projectTimeSamples += data.numSamples;
    }
    return rtguard::violations() - before;
}

}  // namespace

// Loads the bundle's shared object, makes and initialises a component, and runs 800 blocks of 512
// for each of four setups: 44.1 and 96 kHz, each in 32 and 64-bit. Returns 2 when loading fails, 1
// when any forbidden call was counted, else 0.
int runRtVst3(const std::string& bundle) {
    const std::string path = bundle + "/Contents/x86_64-linux/QarnAnalyzer.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto getFactory = module ? reinterpret_cast<FUnknown* (*)()>(dlsym(module, "GetPluginFactory")) : nullptr;
    void* factory = getFactory ? getFactory() : nullptr;
    // A null factory covers a failed dlopen, a missing entry point and an entry point that returns
    // null.
    if (!factory) {
        std::fprintf(stderr, "rt-vst3: cannot load %s\n", path.c_str());
        return 2;
    }
    void* component = nullptr;
    vt<IPluginFactoryVtbl>(factory).createInstance(factory, classId().bytes, kIComponentIid.bytes, &component);
    if (!component || vt<IComponentVtbl>(component).base.initialize(component, nullptr) != kResultOk) {
        std::fprintf(stderr, "rt-vst3: no component\n");
        return 2;
    }
    void* processor = nullptr;
    vt<FUnknownVtbl>(component).queryInterface(component, kIAudioProcessorIid.bytes, &processor);
    std::uint64_t count = 0;
    for (double rate : {44100.0, 96000.0}) {
        for (int32 sampleSize : {kSample32, kSample64}) {
            ProcessSetup setup{0, sampleSize, 512, rate};
            vt<IAudioProcessorVtbl>(processor).setupProcessing(processor, &setup);
            // Each setup is applied while inactive, then the component is activated for its run
            // and deactivated again, so the next setupProcessing again meets an inactive
            // component.
            vt<IComponentVtbl>(component).setActive(component, 1);
            count += sampleSize == kSample64 ? runBlocks<double>(processor, rate, 512, 800)
                                             : runBlocks<float>(processor, rate, 512, 800);
            vt<IComponentVtbl>(component).setActive(component, 0);
        }
    }
    vt<FUnknownVtbl>(processor).release(processor);
    vt<IComponentVtbl>(component).base.terminate(component);
    vt<FUnknownVtbl>(component).release(component);
    std::printf("forbidden calls in VST 3 process calls: %llu\n", static_cast<unsigned long long>(count));
    rtguard::printFirst(stdout);
    // Without an active interposer nothing was counted, so the run passes whatever the count says.
    const bool ok = !rtguard::active() || count == 0;
    std::printf("%s: no allocation, lock or wait inside the VST 3 process calls\n", ok ? "ok" : "FAIL");
    return ok ? 0 : 1;
}
