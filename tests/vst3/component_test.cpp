// The VST 3 component as a host drives it: host values on the core's grid,
// parameter changes at their sample offsets, MIDI learn through the hidden
// proxy parameters, and the state, byte for byte the VST 2.4 build's chunk.
#include "support/reset_on_play.h"
#include "analyzer/scope.h"
#include "core/state_support.h"
#include "vst3/strings.h"
#include "vst3_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace vst3_test;
using state_test::StateTest;

namespace {

const PlugInfo kScope = {createScope, Scope::choiceCount};

// Three continuous parameters; every sub-block recorded with the values
// it saw.
class RecordingPlug : public Ombrik::Plug {
public:
    explicit RecordingPlug(vst::AudioMasterCallback master) : Plug(master, 3, "Recorder") {
        for (std::uint32_t i = 0; i < 3; ++i) params_[i].name = "p";
    }
    void prepare() override {}
    void reset() override {}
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
};

Ombrik::Plug* createRecorder(vst::AudioMasterCallback master) { return new RecordingPlug(master); }
const PlugInfo kRecorder = {createRecorder, nullptr};

std::vector<float> stereo(std::size_t frames) { return std::vector<float>(frames); }

const IEditControllerVtbl& ctl(Instance& i) { return vt<IEditControllerVtbl>(i.controller); }

std::vector<char> stateOf(Instance& i, int32 step) {
    MemoryStream s;
    s.step = step;
    EXPECT_EQ(kResultOk, vt<IComponentVtbl>(i.component).getState(i.component, reinterpret_cast<IBStream*>(&s)));
    return s.bytes;
}

tresult loadState(Instance& i, std::vector<char> bytes, int32 step) {
    MemoryStream s;
    s.bytes = std::move(bytes);
    s.step = step;
    return vt<IComponentVtbl>(i.component).setState(i.component, reinterpret_cast<IBStream*>(&s));
}

}  // namespace

class Vst3Component : public StateTest {};

