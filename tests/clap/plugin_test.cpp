// The CLAP plug-in as a host drives it: the factory and its descriptor,
// parameters as stepped enums with the core's texts, values and MIDI at
// their sample times, the state byte for byte the VST 2.4 build's chunk,
// bit-exact audio, and safe answers to calls out of order.
#include "support/reset_on_play.h"
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "analyzer/scope.h"
#include "clap_host.h"
#include "core/state_support.h"
#include "platform/thread.h"

using namespace clap_test;
using state_test::StateTest;

namespace {

const char* const kFeatures[] = {"audio-effect", "analyzer", "stereo", nullptr};
const ModuleInfo kScopeInfo = {
    {createScope, Scope::choiceCount, Scope::choiceOf},
    {kVersion, "com.halvorix.qarn-analyzer", "Qarn Analyzer", "Halvorix", "", "", "", "1.0", "", kFeatures}};
const Module kScope(kScopeInfo);

// Three continuous parameters; every sub-block recorded with the values
// it saw.
class RecordingPlug : public Ombrik::Plug {
public:
    explicit RecordingPlug(vst::AudioMasterCallback master) : Plug(master, 3, "Recorder") {
        for (std::uint32_t i = 0; i < 3; ++i) params_[i].name = "p";
    }
    void prepare() override {}
    void reset() override { ++resets; }
    bool process(bool, const Ombrik::TimingInfo*, double**, double**, int frames) override {
        blocks.push_back({frames, getParameter(0), getParameter(1)});
        return true;
    }
    void formatValue(int, char* text, float) override { text[0] = 0; }
    struct Block {
        int frames;
        float p0, p1;
        bool operator==(const Block& o) const { return frames == o.frames && p0 == o.p0 && p1 == o.p1; }
    };
    std::vector<Block> blocks;
    int resets = 0;
};

Ombrik::Plug* createRecorder(vst::AudioMasterCallback master) {
    return new RecordingPlug(master);
}
const ModuleInfo kRecorderInfo = {{createRecorder, nullptr, nullptr},
                                  {kVersion, "test.recorder", "Recorder", "", "", "", "", "1", "", kFeatures}};
const Module kRecorder(kRecorderInfo);

std::vector<float> silence(std::size_t frames) {
    return std::vector<float>(frames);
}

std::vector<char> saved(Instance& i, std::uint64_t step) {
    MemoryStream s;
    s.step = step;
    EXPECT_TRUE(i.ext<PluginState>(kExtState).save(i.p, &s.out));
    return s.bytes;
}

bool loaded(Instance& i, std::vector<char> bytes, std::uint64_t step, long failAfter = -1) {
    MemoryStream s;
    s.bytes = std::move(bytes);
    s.step = step;
    s.failAfter = failAfter;
    return i.ext<PluginState>(kExtState).load(i.p, &s.in);
}

}  // namespace

class ClapPlugin : public StateTest {
protected:
    TestHost clapHost;
};

TEST_F(ClapPlugin, FactoryHasOneDescriptorAndRefusesOthers) {
    const auto* f = static_cast<const PluginFactory*>(kScope.factory(kPluginFactoryId));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(kScope.factory("clap.preset-discovery-factory/2"), nullptr);
    EXPECT_EQ(kScope.factory(nullptr), nullptr);
    EXPECT_EQ(f->getPluginCount(f), 1u);
    EXPECT_EQ(f->getPluginDescriptor(f, 0), &kScopeInfo.descriptor);
    EXPECT_EQ(f->getPluginDescriptor(f, 1), nullptr);
    EXPECT_EQ(f->createPlugin(f, &clapHost.host, "com.halvorix.other"), nullptr);
    EXPECT_EQ(f->createPlugin(f, &clapHost.host, nullptr), nullptr);
    EXPECT_EQ(f->createPlugin(f, nullptr, kScopeInfo.descriptor.id), nullptr);
    clapHost.host.clapVersion = {0, 9, 0};
    EXPECT_EQ(f->createPlugin(f, &clapHost.host, kScopeInfo.descriptor.id), nullptr);
    clapHost.host.clapVersion = kVersion;
    // Created and destroyed without init, or after it twice.
    const Plugin* p = f->createPlugin(f, &clapHost.host, kScopeInfo.descriptor.id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->desc, &kScopeInfo.descriptor);
    p->destroy(p);
    p = f->createPlugin(f, &clapHost.host, kScopeInfo.descriptor.id);
    EXPECT_TRUE(p->init(p));
    EXPECT_TRUE(p->init(p));
    p->destroy(p);
    EXPECT_TRUE(moduleInit(nullptr));
    moduleDeinit();
    moduleDeinit();  // one more than init
}

