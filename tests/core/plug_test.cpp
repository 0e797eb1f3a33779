#include "analyzer/scope.h"
#include "core/plug.h"
#include "platform/fake/fake_services.h"
#include "support/reset_on_play.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using testing_support::EventList;
using testing_support::TestHost;

namespace {

// Records what the core hands to the hooks, in order: sub-blocks as
// "P<frames>" and notes as "N<note>".
class RecordingPlug : public Ombrik::Plug {
public:
    explicit RecordingPlug(vst::AudioMasterCallback master) : Plug(master, 2, "Recorder") {}
    void prepare() override { trace.push_back("prepare"); }
    void reset() override { trace.push_back("reset"); }
    bool process(bool changed, const Ombrik::TimingInfo* timing, double** in, double** out, int frames) override {
        trace.push_back("P" + std::to_string(frames));
        changedFlags.push_back(changed);
        timings.push_back(*timing);
        for (int i = 0; i < frames; ++i) {
            seen.push_back(in[0][i]);
            out[0][i] = in[0][i];
            out[1][i] = in[1][i];
        }
        return ok;
    }
    void formatValue(int, char* text, float) override { text[0] = 0; }
    void noteOn(int note, int) override { trace.push_back("N" + std::to_string(note)); }

    std::vector<std::string> trace;
    std::vector<bool> changedFlags;
    std::vector<Ombrik::TimingInfo> timings;
    std::vector<double> seen;
    bool ok = true;
};

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
    return s;
}

void runDouble(Ombrik::Plug& plug, int frames) {
    std::vector<double> l(static_cast<std::size_t>(frames) + 1, 0.25), r(l);
    double* in[2] = {l.data(), r.data()};
    plug.processDoubleReplacing(in, in, frames);
}

}  // namespace

TEST(BlockCutting, SubBlocksFollowTheEventGroups) {
    struct Case {
        const char* name;
        int frames;
        std::vector<int> deltas;
        const char* expected;
    } cases[] = {
        {"no events", 64, {}, "P64"},
        {"event at 0", 64, {0}, "N0 P64"},
        {"events split the block", 64, {10, 30}, "P10 N0 P20 N1 P34"},
        {"a group shares one cut", 64, {10, 10, 5}, "P10 N0 N1 N2 P54"},
        {"event at the block length comes last", 64, {64}, "P64 N0"},
        {"events beyond are handled before the tail", 64, {20, 100, 200}, "P20 N0 N1 N2 P44"},
        {"zero frames still handle every event", 0, {0, 5, 9}, "N0 N1 N2"},
    };
    for (const Case& c : cases) {
        TestHost host;
        RecordingPlug plug(host.callback());
        plug.setBlockSize(64);
        plug.resume();
        plug.trace.clear();
        EventList events;
        for (std::size_t i = 0; i < c.deltas.size(); ++i)
            events.add(c.deltas[i], 0x90, static_cast<unsigned char>(i), 100);
        plug.processEvents(events.get());
        runDouble(plug, c.frames);
        EXPECT_EQ(join(plug.trace), c.expected) << c.name;
        // each list is used by exactly one block
        plug.trace.clear();
        runDouble(plug, c.frames);
        EXPECT_EQ(join(plug.trace), c.frames ? "P" + std::to_string(c.frames) : "") << c.name;
    }
}

TEST(BlockCutting, LongBlocksRunInPiecesAndKeepEventPositions) {
    TestHost host;
    RecordingPlug plug(host.callback());
    plug.setBlockSize(32);
    plug.resume();
    plug.trace.clear();
    EventList events;
    events.add(40, 0x90, 1, 100);
    plug.processEvents(events.get());
    std::vector<double> l(100), r(100), ol(100, 9.0), or_(100, 9.0);
    for (int i = 0; i < 100; ++i) l[i] = r[i] = i;
    double* in[2] = {l.data(), r.data()};
    double* out[2] = {ol.data(), or_.data()};
    plug.processDoubleReplacing(in, out, 100);
    EXPECT_EQ(join(plug.trace), "P32 P8 N1 P24 P32 P4");
    EXPECT_EQ(ol, l);  // every output frame written
    EXPECT_EQ(or_, r);
}