// A value from the host is stored as the VST 2.4 build stores it, whether it
// comes through the controller or inside a block.
TEST_F(Vst3Component, HostValuesLandOnTheCoresGrid) {
    Instance vst3(kScope);
    vst::AEffect* vst2 = Ombrik::createEffect(host.callback(), createScope);
    ASSERT_NE(vst2, nullptr);
    const struct {
        double value;
        float expected;
    } cases[] = {{0.3, std::trunc(0.3f * 64001.0f) / 64000.0f}, {0.5, 0.5f}, {1.0, 1.0f}, {1e-6, 0.0f},
                 {0.999999, 1.0f}, {1.5, 1.0f}, {-0.5, 0.0f}, {std::numeric_limits<double>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        vst2->setParameter(vst2, 4, static_cast<float>(c.value));
        EXPECT_FLOAT_EQ(vst2->getParameter(vst2, 4), c.expected);

        ParamChanges changes;
        changes.add(4, 0, c.value);
        std::vector<float> io[2] = {stereo(64), stereo(64)};
        ASSERT_EQ(kResultOk, vst3.process<float>(io, io, 64, &changes));
        EXPECT_EQ(static_cast<float>(ctl(vst3).getParamNormalized(vst3.controller, 4)), vst2->getParameter(vst2, 4));

        if (c.value >= 0.0 && c.value <= 1.0) {
            ctl(vst3).setParamNormalized(vst3.controller, 4, 0.123);
            EXPECT_EQ(kResultOk, ctl(vst3).setParamNormalized(vst3.controller, 4, c.value));
            EXPECT_EQ(static_cast<float>(ctl(vst3).getParamNormalized(vst3.controller, 4)), c.expected);
        } else {
            EXPECT_EQ(kInvalidArgument, ctl(vst3).setParamNormalized(vst3.controller, 4, c.value));
        }
    }
    vst2->dispatcher(vst2, vst::effClose, 0, 0, nullptr, 0.0f);
}

// Changes apply at their offsets: the core sees the block cut there, and a
// learned controller's proxy is a MIDI message the core cuts at as well.
TEST_F(Vst3Component, ChangesApplyAtTheirSampleOffsets) {
    Instance i(kRecorder);
    auto* plug = static_cast<RecordingPlug*>(i.c->plug());
    plug->learn(1);
    ParamChanges changes;
    changes.add(0, 100, 0.5);
    changes.add(proxyId(7), 200, 1.0);  // control change 7, value 127
    changes.add(2, 256, 0.75);           // the block's end: holds from the next block
    std::vector<float> io[2] = {stereo(256), stereo(256)};
    ASSERT_EQ(kResultOk, i.process<float>(io, io, 256, &changes));
    const std::vector<RecordingPlug::Block> expected = {{100, 0.0f, 0.0f}, {100, 0.5f, 0.0f}, {56, 0.5f, 1.0f}};
    EXPECT_EQ(plug->blocks, expected);
    EXPECT_EQ(plug->getMidiMapping(1), 0xFFFFB007u);  // key 0xB007, sign-extended as chunks store it
    EXPECT_EQ(plug->getParameter(2), Ombrik::quantize(0.75f));
}

TEST_F(Vst3Component, ZeroFramesWithNullBuffersStillApplyChanges) {
    Instance i(kRecorder);
    auto* plug = static_cast<RecordingPlug*>(i.c->plug());
    plug->learn(2);
    ParamChanges changes;
    changes.add(0, 0, 0.25);
    changes.add(proxyId(20), 5, 64.0 / 127.0);  // an offset beyond the block is clamped into it
    EXPECT_EQ(kResultOk, i.process<float>(nullptr, nullptr, 0, &changes, true));
    EXPECT_TRUE(plug->blocks.empty());
    EXPECT_EQ(plug->getParameter(0), 0.25f);
    EXPECT_EQ(plug->getParameter(2), Ombrik::quantize(64.0f * (1.0f / 127.0f)));
}

// Learn, remap and unlearn as in the VST 2.4 build, on any channel; the
// proxies are hidden from the host's lists and never automatable.
TEST_F(Vst3Component, ProxyParametersDriveMidiLearn) {
    Instance i(kScope);
    Ombrik::Plug& plug = *i.c->plug();
    auto* mapping = query(*i.c, kIMidiMappingIid);
    ASSERT_NE(mapping, nullptr);
    auto assigned = [&](int32 bus, int16 channel, CtrlNumber cc) {
        ParamID id = 0;
        return vt<IMidiMappingVtbl>(mapping).getMidiControllerAssignment(mapping, bus, channel, cc, &id) == kResultTrue
                   ? static_cast<long>(id)
                   : -1L;
    };
    EXPECT_EQ(assigned(0, 0, 7), static_cast<long>(proxyId(7)));
    EXPECT_EQ(assigned(0, 15, 7), static_cast<long>(proxyId(7)));
    EXPECT_EQ(assigned(0, 3, kCtrlPitchBend), static_cast<long>(proxyId(kCtrlPitchBend)));
    for (auto bad : {std::array<int, 3>{1, 0, 7}, {0, 16, 7}, {0, 0, kCtrlAfterTouch}, {0, 0, 130}, {0, 0, -1}})
        EXPECT_EQ(assigned(bad[0], static_cast<int16>(bad[1]), static_cast<CtrlNumber>(bad[2])), -1L);

    auto cc = [&](int controller, int value) {
        ParamChanges changes;
        changes.add(proxyId(controller), 0, value / 127.0);
        std::vector<float> io[2] = {stereo(32), stereo(32)};
        ASSERT_EQ(kResultOk, i.process<float>(io, io, 32, &changes));
    };
    plug.learn(3);
    cc(7, 127);
    EXPECT_EQ(plug.getMidiMapping(3), 0xFFFFB007u);
    EXPECT_EQ(plug.getParameter(3), 1.0f);
    plug.learn(5);  // the same controller moves to parameter 5
    cc(7, 64);
    EXPECT_EQ(plug.getMidiMapping(3), 0xFFFFFFFFu);
    EXPECT_EQ(plug.getParameter(5), Ombrik::quantize(64.0f * (1.0f / 127.0f)));
    plug.learn(6);
    cc(32, 100);  // the low halves of 0..31 are never learnable
    EXPECT_TRUE(plug.isLearning(6));
    plug.unlearn(5);
    cc(7, 0);
    EXPECT_EQ(plug.getParameter(5), Ombrik::quantize(64.0f * (1.0f / 127.0f)));

    ParamChanges bend;
    bend.add(proxyId(kCtrlPitchBend), 0, 16383.0 / 16383.0);
    std::vector<float> io[2] = {stereo(8), stereo(8)};
    i.process<float>(io, io, 8, &bend);
    EXPECT_DOUBLE_EQ(plug.bendSemitones(), 2.0);

    const int32 count = ctl(i).getParameterCount(i.controller);
    ASSERT_EQ(count, 13 + kProxyCount);
    for (int32 k = 0; k < count; ++k) {
        ParameterInfo info{};
        ASSERT_EQ(kResultOk, ctl(i).getParameterInfo(i.controller, k, &info));
        const bool proxy = k >= 13;
        EXPECT_EQ(info.id, proxy ? kProxyBase + static_cast<ParamID>(k - 13) : static_cast<ParamID>(k));
        EXPECT_EQ((info.flags & ParameterInfo::kIsHidden) != 0, proxy);
        EXPECT_EQ((info.flags & ParameterInfo::kCanAutomate) != 0, !proxy);
    }
}

// getState writes exactly the VST 2.4 build's bank chunk, through a stream
// that takes one byte a call; each build loads the other's bytes.
TEST_F(Vst3Component, StateIsTheVst24BankChunk) {
    Instance vst3(kScope);
    Ombrik::Plug* vst2 = Ombrik::Plug::fromEffect(Ombrik::createEffect(host.callback(), createScope));
    ASSERT_NE(vst2, nullptr);
    vst2->setParameter(4, 0.3f);
    vst2->setParameter(9, 1.0f);
    vst2->learn(2);
    state_test::sendCc(*vst2, 3, 11, 127);
    ctl(vst3).setParamNormalized(vst3.controller, 4, 0.3);
    ctl(vst3).setParamNormalized(vst3.controller, 9, 1.0);
    vst3.c->plug()->learn(2);
    ParamChanges changes;
    changes.add(proxyId(11), 0, 1.0);
    std::vector<float> io[2] = {stereo(16), stereo(16)};
    vst3.process<float>(io, io, 16, &changes);

    void* data = nullptr;
    const int32 size = vst2->getChunk(&data, false);
    const std::vector<char> vst2Bytes(static_cast<char*>(data), static_cast<char*>(data) + size);
    EXPECT_EQ(size, 172 + 4);
    EXPECT_EQ(stateOf(vst3, 1), vst2Bytes);

    // Loaded the other way, into a fresh instance of each, a byte a read.
    Handler handler;  // outlives the instance, which releases it at terminate
    Instance fresh(kScope);
    ctl(fresh).setComponentHandler(fresh.controller, reinterpret_cast<IComponentHandler*>(&handler));
    EXPECT_EQ(kResultOk, loadState(fresh, vst2Bytes, 1));
    EXPECT_EQ(stateOf(fresh, 4096), vst2Bytes);
    // The host hears of the load once, not of every value it set.
    EXPECT_EQ(handler.calls, std::vector<std::string>{"restart " + std::to_string(kParamValuesChanged)});
    Ombrik::Plug* vst2b = Ombrik::Plug::fromEffect(Ombrik::createEffect(host.callback(), createScope));
    const std::vector<char> vst3Bytes = stateOf(vst3, 7);
    vst2b->setChunk(vst3Bytes.data(), static_cast<std::int64_t>(vst3Bytes.size()), false);
    vst2b->getChunk(&data, false);
    EXPECT_EQ(std::vector<char>(static_cast<char*>(data), static_cast<char*>(data) + size), vst2Bytes);
    EXPECT_TRUE(fake.dialogs.empty());
    delete vst2;
    delete vst2b;
}

TEST_F(Vst3Component, StateStreamsThatFailOrOverflowAreRefused) {
    Instance i(kScope);
    ctl(i).setParamNormalized(i.controller, 4, 0.5);
    const std::vector<char> good = stateOf(i, 4096);

    MemoryStream failing;
    failing.step = 4;  // short writes, then an error
    failing.failAfter = 10;
    EXPECT_EQ(kResultFalse,
              vt<IComponentVtbl>(i.component).getState(i.component, reinterpret_cast<IBStream*>(&failing)));

    std::vector<char> huge = good;
    huge.resize(static_cast<std::size_t>(kMaxStateBytes) + 1, 0);
    ctl(i).setParamNormalized(i.controller, 4, 0.25);
    EXPECT_EQ(kResultFalse, loadState(i, huge, 1 << 16));
    EXPECT_EQ(ctl(i).getParamNormalized(i.controller, 4), 0.25);  // nothing loaded
    EXPECT_TRUE(fake.dialogs.empty());

    EXPECT_EQ(kInvalidArgument, vt<IComponentVtbl>(i.component).setState(i.component, nullptr));
}

// Hosts load state where nobody can answer (project loads, undo, renders,
// validators): a state the loader refuses answers false without a box
// inside the call, keeps what it applied before the bad record, and leaves
// its reason for the editor; a foreign owner's state is refused unasked.
TEST_F(Vst3Component, RefusedStatesAnswerFalseWithoutABox) {
    auto bytes = [](const state_test::ChunkBytes& c) { return std::vector<char>(c.b.begin(), c.b.end()); };
    using state_test::ChunkBytes;
    const struct {
        const char* what;
        std::vector<char> state;
        float mode;  // parameter 4 afterwards
        const char* reason;
    } cases[] = {
        {"3 bytes", {'\x75', '\x3d', '\x8c'}, 0.25f, "No header"},
        {"junk", {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e'}, 0.25f, "Invalid header"},
        {"later version", bytes(ChunkBytes().header(6).value(4, 32000)), 0.25f, "later version"},
        {"corrupt after a value", bytes(ChunkBytes().header().value(4, 32000).u8(7).u8(0).u16(0)), 0.5f,
         "Chunk appears corrupted."},
        {"foreign owner", bytes(ChunkBytes().header().owner("Other Analyzer").value(4, 32000)), 0.25f,
         "\"Other Analyzer\" was not loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance i(kScope);
        ctl(i).setParamNormalized(i.controller, 4, 0.25);
        EXPECT_EQ(kResultFalse, loadState(i, c.state, 2));
        EXPECT_TRUE(fake.dialogs.empty()) << fake.dialogs.front().text;
        EXPECT_FLOAT_EQ(static_cast<float>(ctl(i).getParamNormalized(i.controller, 4)), c.mode);
        std::string caption, text;
        ASSERT_TRUE(i.c->plug()->takeLoadProblem(caption, text));
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
    Instance i(kScope);
    ctl(i).setParamNormalized(i.controller, 4, 0.5);
    const std::vector<char> good = stateOf(i, 4096);
    Instance fresh(kScope);
    EXPECT_EQ(kResultOk, loadState(fresh, good, 5));
    EXPECT_EQ(ctl(fresh).getParamNormalized(fresh.controller, 4), 0.5);
    std::string caption, text;
    EXPECT_FALSE(fresh.c->plug()->takeLoadProblem(caption, text));
    EXPECT_TRUE(fake.dialogs.empty());
}

// A value the core moves itself (a mapped controller) reaches the host as
// an output change at the block's last frame, once; values the host set or
// heard of on the UI thread (its own points, setParamNormalized, the
// editor's edits) do not come back. Without an output list the change
// waits for the next block that has one.
TEST_F(Vst3Component, ValuesMovedByControllersReachTheHostAsOutputChanges) {
    Instance i(kScope);
    Ombrik::Plug& plug = *i.c->plug();
    ParamChanges out;
    auto block = [&](ParamChanges* in, bool withOutputs) {
        out.queues.clear();
        i.outChanges = withOutputs ? &out : nullptr;
        std::vector<float> io[2] = {stereo(64), stereo(64)};
        EXPECT_EQ(kResultOk, i.process<float>(io, io, 64, in));
        std::vector<std::string> told;
        for (const auto& q : out.queues)
            for (const auto& p : q.points)
                told.push_back(std::to_string(q.id) + "@" + std::to_string(p.first) + "=" + std::to_string(p.second));
        return told;
    };
    plug.learn(3);
    ParamChanges learnIt;
    learnIt.add(proxyId(7), 10, 1.0);
    learnIt.add(4, 0, 0.5);  // the host's own value
    EXPECT_EQ(block(&learnIt, true), std::vector<std::string>{"3@63=1.000000"});
    EXPECT_TRUE(block(nullptr, true).empty()) << "told twice";

    ParamChanges cc;
    cc.add(proxyId(7), 0, 0.0);
    EXPECT_TRUE(block(&cc, false).empty());
    EXPECT_EQ(block(nullptr, true), std::vector<std::string>{"3@63=0.000000"}) << "lost without an output list";

    ctl(i).setParamNormalized(i.controller, 5, 1.0);
    plug.setParameterAutomated(6, 1.0f);  // what an editor gesture does
    EXPECT_TRUE(block(nullptr, true).empty());
}

// Learning and unlearning a mapping marks the host's project changed with
// IComponentHandler2::setDirty, always on the UI thread: learned inside
// process on the audio thread, it waits for the next UI-thread call.
TEST_F(Vst3Component, MappingChangesMarkTheProjectDirtyOnTheUiThread) {
    Handler handler;  // outlives the instances, which release it at terminate
    Instance i(kScope);
    ctl(i).setComponentHandler(i.controller, reinterpret_cast<IComponentHandler*>(&handler));
    Ombrik::Plug& plug = *i.c->plug();
    const std::uint64_t ui = platform::currentThreadId();
    plug.learn(3);
    std::thread audio([&] {
        ParamChanges cc;
        cc.add(proxyId(7), 0, 1.0);
        std::vector<float> io[2] = {stereo(32), stereo(32)};
        i.process<float>(io, io, 32, &cc);
    });
    audio.join();
    ASSERT_EQ(plug.getMidiMapping(3), 0xFFFFB007u);
    EXPECT_TRUE(handler.calls.empty()) << "told on the audio thread";
    ctl(i).setParamNormalized(i.controller, 5, 0.0);  // the host's next UI-thread call
    EXPECT_EQ(handler.calls, std::vector<std::string>{"dirty 1"});
    ctl(i).setParamNormalized(i.controller, 5, 0.0);
    EXPECT_EQ(handler.calls.size(), 1u) << "told twice";

    plug.unlearn(3);  // the editor's menu, on the UI thread: at once
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"dirty 1", "dirty 1"}));
    EXPECT_EQ(handler.dirtyThreads, (std::vector<std::uint64_t>{ui, ui}));

    Handler plain;  // a host without IComponentHandler2: nothing to tell
    plain.second = false;
    Instance j(kScope);
    ctl(j).setComponentHandler(j.controller, reinterpret_cast<IComponentHandler*>(&plain));
    j.c->plug()->learn(2);
    ParamChanges cc;
    cc.add(proxyId(9), 0, 1.0);
    std::vector<float> io[2] = {stereo(32), stereo(32)};
    j.process<float>(io, io, 32, &cc);
    j.c->plug()->unlearn(2);
    EXPECT_TRUE(plain.calls.empty());
}

// Audio passes through bit for bit in both precisions, in place or not, and
// so does the silence of each channel.
TEST_F(Vst3Component, AudioPassesThroughBitExactly) {
    Instance i(kScope, 512, 96000.0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int32 frames : {1, 17, 512, 1000}) {
        SCOPED_TRACE(frames);
        std::vector<float> in[2] = {stereo(frames), stereo(frames)}, out[2] = {stereo(frames), stereo(frames)};
        std::vector<double> in64[2] = {std::vector<double>(frames), std::vector<double>(frames)};
        for (int c = 0; c < 2; ++c)
            for (int32 n = 0; n < frames; ++n) {
                in[c][n] = static_cast<float>(dist(rng));
                in64[c][n] = dist(rng);
            }
        in[0][0] = 1e-40f;  // a denormal
        ASSERT_EQ(kResultOk, i.process<float>(in, out, frames, nullptr, false, 2));
        EXPECT_EQ(out[0], in[0]);
        EXPECT_EQ(out[1], in[1]);
        EXPECT_EQ(i.lastSilence, 2u);
        std::vector<double> io64[2] = {in64[0], in64[1]};
        ASSERT_EQ(kResultOk, i.process<double>(io64, io64, frames));
        EXPECT_EQ(io64[0], in64[0]);
        EXPECT_EQ(io64[1], in64[1]);
        EXPECT_EQ(i.lastSilence, 0u);
    }
}

TEST_F(Vst3Component, ParameterTextsBothWays) {
    Instance i(kScope);
    TChar text[128];
    char utf8[128];
    ASSERT_EQ(kResultOk, ctl(i).getParamStringByValue(i.controller, Scope::kWeight, 1.0, text));
    toUtf8(text, 128, utf8, sizeof utf8);
    EXPECT_STREQ(utf8, "dB(A)");  // longer texts are not cut to 7 characters
    ParameterInfo info{};
    ctl(i).getParameterInfo(i.controller, Scope::kWeight, &info);
    EXPECT_EQ(info.stepCount, 5);
    for (int k = 0; k <= info.stepCount; ++k) {
        const double v = static_cast<double>(k) / info.stepCount;
        ctl(i).getParamStringByValue(i.controller, Scope::kWeight, v, text);
        ParamValue back = -1.0;
        ASSERT_EQ(kResultOk, ctl(i).getParamValueByString(i.controller, Scope::kWeight, text, &back));
        ctl(i).getParamStringByValue(i.controller, Scope::kWeight, back, text);
        toUtf8(text, 128, utf8, sizeof utf8);
        char direct[128];
        ctl(i).getParamStringByValue(i.controller, Scope::kWeight, v, text);
        toUtf8(text, 128, direct, sizeof direct);
        EXPECT_STREQ(utf8, direct);
    }
    toUtf16("no such weighting", text, 128);
    ParamValue v = 0.0;
    EXPECT_EQ(kResultFalse, ctl(i).getParamValueByString(i.controller, Scope::kWeight, text, &v));
    EXPECT_EQ(kInvalidArgument, ctl(i).getParamStringByValue(i.controller, 13, 0.0, text));
    EXPECT_EQ(kInvalidArgument, ctl(i).getParameterInfo(i.controller, 13 + kProxyCount, &info));
}

// Initialized twice (as component and as controller), the core lives until
// the matching second terminate; a new initialize starts from the defaults.
TEST_F(Vst3Component, InitializeAndTerminateAreCounted) {
    Instance i(kScope);
    auto& base = vt<IComponentVtbl>(i.component).base;
    ctl(i).setParamNormalized(i.controller, 4, 0.5);
    EXPECT_EQ(kResultOk, vt<IEditControllerVtbl>(i.controller).base.initialize(i.controller, nullptr));
    EXPECT_EQ(kResultOk, base.terminate(i.component));
    ASSERT_NE(i.c->plug(), nullptr);
    EXPECT_EQ(ctl(i).getParamNormalized(i.controller, 4), 0.5);
    EXPECT_EQ(kResultOk, base.terminate(i.component));
    EXPECT_EQ(i.c->plug(), nullptr);
    EXPECT_EQ(ctl(i).getParameterCount(i.controller), 0);
    EXPECT_EQ(kResultOk, base.initialize(i.component, nullptr));
    EXPECT_EQ(ctl(i).getParamNormalized(i.controller, 4), 0.0);
}

// 64-bit audio into separate output buffers: doing nothing is bit-exact in
// place only, so the outputs start out holding something else.
// The process context's playing flag is the transport the readings' reset
// on play follows.
TEST_F(Vst3Component, ReadingsResetWhenTheContextStartsPlaying) {
    Instance i(kScope, 512, 48000.0);
    ProcessContext context{};
    context.sampleRate = 48000.0;
    i.context = &context;
    std::vector<float> in[2] = {stereo(512), stereo(512)}, out[2] = {stereo(512), stereo(512)};
    testing_support::expectResetOnPlay(*i.c->plug(), [&](bool playing) {
        context.state = playing ? static_cast<uint32>(ProcessContext::kPlaying) : 0u;
        ASSERT_EQ(kResultOk, i.process<float>(in, out, 512));
    });
}

TEST_F(Vst3Component, SixtyFourBitAudioPassesThroughIntoSeparateBuffers) {
    Instance i(kScope, 512, 96000.0);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int32 frames : {1, 17, 512, 1000}) {
        SCOPED_TRACE(frames);
        std::vector<double> in[2] = {std::vector<double>(frames), std::vector<double>(frames)};
        for (auto& channel : in)
            for (double& x : channel) x = dist(rng);
        in[1][0] = 1e-310;  // a denormal
        const std::vector<double> sent[2] = {in[0], in[1]};
        std::vector<double> out[2] = {std::vector<double>(frames, 7.0), std::vector<double>(frames, 7.0)};
        ASSERT_EQ(kResultOk, i.process<double>(in, out, frames, nullptr, false, 1));
        EXPECT_EQ(out[0], sent[0]);
        EXPECT_EQ(out[1], sent[1]);
        EXPECT_EQ(in[0], sent[0]);
        EXPECT_EQ(in[1], sent[1]);
        EXPECT_EQ(i.lastSilence, 1u);
    }
}