// Before init, before activate, twice, or with bad arguments: every call
// answers and nothing runs that should not.
TEST_F(ClapPlugin, CallsOutOfOrderGetSafeAnswers) {
    Instance i(kRecorder, clapHost, false);
    const Plugin* p = i.p;
    std::vector<float> io[2] = {silence(8), silence(8)};
    EXPECT_EQ(i.process<float>(io, io, 8), kProcessError);  // not active
    EXPECT_FALSE(p->startProcessing(p));
    p->reset(p);
    p->deactivate(p);
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(p->activate(p, rate, 1, 512)) << rate;
    EXPECT_TRUE(p->activate(p, 48000.0, 1, 512));
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 512));  // already active
    EXPECT_TRUE(p->startProcessing(p));
    EXPECT_EQ(i.process<float>(io, io, 8), kProcessContinue);
    EXPECT_EQ(p->process(p, nullptr), kProcessError);
    Process huge{};
    huge.framesCount = 0xFFFFFFFFu;
    EXPECT_EQ(p->process(p, &huge), kProcessError);
    EXPECT_EQ(p->getExtension(p, nullptr), nullptr);
    EXPECT_EQ(p->getExtension(p, "clap.gui"), nullptr);
    const auto& params = i.ext<PluginParams>(kExtParams);
    double v = 0.0;
    char text[16];
    ParamInfo info;
    EXPECT_FALSE(params.getInfo(p, 3, &info));
    EXPECT_FALSE(params.getInfo(p, 0, nullptr));
    EXPECT_FALSE(params.getValue(p, 3, &v));
    EXPECT_FALSE(params.getValue(p, kInvalidId, &v));
    EXPECT_FALSE(params.getValue(p, 0, nullptr));
    EXPECT_FALSE(params.valueToText(p, 0, 0.5, nullptr, 16));
    EXPECT_FALSE(params.valueToText(p, 0, 0.5, text, 0));
    EXPECT_FALSE(params.textToValue(p, 0, nullptr, &v));
    EXPECT_FALSE(params.textToValue(p, 0, "0.5", &v));  // continuous: no texts to read back
    EXPECT_FALSE(i.ext<PluginState>(kExtState).save(p, nullptr));
    EXPECT_FALSE(i.ext<PluginState>(kExtState).load(p, nullptr));
    params.flush(p, nullptr, nullptr);
    // reset reaches the core only while active.
    auto& plug = static_cast<RecordingPlug&>(i.plug());
    const int resets = plug.resets;
    p->reset(p);
    EXPECT_EQ(plug.resets, resets + 1);
    p->stopProcessing(p);
    p->deactivate(p);
    p->reset(p);
    EXPECT_EQ(plug.resets, resets + 1);
    EXPECT_TRUE(p->activate(p, 44100.0, 0, 0));  // a size of 0 keeps the last good one
}