TEST(BlockCutting, BlockSizeChangedWhileResumedTakesEffectAtTheNextResume) {
    TestHost host;
    RecordingPlug plug(host.callback());
    plug.setBlockSize(32);
    plug.resume();
    plug.setBlockSize(128);  // the audio thread may be inside a block right now
    plug.trace.clear();
    runDouble(plug, 100);
    EXPECT_EQ(join(plug.trace), "P32 P32 P32 P4");
    EXPECT_EQ(plug.getBlockSize(), 128);
    plug.suspend();
    plug.resume();
    plug.trace.clear();
    runDouble(plug, 100);
    EXPECT_EQ(join(plug.trace), "P100");
    plug.suspend();
}

TEST(AudioPath, SamplesAreCleanedBeforeProcess) {
    TestHost host;
    RecordingPlug plug(host.callback());
    plug.setBlockSize(8);
    plug.resume();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> l = {nan, 1e12, -1e12, 0.5, std::numeric_limits<double>::infinity()}, r(5, 0.0);
    double* in[2] = {l.data(), r.data()};
    std::vector<double> ol(5), or_(5);
    double* out[2] = {ol.data(), or_.data()};
    plug.processDoubleReplacing(in, out, 5);
    EXPECT_EQ(plug.seen, (std::vector<double>{0.0, 1e10, -1e10, 0.5, 1e10}));
    // the float path cleans too
    plug.seen.clear();
    std::vector<float> fl = {std::numeric_limits<float>::quiet_NaN(), 1e12f}, fr(2), fo(2), fo2(2);
    float* fin[2] = {fl.data(), fr.data()};
    float* fout[2] = {fo.data(), fo2.data()};
    plug.processReplacing(fin, fout, 2);
    EXPECT_EQ(plug.seen, (std::vector<double>{0.0, 1e10}));
}

TEST(AudioPath, FirstBlockAfterResumeReportsChangesOncePerBlock) {
    TestHost host;
    RecordingPlug plug(host.callback());
    plug.setBlockSize(64);
    plug.resume();
    EventList events;
    events.add(10, 0x90, 1, 100);
    plug.processEvents(events.get());
    runDouble(plug, 64);
    EXPECT_EQ(plug.changedFlags, (std::vector<bool>{true, false}));
    plug.changedFlags.clear();
    runDouble(plug, 64);
    EXPECT_EQ(plug.changedFlags, (std::vector<bool>{false}));
}

TEST(AudioPath, ResumePreparesOnlyAfterAReconfiguration) {
    TestHost host;
    RecordingPlug plug(host.callback());
    plug.resume();
    plug.suspend();
    plug.resume();
    plug.setSampleRate(48000.0f);
    plug.suspend();
    plug.resume();
    EXPECT_EQ(join(plug.trace), "prepare reset reset prepare reset");
    // bad rates keep the last good one and change nothing
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        plug.setSampleRate(bad);
    EXPECT_EQ(plug.getSampleRate(), 48000.0f);
    for (std::int64_t bad : {std::int64_t{0}, std::int64_t{-5}, std::int64_t{1} << 40}) plug.setBlockSize(bad);
    EXPECT_EQ(plug.getBlockSize(), 1024);
    plug.suspend();
}

TEST(AudioPath, ProcessingSemaphoreIsHeldFromResumeToSuspend) {
    TestHost host;
    RecordingPlug plug(host.callback());
    plug.resume();
    plug.resume();  // waits only once
    EXPECT_FALSE(plug.processingSemaphore().tryWait());
    plug.suspend();
    plug.suspend();  // releases nothing more
    EXPECT_TRUE(plug.processingSemaphore().tryWait());
    EXPECT_FALSE(plug.processingSemaphore().tryWait());
    plug.processingSemaphore().post();
}

