#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "analyzer/scope.h"
#include "support/test_host.h"

namespace {

class Keep : public Ombrik::IParamNotify {
public:
    bool parameterChanged(int, float) override { return true; }
    bool publishDisplayData(const void*) override { return true; }
    bool isEditorOpen() override { return true; }
};

std::unique_ptr<Scope> started(testing_support::TestHost& host, Keep& notify, float rate) {
    auto plug = std::make_unique<Scope>(host.callback());
    plug->setEditor(nullptr, &notify);
    plug->setSampleRate(rate);
    plug->setBlockSize(512);
    plug->resume();
    return plug;
}

// `seconds` of a 1 kHz stereo sine at `db` dBFS through the host's float
// path in blocks of 480; returns the output, left then right.
std::vector<float> play(Scope& plug, double seconds, double db, float rate) {
    const int frames = static_cast<int>(seconds * rate);
    std::vector<float> left(static_cast<std::size_t>(frames)), out(2 * left.size());
    for (int i = 0; i < frames; ++i)
        left[static_cast<std::size_t>(i)] = static_cast<float>(std::pow(10.0, db / 20.0) * std::sin(2.0 * M_PI * 1000.0 * i / rate));
    for (int pos = 0; pos < frames; pos += 480) {
        const int n = std::min(480, frames - pos);
        float* in[2] = {left.data() + pos, left.data() + pos};
        float* o[2] = {out.data() + pos, out.data() + left.size() + pos};
        plug.processReplacing(in, o, n);
    }
    return out;
}

}  // namespace

// Off, the readings measure nothing and the audio path's output and record
// are those of an instance that never heard of them; on, the same audio is
// measured at the host's rate.
TEST(ScopeReadings, OffChangesNothingOnMeasuresTheAudio) {
    testing_support::TestHost host;
    Keep notify;
    auto off = started(host, notify, 48000.0f);
    auto on = started(host, notify, 48000.0f);
    on->setReadings(true);
    const std::vector<float> outOff = play(*off, 3.0, -23.0, 48000.0f);
    const std::vector<float> outOn = play(*on, 3.0, -23.0, 48000.0f);
    EXPECT_EQ(0, std::memcmp(outOff.data(), outOn.data(), outOff.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(&off->capture(), &on->capture(), sizeof(analyzer::CaptureBuffer)));

    meters::Readings r;
    ASSERT_TRUE(off->readReadings(r));
    EXPECT_EQ(r.seconds, 0.0);
    ASSERT_TRUE(on->readReadings(r));
    EXPECT_NEAR(r.seconds, 3.0, 0.1);
    EXPECT_NEAR(r.momentary, -23.0, 0.1);
    EXPECT_NEAR(r.integrated, -23.0, 0.1);
    EXPECT_NEAR(r.samplePeakMax[1], -23.0, 0.01);
}

// Readings turned off and on again, or reset, start afresh; a new rate on
// resume is measured at that rate (the K-weighting follows it).
TEST(ScopeReadings, StartAfreshWhenTurnedOnOrResetAndFollowTheRate) {
    testing_support::TestHost host;
    Keep notify;
    auto plug = started(host, notify, 44100.0f);
    plug->setReadings(true);
    play(*plug, 2.0, -10.0, 44100.0f);
    plug->setReadings(false);
    play(*plug, 1.0, -10.0, 44100.0f);
    plug->setReadings(true);
    play(*plug, 1.0, -30.0, 44100.0f);
    meters::Readings r;
    ASSERT_TRUE(plug->readReadings(r));
    EXPECT_NEAR(r.seconds, 1.0, 0.1);
    EXPECT_NEAR(r.momentaryMax, -30.0, 0.1);

    plug->resetReadings();
    play(*plug, 1.0, -40.0, 44100.0f);
    ASSERT_TRUE(plug->readReadings(r));
    EXPECT_NEAR(r.seconds, 1.0, 0.1);
    EXPECT_NEAR(r.momentaryMax, -40.0, 0.1);

    plug->suspend();
    plug->setSampleRate(96000.0f);
    plug->resume();
    play(*plug, 1.0, -20.0, 96000.0f);
    ASSERT_TRUE(plug->readReadings(r));
    EXPECT_NEAR(r.seconds, 1.0, 0.1);
    EXPECT_NEAR(r.momentary, -20.0, 0.1);
    EXPECT_NEAR(r.samplePeakMax[0], -20.0, 0.01);
}