// Ports: one stereo pair in place, one MIDI input.
TEST_F(ClapPlugin, PortsAreOneStereoPairAndOneMidiInput) {
    Instance i(kScope, clapHost);
    const auto& audio = i.ext<PluginAudioPorts>(kExtAudioPorts);
    for (bool input : {true, false}) {
        EXPECT_EQ(audio.count(i.p, input), 1u);
        AudioPortInfo info;
        ASSERT_TRUE(audio.get(i.p, 0, input, &info));
        EXPECT_EQ(info.channelCount, 2u);
        EXPECT_STREQ(info.portType, kPortStereo);
        EXPECT_EQ(info.inPlacePair, 0u);
        EXPECT_TRUE(info.flags & kAudioPortIsMain);
        EXPECT_TRUE(info.flags & kAudioPortSupports64Bits);
        EXPECT_FALSE(audio.get(i.p, 1, input, &info));
    }
    const auto& notes = i.ext<PluginNotePorts>(kExtNotePorts);
    EXPECT_EQ(notes.count(i.p, true), 1u);
    EXPECT_EQ(notes.count(i.p, false), 0u);
    NotePortInfo note;
    ASSERT_TRUE(notes.get(i.p, 0, true, &note));
    EXPECT_EQ(note.supportedDialects, kNoteDialectMidi);
    EXPECT_EQ(note.preferredDialect, kNoteDialectMidi);
    EXPECT_FALSE(notes.get(i.p, 0, false, &note));
    EXPECT_EQ(i.ext<PluginLatency>(kExtLatency).get(i.p), 0u);
}

// Every parameter is a stepped, automatable enum over its choices with the
// core's default; each choice's full text reads back to that choice.
TEST_F(ClapPlugin, ParametersAreEnumsWithTheCoresTexts) {
    Instance i(kScope, clapHost);
    const auto& params = i.ext<PluginParams>(kExtParams);
    ASSERT_EQ(params.count(i.p), static_cast<std::uint32_t>(Scope::kNumParams));
    for (std::uint32_t k = 0; k < Scope::kNumParams; ++k) {
        SCOPED_TRACE(k);
        ParamInfo info;
        ASSERT_TRUE(params.getInfo(i.p, k, &info));
        const int choices = Scope::choiceCount(static_cast<int>(k));
        EXPECT_EQ(info.id, k);
        EXPECT_EQ(info.flags, kParamIsStepped | kParamIsEnum | kParamIsAutomatable);
        EXPECT_EQ(info.minValue, 0.0);
        EXPECT_EQ(info.maxValue, choices - 1);
        char name[vst::kVstMaxParamStrLen + 1] = {};
        i.plug().getParameterName(k, name);
        EXPECT_STREQ(info.name, name);
        const float stored = i.plug().params()[k].defaultValue;
        EXPECT_EQ(info.defaultValue, Scope::choiceOf(static_cast<int>(k), stored));
        for (int c = 0; c < choices; ++c) {
            char text[64];
            ASSERT_TRUE(params.valueToText(i.p, k, c, text, sizeof text));
            double back = -1.0;
            ASSERT_TRUE(params.textToValue(i.p, k, text, &back)) << text;
            EXPECT_EQ(back, c);
        }
    }
    char text[64];
    ASSERT_TRUE(params.valueToText(i.p, Scope::kWeight, 5, text, sizeof text));
    EXPECT_STREQ(text, "dB(A)");  // not cut to a VST 2.4 host's 7 characters
    ASSERT_TRUE(params.valueToText(i.p, Scope::kWeight, 5, text, 3));
    EXPECT_STREQ(text, "dB");
    double v;
    EXPECT_FALSE(params.textToValue(i.p, Scope::kWeight, "no such weighting", &v));
    EXPECT_FALSE(params.valueToText(i.p, Scope::kNumParams, 0, text, sizeof text));
}