TEST(AudioPath, SongPositionFollowsTheHostWhilePlaying) {
    TestHost host;
    RecordingPlug plug(host.callback());
    plug.setSampleRate(48000.0f);
    plug.setBlockSize(480);
    plug.resume();
    // no time information: tempo 120, position counted by the plug-in
    runDouble(plug, 480);
    runDouble(plug, 480);
    ASSERT_EQ(plug.timings.size(), 2u);
    EXPECT_EQ(plug.timings[0].tempo, 120.0);
    EXPECT_EQ(plug.timings[1].songSamples, 480.0);
    EXPECT_NEAR(plug.timings[1].songPpq, 0.02, 1e-7);
    EXPECT_DOUBLE_EQ(plug.timings[1].beatsPerSample, 120.0 / (48000.0 * 60.0));
    EXPECT_DOUBLE_EQ(plug.timings[1].seconds, 0.01);
    // a playing host sets the position; a stopped transport with a failing
    // process resets it
    host.log().answerTime = true;
    host.log().time.flags = vst::kVstTempoValid | vst::kVstTransportPlaying | vst::kVstPpqPosValid;
    host.log().time.tempo = 90.0;
    host.log().time.ppqPos = 8.0;
    host.log().time.samplePos = 100000.0;
    runDouble(plug, 480);
    EXPECT_EQ(plug.timings[2].tempo, 90.0);
    EXPECT_EQ(plug.timings[2].songPpq, 8.0);
    EXPECT_EQ(plug.timings[2].songSamples, 100000.0);
    host.log().time.flags = vst::kVstTempoValid;
    plug.ok = false;
    runDouble(plug, 480);
    runDouble(plug, 480);
    EXPECT_EQ(plug.timings[4].songSamples, 0.0);
    plug.suspend();
}

// VST 2.4 hosts say whether they play in the time info the plug-in asks for
// each block: the readings' reset on play follows its playing flag.
TEST(AudioPath, ReadingsResetWhenTheHostsTimeInfoStartsPlaying) {
    TestHost host;
    Scope scope(host.callback());
    scope.setSampleRate(48000.0f);
    scope.setBlockSize(480);
    scope.resume();
    host.log().answerTime = true;
    testing_support::expectResetOnPlay(scope, [&](bool playing) {
        host.log().time.flags = vst::kVstTempoValid | (playing ? vst::kVstTransportPlaying : 0);
        runDouble(scope, 480);
    });
    scope.suspend();
}

TEST(AudioPath, NullOrMissingBuffersAreSafe) {
    TestHost host;
    RecordingPlug plug(host.callback());
    plug.resume();
    plug.processDoubleReplacing(nullptr, nullptr, 64);
    plug.processReplacing(nullptr, nullptr, 64);
    std::vector<float> o1(64, 7.0f), o2(64, 7.0f);
    float* out[2] = {o1.data(), o2.data()};
    plug.processReplacing(nullptr, out, 64);  // no inputs: silence passes through
    EXPECT_EQ(o1, std::vector<float>(64, 0.0f));
    plug.processReplacing(out, out, -5);
    plug.suspend();
}

TEST(Entry, CreationFollowsTheHostAndTheCpu) {
    platform::FakeServices fake;
    platform::ScopedFakeServices scoped(fake);
    TestHost host;
    host.log().version = 0;
    EXPECT_EQ(Ombrik::createEffect(host.callback(), createScope), nullptr);
    EXPECT_EQ(Ombrik::createEffect(nullptr, createScope), nullptr);

    host.log().version = 2400;
    fake.sse2 = false;
    vst::AEffect* effect = Ombrik::createEffect(host.callback(), createScope);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(fake.dialogs.size(), 1u);
    EXPECT_EQ(fake.dialogs[0].caption, "Error");
    EXPECT_EQ(fake.dialogs[0].text,
              "This plugin requires SSE2, which your CPU doesn't support.\n"
              "Unfortunately you will need a more recent system. Sorry.");
    EXPECT_EQ(fake.dialogs[0].style, 0x2010u);
    EXPECT_EQ(effect->numParams, 1);
    EXPECT_EQ(effect->flags & vst::effFlagsHasEditor, 0);
    std::vector<float> l(16, 0.5f), r(16, 0.5f);
    float* io[2] = {l.data(), r.data()};
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->processReplacing(effect, io, io, 16);
    EXPECT_EQ(l, std::vector<float>(16, 0.0f));  // the inert plug-in is silent
    EXPECT_EQ(effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f), 1);
}

TEST(Entry, UniqueIdIsTheNameHash) {
    EXPECT_EQ(Ombrik::uniqueIdFor(""), 5381);
    // The value hosts have stored in their projects: it must never change.
    EXPECT_EQ(static_cast<std::uint32_t>(Ombrik::uniqueIdFor("Qarn Analyzer")), 0xC00D3DBDu);
    EXPECT_NE(Ombrik::uniqueIdFor("Qarn Analyzer"), Ombrik::uniqueIdFor("Qarn Analyser"));
}