// A choice the host sets is stored as a VST 2.4 host reaching it stores
// it (a fractional one cut to its whole part, as hosts read a stepped
// value), and any stored value (a MIDI controller's, say) reads back as
// the choice its text names.
TEST_F(ClapPlugin, ChoicesMapOntoTheCoresValues) {
    Instance i(kScope, clapHost);
    vst::AEffect* vst2 = Ombrik::createEffect(host.callback(), createScope);
    const auto& params = i.ext<PluginParams>(kExtParams);
    const struct {
        double plain;
        int choice;
    } cases[] = {{0, 0},   {1, 1},      {4, 4},   {5, 5},  {2.4, 2},
                 {2.6, 2}, {2.9999, 2}, {0.5, 0}, {4.9, 4}, {5.7, 5},
                 {9, 5},   {-0.4, 0},   {-1, 0},  {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EventQueue events;
        events.param(0, Scope::kWeight, c.plain);
        std::vector<float> io[2] = {silence(16), silence(16)};
        ASSERT_EQ(i.process<float>(io, io, 16, &events), kProcessContinue);
        vst2->setParameter(vst2, Scope::kWeight, static_cast<float>(c.choice) / 5.0f);
        EXPECT_EQ(i.plug().getParameter(Scope::kWeight), vst2->getParameter(vst2, Scope::kWeight));
        double v = -1.0;
        ASSERT_TRUE(params.getValue(i.p, Scope::kWeight, &v));
        EXPECT_EQ(v, c.choice);
    }
    for (int step = 0; step <= 64000; step += 97) {
        const float stored = Ombrik::quantize(step * 1.5625e-5f);
        i.plug().setParameter(Scope::kWeight, stored);
        double v;
        params.getValue(i.p, Scope::kWeight, &v);
        char shown[128], asChoice[64];
        i.plug().getParameterText(Scope::kWeight, stored, shown);
        params.valueToText(i.p, Scope::kWeight, v, asChoice, sizeof asChoice);
        ASSERT_STREQ(asChoice, shown) << stored;
    }
    vst2->dispatcher(vst2, vst::effClose, 0, 0, nullptr, 0.0f);
}

// Values apply at their sample times: the core sees the block cut there,
// and a learned controller's MIDI message is cut at as well.
TEST_F(ClapPlugin, EventsApplyAtTheirSampleTimes) {
    Instance i(kRecorder, clapHost);
    auto& plug = static_cast<RecordingPlug&>(i.plug());
    plug.learn(1);
    EventQueue events;
    events.param(100, 0, 0.5);
    events.midi(200, 0xB3, 7, 127);  // any channel
    events.param(256, 2, 0.75);      // the block's end: holds from the next block
    events.param(10, 7, 1.0);        // no such parameter
    std::vector<float> io[2] = {silence(256), silence(256)};
    ASSERT_EQ(i.process<float>(io, io, 256, &events), kProcessContinue);
    const std::vector<RecordingPlug::Block> expected = {{100, 0.0f, 0.0f}, {100, 0.5f, 0.0f}, {56, 0.5f, 1.0f}};
    EXPECT_EQ(plug.blocks, expected);
    EXPECT_EQ(plug.getMidiMapping(1), 0xFFFFB007u);
    EXPECT_EQ(plug.getParameter(2), Ombrik::quantize(0.75f));

    // Without audio buffers the events still apply; times past the end are clamped.
    plug.blocks.clear();
    EventQueue more;
    more.param(5, 0, 0.25);
    more.midi(9, 0xB0, 7, 0);
    EXPECT_EQ(i.process<float>(nullptr, nullptr, 0, &more), kProcessContinue);
    EXPECT_TRUE(plug.blocks.empty());
    EXPECT_EQ(plug.getParameter(0), 0.25f);
    EXPECT_EQ(plug.getParameter(1), 0.0f);
}

// The host hears of values the core changed itself (MIDI learn), marked
// not to be recorded, and of edit gestures, which it records; never an
// echo of its own values. flush does the same outside processing and
// applies the host's values at once.
TEST_F(ClapPlugin, TheHostHearsOfChangesItDidNotMake) {
    Instance i(kScope, clapHost);
    Ombrik::Plug& plug = i.plug();
    plug.learn(Scope::kFreeze);
    EventQueue events, told;
    events.param(0, Scope::kWeight, 3);
    events.midi(4, 0xB0, 11, 127);
    std::vector<float> io[2] = {silence(32), silence(32)};
    ASSERT_EQ(i.process<float>(io, io, 32, &events, &told), kProcessContinue);
    // Not to be recorded: a host in write mode records the controller.
    EXPECT_EQ(told.told(), std::vector<std::string>{"value 2 1.000000 (not recorded)"});
    EventQueue again;
    i.process<float>(io, io, 32, nullptr, &again);
    EXPECT_TRUE(again.told().empty());

    // An edit from the editor's side: begin, the value, end, reported by flush.
    clapHost.calls.clear();
    plug.beginEdit(Scope::kMode);
    plug.setParameterAutomated(Scope::kMode, 0.5f);
    plug.endEdit(Scope::kMode);
    EXPECT_EQ(clapHost.calls, (std::vector<std::string>{"flush", "dirty", "flush", "flush"}));
    EventQueue in, out;
    in.param(0, Scope::kPeaks, 1);
    i.ext<PluginParams>(kExtParams).flush(i.p, &in.in, &out.out);
    EXPECT_EQ(out.told(), (std::vector<std::string>{"begin 4", "value 4 2.000000", "end 4"}));
    EXPECT_EQ(plug.getParameter(Scope::kPeaks), 1.0f);
}

// A mapping learned or removed, or a program chosen over MIDI, is a change
// the project must save. From the audio thread the host is asked for a
// callback and marked dirty from there, on the main thread; unlearning on
// the main thread marks it at once; removing no mapping changes nothing.
TEST_F(ClapPlugin, MappingChangesMarkTheProjectChanged) {
    Instance i(kScope, clapHost);
    struct AudioThread {
        Instance& i;
        EventQueue events;
        void run() {
            platform::Thread t;
            ASSERT_TRUE(t.start([](void* self) {
                auto* a = static_cast<AudioThread*>(self);
                std::vector<float> io[2] = {silence(32), silence(32)};
                a->i.process<float>(io, io, 32, &a->events);
            }, this));
            t.join();
        }
    };
    const struct {
        const char* what;
        std::uint8_t status, data1;
    } fromMidi[] = {{"a controller learned", 0xB0, 11}, {"a program chosen", 0xC0, 0}};
    for (const auto& c : fromMidi) {
        SCOPED_TRACE(c.what);
        i.plug().learn(Scope::kFreeze);
        i.process<float>(nullptr, nullptr, 0);  // the learn is armed, nothing else happens
        clapHost.calls.clear();
        AudioThread audio{i, {}};
        audio.events.midi(3, c.status, c.data1, 127);
        audio.run();
        EXPECT_EQ(clapHost.calls, std::vector<std::string>{"callback"});
        i.p->onMainThread(i.p);
        i.p->onMainThread(i.p);
        EXPECT_EQ(clapHost.calls, (std::vector<std::string>{"callback", "dirty"}));
        i.plug().cancelLearn();
    }
    ASSERT_EQ(i.plug().getMidiMapping(Scope::kFreeze), 0xFFFFB00Bu);
    clapHost.calls.clear();
    i.plug().unlearn(Scope::kFreeze);
    EXPECT_EQ(clapHost.calls, std::vector<std::string>{"dirty"});
    i.plug().unlearn(Scope::kFreeze);
    i.plug().unlearn(Scope::kWeight);
    EXPECT_EQ(clapHost.calls, std::vector<std::string>{"dirty"}) << "no mapping was there";
}

// save writes exactly the VST 2.4 build's bank chunk, through a stream
// that takes one byte a call; each build loads the other's bytes, and the
// host hears of a load once, as a rescan.
TEST_F(ClapPlugin, StateIsTheVst24BankChunk) {
    Instance clap(kScope, clapHost);
    Ombrik::Plug* vst2 = Ombrik::Plug::fromEffect(Ombrik::createEffect(host.callback(), createScope));
    ASSERT_NE(vst2, nullptr);
    vst2->setParameter(Scope::kMode, 0.5f);
    vst2->setParameter(Scope::kPalette, 0.0f);
    vst2->learn(2);
    state_test::sendCc(*vst2, 3, 11, 127);
    EventQueue events;
    events.param(0, Scope::kMode, 2);
    events.param(0, Scope::kPalette, 0);
    events.midi(0, 0xB2, 11, 127);
    clap.plug().learn(2);
    std::vector<float> io[2] = {silence(16), silence(16)};
    clap.process<float>(io, io, 16, &events);

    void* data = nullptr;
    const std::int32_t size = vst2->getChunk(&data, false);
    const std::vector<char> vst2Bytes(static_cast<char*>(data), static_cast<char*>(data) + size);
    EXPECT_EQ(saved(clap, 1), vst2Bytes);

    TestHost freshHost;
    Instance fresh(kScope, freshHost);
    EXPECT_TRUE(loaded(fresh, vst2Bytes, 1));
    EXPECT_EQ(saved(fresh, 4096), vst2Bytes);
    EXPECT_EQ(freshHost.calls, std::vector<std::string>{"rescan 1"});
    Ombrik::Plug* vst2b = Ombrik::Plug::fromEffect(Ombrik::createEffect(host.callback(), createScope));
    const std::vector<char> clapBytes = saved(clap, 7);
    vst2b->setChunk(clapBytes.data(), static_cast<std::int64_t>(clapBytes.size()), false);
    vst2b->getChunk(&data, false);
    EXPECT_EQ(std::vector<char>(static_cast<char*>(data), static_cast<char*>(data) + size), vst2Bytes);
    EXPECT_TRUE(fake.dialogs.empty());
    delete vst2;
    delete vst2b;
}

TEST_F(ClapPlugin, StateStreamsThatFailOrOverflowAreRefused) {
    Instance i(kScope, clapHost);
    const std::vector<char> good = saved(i, 4096);

    MemoryStream failing;
    failing.step = 4;  // short writes, then an error
    failing.failAfter = 10;
    EXPECT_FALSE(i.ext<PluginState>(kExtState).save(i.p, &failing.out));

    i.plug().setParameter(Scope::kMode, 0.25f);
    std::vector<char> huge = good;
    huge.resize(static_cast<std::size_t>(kMaxStateBytes) + 1, 0);
    EXPECT_FALSE(loaded(i, huge, 1 << 16));
    EXPECT_FALSE(loaded(i, good, 3, 9));                    // a read error part way
    EXPECT_EQ(i.plug().getParameter(Scope::kMode), 0.25f);  // nothing loaded
    EXPECT_TRUE(fake.dialogs.empty());

    EXPECT_TRUE(loaded(i, good, 5));
}

// Hosts load state where nobody can answer (project loads, undo, renders,
// validators): a state the loader refuses answers false without a box,
// and the reason waits for the editor.
TEST_F(ClapPlugin, RefusedStatesAnswerFalseWithoutABox) {
    using state_test::ChunkBytes;
    auto chars = [](const ChunkBytes& c) { return std::vector<char>(c.b.begin(), c.b.end()); };
    const struct {
        const char* what;
        std::vector<char> bytes;
    } cases[] = {
        {"3 bytes of junk", {'\x01', '\x02', '\x03'}},
        {"another format", std::vector<char>(64, 'x')},
        {"a later version", chars(ChunkBytes().header(6).value(4, 32000))},
        {"a damaged record", chars(ChunkBytes().header().value(4, 32000).program(0, "x").cut(3))},
        {"another plug-in's", chars(ChunkBytes().header().owner("Other Analyzer").value(4, 32000))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance i(kScope, clapHost);
        EXPECT_FALSE(loaded(i, c.bytes, 2));
        EXPECT_TRUE(fake.dialogs.empty());
        EXPECT_TRUE(i.plug().hasLoadProblem());
    }
    Instance i(kScope, clapHost);
    EXPECT_TRUE(loaded(i, chars(ChunkBytes().header().owner("Qarn Analyzer").value(4, 32000)), 2));
    EXPECT_EQ(i.plug().getParameter(Scope::kMode), 0.5f);
    EXPECT_FALSE(i.plug().hasLoadProblem());
    EXPECT_TRUE(fake.dialogs.empty());
}

// Audio passes through bit for bit in both precisions, in place or not,
// and constant channels stay constant.
// The transport's playing flag is what the readings' reset on play follows.
TEST_F(ClapPlugin, ReadingsResetWhenTheTransportStartsPlaying) {
    Instance i(kScope, clapHost, true, 48000.0, 512);
    EventTransport transport{};
    i.transport = &transport;
    std::vector<float> in[2] = {silence(512), silence(512)}, out[2] = {silence(512), silence(512)};
    testing_support::expectResetOnPlay(i.plug(), [&](bool playing) {
        transport.flags = playing ? static_cast<std::uint32_t>(kTransportIsPlaying) : 0u;
        ASSERT_EQ(i.process<float>(in, out, 512), kProcessContinue);
    });
}

TEST_F(ClapPlugin, AudioPassesThroughBitExactly) {
    Instance i(kScope, clapHost, true, 96000.0, 512);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (std::uint32_t frames : {1u, 17u, 512u, 1000u}) {
        SCOPED_TRACE(frames);
        std::vector<float> in[2] = {silence(frames), silence(frames)}, out[2] = {silence(frames), silence(frames)};
        std::vector<double> in64[2] = {std::vector<double>(frames), std::vector<double>(frames)};
        for (int c = 0; c < 2; ++c)
            for (std::uint32_t n = 0; n < frames; ++n) {
                in[c][n] = static_cast<float>(dist(rng));
                in64[c][n] = dist(rng);
            }
        in[0][0] = 1e-40f;  // a denormal
        ASSERT_EQ(i.process<float>(in, out, frames, nullptr, nullptr, 2), kProcessContinue);
        EXPECT_EQ(out[0], in[0]);
        EXPECT_EQ(out[1], in[1]);
        EXPECT_EQ(i.lastConstant, 2u);
        std::vector<double> io64[2] = {in64[0], in64[1]};
        ASSERT_EQ(i.process<double>(io64, io64, frames), kProcessContinue);
        EXPECT_EQ(io64[0], in64[0]);
        EXPECT_EQ(io64[1], in64[1]);
        EXPECT_EQ(i.lastConstant, 0u);
        // Without an input the output is silence, all of it constant.
        ASSERT_EQ(i.process<float>(nullptr, out, frames), kProcessContinue);
        EXPECT_EQ(out[0], silence(frames));
        EXPECT_EQ(i.lastConstant, 3u);
    }
}

// 64-bit audio into separate output buffers: doing nothing is bit-exact in
// place only, so the outputs start out holding something else.
TEST_F(ClapPlugin, SixtyFourBitAudioPassesThroughIntoSeparateBuffers) {
    Instance i(kScope, clapHost, true, 96000.0, 512);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (std::uint32_t frames : {1u, 17u, 512u, 1000u}) {
        SCOPED_TRACE(frames);
        std::vector<double> in[2] = {std::vector<double>(frames), std::vector<double>(frames)};
        for (auto& channel : in)
            for (double& x : channel) x = dist(rng);
        in[1][0] = 1e-310;  // a denormal
        const std::vector<double> sent[2] = {in[0], in[1]};
        std::vector<double> out[2] = {std::vector<double>(frames, 7.0), std::vector<double>(frames, 7.0)};
        ASSERT_EQ(i.process<double>(in, out, frames), kProcessContinue);
        EXPECT_EQ(out[0], sent[0]);
        EXPECT_EQ(out[1], sent[1]);
        EXPECT_EQ(in[0], sent[0]);
        EXPECT_EQ(in[1], sent[1]);
    }
}
